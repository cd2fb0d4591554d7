// What the os tests share: a pipe, and a signal whose handler interrupts a
// blocked system call.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "os/unique_fd.h"

namespace os_test {

// How many SIGUSR1 the handler below has caught.
inline std::atomic<int> g_signalsCaught{0};

inline void CountSignal(int) {
    g_signalsCaught.fetch_add(1);
}

// A handler without SA_RESTART, so that a blocked call returns EINTR (or,
// for a write, the bytes it moved so far).
class InterruptingSignal {
  public:
    InterruptingSignal() {
        struct sigaction action {};
        action.sa_handler = CountSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGUSR1, &action, &previous);
    }
    ~InterruptingSignal() { sigaction(SIGUSR1, &previous, nullptr); }
    InterruptingSignal(const InterruptingSignal&) = delete;
    InterruptingSignal& operator=(const InterruptingSignal&) = delete;

  private:
    struct sigaction previous {};
};

struct Pipe {
    Pipe() {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        read.Reset(fds[0]);
        write.Reset(fds[1]);
    }
    UniqueFd read;
    UniqueFd write;
};

}  // namespace os_test
