// How the serial link shows a failure to the user without knowing the
// toolkit. The front end hands its presenter to the link object it makes
// (serial/serial_link.h), which gives it to every port it opens.
//
// ShowModal is called on the user-interface thread and returns when the box
// is closed. Post is called from a port worker: it must not block; the
// presenter shows the box on the user-interface thread and calls `closed`
// (from any thread) once it has been dismissed, or when the presenter shuts
// down. The serial link does the waiting itself, so that a stop request
// releases a worker that waits for a box.
#pragma once

#include <functional>
#include <string>

enum class MessageIcon { None, Error };

class IPortMessagePresenter {
  public:
    virtual ~IPortMessagePresenter() = default;
    virtual void ShowModal(const std::string& text, const std::string& title, MessageIcon icon) = 0;
    virtual void Post(const std::string& text, const std::string& title, MessageIcon icon,
                      std::function<void()> closed) = 0;
};

// The calling thread's way of showing a port message through `presenter`.
// With kOnUiThread the message is shown modally (ShowModal). With a
// worker's stop event it is posted (Post) and the call returns once the box
// is closed or the stop event is signalled; a stop already requested skips
// the box. A null presenter means "print the message to stderr" as
// "title: text".
inline constexpr int kOnUiThread = -1;
void ShowPortMessage(IPortMessagePresenter* presenter, const std::string& text,
                     const std::string& title, MessageIcon icon, int stopEventFd);
