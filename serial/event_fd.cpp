#include "serial/event_fd.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "os/poll_wait.h"

CEventFd::CEventFd() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void CEventFd::Set() {
    const uint64_t one = 1;
    // The counter only saturates after 2^64 - 2 sets; EAGAIN then still
    // leaves the event signalled, which is all a set has to achieve.
    while (::write(m_fd.Get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void CEventFd::Reset() {
    uint64_t count = 0;
    // Non-blocking: EAGAIN means the event was not signalled.
    while (::read(m_fd.Get(), &count, sizeof count) < 0 && errno == EINTR) {
    }
}

bool CEventFd::IsSet() const {
    if (!m_fd.Valid()) {
        return false;
    }
    pollfd entry{m_fd.Get(), POLLIN, 0};
    const int ready = PollWait(&entry, 1, 0);
    return ready > 0 && (entry.revents & POLLIN) != 0;
}
