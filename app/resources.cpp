#include "app/resources.h"

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPixmap>

#include "app/resource.h"

QString LoadString(int id) {
    if (id == IDS_ABOUTBOX) return QString::fromUtf8(kAboutMenuText);
    return QString();
}

namespace {

// The sizes of the application icon a window shows, built into the
// program (packaging/icons, see app/CMakeLists.txt); the desktop entry has
// the larger ones.
constexpr int kIconSizes[] = {16, 24, 32, 48};

}  // namespace

// The format is named and guessing is off: with guessing on, the reader
// loads every image plug-in installed to ask whether it reads PNG, though the
// toolkit reads PNG itself. Each file is read once: the window's map hands
// every size to the server anyway.
QIcon LoadAppIcon() {
    QIcon icon;
    for (int size : kIconSizes) {
        QImageReader reader(QStringLiteral(":/icons/%1x%1/apps/varnel.png").arg(size),
                            QByteArrayLiteral("png"));
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
        if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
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
