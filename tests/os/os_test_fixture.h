// What the os tests share: a pipe, and a signal whose handler interrupts a
// blocked system call.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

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

// Sends SIGUSR1 to `target` until `count` were caught there, within a
// deadline generous for a loaded host.
inline void InterruptUntilCaught(pthread_t target, int count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (g_signalsCaught < count && std::chrono::steady_clock::now() < deadline) {
        pthread_kill(target, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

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
