#include "app/resources.h"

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
    // The Chinese family first and the default family after it: the font
    // matching takes the first one installed, so no list of every family
    // has to be built to find out whether it is there.
    font.setFamilies({QString::fromUtf8(kChineseFontFamily), font.family()});
    font.setPointSize(kDialogFontPoints);
    return font;
}
