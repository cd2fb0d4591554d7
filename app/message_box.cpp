/*
 * Shows modal boxes, or hands the request to an installed hook instead. Notices and questions have
 * separate hooks, each kept in a static variable behind an accessor function, and both are looked
 * up anew for each box.
 */
#include "app/message_box.h"

#include <QCoreApplication>

namespace {

// A static inside the function is built on first use, so a hook can be set even while other
// globals are being constructed.
MessageBoxHook& Hook() {
    static MessageBoxHook hook;
    return hook;
}

QuestionHook& Question() {
    static QuestionHook hook;
    return hook;
}

}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) {
    Hook() = std::move(hook);
}

void SetQuestionHook(QuestionHook hook) {
    Question() = std::move(hook);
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
    // Otherwise Qt guesses the format, and a text that looks like HTML would be rendered as
    // markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool AskYesNo(QWidget* owner, const QString& text, const QString& title) {
    if (Question()) {
        // Copied for the same reason as in ShowMessageBox.
        QuestionHook hook = Question();
        return hook(MessageBoxRequest{text, title, QMessageBox::NoIcon});
    }
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Yes | QMessageBox::No, owner);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}
