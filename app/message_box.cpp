#include "app/message_box.h"

#include <QCoreApplication>

namespace {

MessageBoxHook& Hook() {
    static MessageBoxHook hook;
    return hook;
}

}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) {
    Hook() = std::move(hook);
}

QString ApplicationTitle() {
    return QCoreApplication::applicationName();
}

void ShowMessageBox(QWidget* owner, const QString& text, const QString& title,
                    QMessageBox::Icon icon) {
    if (Hook()) {
        // A copy: the hook may replace itself while it runs.
        MessageBoxHook hook = Hook();
        hook(MessageBoxRequest{text, title, icon});
        return;
    }
    QMessageBox box(icon, title, text, QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
