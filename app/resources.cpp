#include "app/resources.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include "app/resource.h"

QString LoadString(int id) {
    if (id == IDS_ABOUTBOX) return QString::fromUtf8(kAboutMenuText);
    return QString();
}

namespace {

// The application icon of the desktop entry, built into the program
// (packaging/icons, see app/CMakeLists.txt).
constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

}  // namespace

QIcon LoadAppIcon() {
    QIcon icon;
    for (int size : kIconSizes) {
        icon.addFile(QStringLiteral(":/icons/%1x%1/apps/varnel.png").arg(size), QSize(size, size));
    }
    return icon;
}

QFont DialogFont() {
    QFont font = QGuiApplication::font();
    if (QFontDatabase::families().contains(QString::fromUtf8(kChineseFontFamily))) {
        font.setFamily(QString::fromUtf8(kChineseFontFamily));
    }
    font.setPointSize(kDialogFontPoints);
    return font;
}
