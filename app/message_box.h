// The window's modal message boxes. Every one goes through ShowMessageBox
// or AskYesNo, so a test can install a hook that records the box instead of
// blocking.
//
// Errors: none. Threads: user-interface thread only.
#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

struct MessageBoxRequest {
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Called instead of showing a box while set; an empty function restores
// the real boxes.
using MessageBoxHook = std::function<void(const MessageBoxRequest&)>;
void SetMessageBoxHook(MessageBoxHook hook);

// The application's title: the program file's name, as the toolkit takes it.
QString ApplicationTitle();

// A modal box with an OK button over `owner` (may be null); returns once
// the user has closed it.
void ShowMessageBox(QWidget* owner, const QString& text, const QString& title,
                    QMessageBox::Icon icon);

// Called instead of showing a Yes/No question while set; its result is the
// answer (true for Yes). An empty function restores the real boxes.
using QuestionHook = std::function<bool(const MessageBoxRequest&)>;
void SetQuestionHook(QuestionHook hook);

// A modal question with Yes and No buttons over `owner` (may be null); No is
// the default and Escape answers No. True when the user chose Yes.
bool AskYesNo(QWidget* owner, const QString& text, const QString& title);
