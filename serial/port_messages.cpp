#include "serial/port_messages.h"

#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "os/poll_wait.h"
#include "serial/event_fd.h"

namespace {

void PrintMessage(const std::string& text, const std::string& title) {
    if (title.empty()) {
        std::fprintf(stderr, "%s\n", text.c_str());
    } else {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    }
}

// Waits until one of two descriptors is readable.
void WaitForEither(int first, int second) {
    pollfd entries[2] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
    PollWait(entries, 2, -1);
}

}  // namespace

void ShowPortMessage(IPortMessagePresenter* presenter, const std::string& text,
                     const std::string& title, MessageIcon icon, int stopEventFd) {
    if (presenter == nullptr) {
        PrintMessage(text, title);
        return;
    }
    if (stopEventFd == kOnUiThread) {
        presenter->ShowModal(text, title, icon);
        return;
    }
    pollfd stopEntry{stopEventFd, POLLIN, 0};
    if (PollWait(&stopEntry, 1, 0) > 0) {
        // The window is going away: nobody is left to close a box.
        PrintMessage(text, title);
        return;
    }
    // The presenter may call `closed` late, after this worker has moved on:
    // the event lives as long as the callback does.
    auto closedEvent = std::make_shared<CEventFd>();
    if (!closedEvent->Valid()) {
        PrintMessage(text, title);
        return;
    }
    presenter->Post(text, title, icon, [closedEvent] { closedEvent->Set(); });
    WaitForEither(closedEvent->Fd(), stopEventFd);
}
