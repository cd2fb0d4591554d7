// The yardsticks for the window's start: an empty dialog, started and shown
// the way varnel starts and shows its window, and (with --label) the same
// dialog showing one line of Chinese text in the dialog font's family, the
// least a window with text pays for its fonts. --size WxH gives the dialog
// the size of the window it is compared with (400x300 otherwise).
#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("varnel-bench-empty-dialog"));
    bool label = false;
    int width = 400;
    int height = 300;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--label") == 0) label = true;
        if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc &&
            std::sscanf(argv[i + 1], "%dx%d", &width, &height) != 2) {
            width = 400;
            height = 300;
        }
    }
    if (label) {
        QFont font = QGuiApplication::font();
        font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), font.family()});
        font.setPointSize(8);
        dialog.setFont(font);
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(new QLabel(QString::fromUtf8("获取参数列表"), &dialog));
    }
    dialog.resize(width, height);
    return dialog.exec();
}
