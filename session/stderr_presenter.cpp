#include "session/stderr_presenter.h"

void CStderrPortPresenter::Show(const std::string& text, const std::string& title) {
    log.WriteLine(title.empty() ? text : title + ": " + text);
    if (onShown) onShown();
}

void CStderrPortPresenter::ShowModal(const std::string& text, const std::string& title,
                                     MessageIcon /*icon*/) {
    Show(text, title);
}

void CStderrPortPresenter::Post(const std::string& text, const std::string& title,
                                MessageIcon /*icon*/, std::function<void()> closed) {
    Show(text, title);
    if (closed) closed();
}
