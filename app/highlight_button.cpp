/*
 * Paints the whole button itself from the highlight flag, the focus and the enabled state, without
 * calling the base class's painting. SetHighlighted stores the flag and asks for a repaint.
 */
#include "app/highlight_button.h"

#include <QColor>
#include <QPainter>

namespace {

const QColor kHighlightedBackground(255, 0, 0);
const QColor kPlainBackground(240, 240, 240);
const QColor kBorder(112, 112, 112);
const QColor kFocusBorder(0, 120, 215);
const QColor kText(0, 0, 0);
const QColor kDisabledText(109, 109, 109);

}  // namespace

void CHighlightButton::SetHighlighted(bool on) {
    highlighted = on;
    update();
}

void CHighlightButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect frame = rect();
    painter.fillRect(frame, highlighted ? kHighlightedBackground : kPlainBackground);
    painter.setPen(hasFocus() ? kFocusBorder : kBorder);
    // A one-pixel outline reaches one pixel past the rectangle's width and height, so it is shrunk
    // to keep the right and bottom edges visible.
    painter.drawRect(frame.adjusted(0, 0, -1, -1));
    painter.setPen(isEnabled() ? kText : kDisabledText);
    painter.drawText(frame, Qt::AlignCenter | Qt::TextShowMnemonic, text());
}
