#include "app/resources.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>

#include "app/resource.h"

QString LoadString(int id) {
    if (id == IDS_ABOUTBOX) return QString::fromUtf8(kAboutMenuText);
    return QString();
}

namespace {

constexpr int kIconSizes[] = {16, 32, 48};
const QColor kIconBackground(0x1f, 0x4e, 0x8c);
const QColor kIconForeground(Qt::white);

// A rounded square with a "V": the device family's initial.
QPixmap DrawIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kIconBackground);
    const qreal radius = size / 6.0;
    painter.drawRoundedRect(QRectF(0, 0, size, size), radius, radius);
    QFont font = QGuiApplication::font();
    font.setBold(true);
    font.setPixelSize(size * 3 / 4);
    painter.setFont(font);
    painter.setPen(kIconForeground);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("V"));
    return pixmap;
}

}  // namespace

QIcon LoadAppIcon() {
    QIcon icon;
    for (int size : kIconSizes) icon.addPixmap(DrawIcon(size));
    return icon;
}

QFont DialogFont() {
    QFont font = QGuiApplication::font();
    // The Chinese family first and the default family after it: the font
    // matching takes the first one installed, so no list of every family
    // has to be built to find out whether it is there.
    font.setFamilies({QString::fromUtf8(kChineseFontFamily), font.family()});
    font.setPointSize(kDialogFontPoints);
    return font;
}
