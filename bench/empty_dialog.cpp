// The yardsticks for the window's start: an empty dialog, started and shown
// the way varnel starts and shows its window, and (with --label) the same
// dialog showing one line of Chinese text in the dialog font's family, the
// least a window with text pays for its fonts.
#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QVBoxLayout>
#include <cstring>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("varnel-bench-empty-dialog"));
    if (argc > 1 && std::strcmp(argv[1], "--label") == 0) {
        QFont font = QGuiApplication::font();
        font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), font.family()});
        font.setPointSize(8);
        dialog.setFont(font);
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(new QLabel(QString::fromUtf8("获取参数列表"), &dialog));
    }
    dialog.resize(400, 300);
    return dialog.exec();
}
