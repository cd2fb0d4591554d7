#include "app/edit_browse_ctrl.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QToolButton>

namespace {

constexpr int kButtonMargin = 2;

QString ChooseWithFileDialog(QWidget* parent, const QString& currentPath) {
    return QFileDialog::getOpenFileName(parent, QString(), currentPath);
}

}  // namespace

CEditBrowseCtrl::CEditBrowseCtrl(QWidget* parent)
    : QLineEdit(parent), browseButton(new QToolButton(this)) {
    browseButton->setText(QStringLiteral("..."));
    browseButton->setCursor(Qt::ArrowCursor);
    // A stop of its own after the box, so the chooser opens from the
    // keyboard too (Space, or Enter: see the window's keys).
    browseButton->setFocusPolicy(Qt::StrongFocus);
    connect(browseButton, &QToolButton::clicked, this, [this]() { OnBrowse(); });
    PlaceButton();
}

void CEditBrowseCtrl::SetFileChooser(FileChooser newChooser) {
    chooser = std::move(newChooser);
}

void CEditBrowseCtrl::OnBrowse() {
    const QString chosen = chooser ? chooser(this, text()) : ChooseWithFileDialog(this, text());
    // An empty answer means cancelled, so the old path stays.
    if (!chosen.isEmpty()) setText(chosen);
}

void CEditBrowseCtrl::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    PlaceButton();
}

// A square button filling the box's height, inside its frame; the text stops
// short of it.
void CEditBrowseCtrl::PlaceButton() {
    // In a box 200 by 22 the side is 18, the button starts at 180 and the right text margin is 20.
    // The minimum of 1 keeps the size positive in a very low box.
    const int side = qMax(1, height() - 2 * kButtonMargin);
    browseButton->setGeometry(width() - side - kButtonMargin, kButtonMargin, side, side);
    setTextMargins(0, 0, side + kButtonMargin, 0);
}
