// Port failures of the serial link, shown on standard error: one line,
// "<title>: <text>". Nobody has to close anything, so a worker that posts a
// failure is released at once. `onShown` tells the command that the port
// failed; it is called on the thread that reported the failure, so it must
// be safe to call from a port worker.
#pragma once

#include <functional>
#include <string>

#include "serial/port_messages.h"
#include "session/message_log.h"

class CStderrPortPresenter : public IPortMessagePresenter {
  public:
    CStderrPortPresenter(CMessageLog& log, std::function<void()> onShown)
        : log(log), onShown(std::move(onShown)) {}

    void ShowModal(const std::string& text, const std::string& title, MessageIcon icon) override;
    void Post(const std::string& text, const std::string& title, MessageIcon icon,
              std::function<void()> closed) override;

  private:
    void Show(const std::string& text, const std::string& title);

    CMessageLog& log;
    std::function<void()> onShown;
};
