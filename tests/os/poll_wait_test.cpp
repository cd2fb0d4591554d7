#include "os/poll_wait.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "os/unique_fd.h"
#include "tests/os/os_test_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

using os_test::g_signalsCaught;
using os_test::InterruptingSignal;
using os_test::Pipe;

// A thread that waits on the pipe's read end for at most `timeoutMs`, with
// SIGUSR1 caught (and so able to interrupt it); `result` is PollWait's
// answer once `done`.
class PipeWaiter {
  public:
    PipeWaiter(const Pipe& pipe, int timeoutMs)
        : thread([this, fd = pipe.read.Get(), timeoutMs] {
              pollfd entry{fd, POLLIN, 0};
              result = PollWait(&entry, 1, timeoutMs);
              done = true;
          }) {}
    ~PipeWaiter() {
        if (thread.joinable()) thread.join();
    }
    pthread_t Handle() { return thread.native_handle(); }
    void Join() { thread.join(); }

    std::atomic<int> result{-2};
    std::atomic<bool> done{false};

  private:
    std::thread thread;  // last: it starts once the members it sets exist
};

TEST(PollWait, TellsAReadyDescriptor) {
    Pipe p;
    ASSERT_EQ(::write(p.write.Get(), "x", 1), 1);
    pollfd entry{p.read.Get(), POLLIN, 0};
    EXPECT_EQ(PollWait(&entry, 1, -1), 1);
    EXPECT_NE(entry.revents & POLLIN, 0);
}

TEST(PollWait, ZeroWhenTheTimeRunsOut) {
    Pipe p;
    pollfd entry{p.read.Get(), POLLIN, 0};
    EXPECT_EQ(PollWait(&entry, 1, 0), 0);
    EXPECT_EQ(PollWait(&entry, 1, 20), 0);
}

TEST(PollWait, SignalsDoNotEndTheWait) {
    InterruptingSignal handler;
    g_signalsCaught = 0;
    Pipe p;
    PipeWaiter waiter(p, -1);
    // Signals go to the waiter until several were caught there; generous
    // deadline for a loaded host.
    os_test::InterruptUntilCaught(waiter.Handle(), 5);
    EXPECT_GE(g_signalsCaught.load(), 5);
    EXPECT_FALSE(waiter.done.load()) << "a signal ended the wait";
    ASSERT_EQ(::write(p.write.Get(), "x", 1), 1);
    waiter.Join();
    EXPECT_EQ(waiter.result.load(), 1);
}

TEST(PollWait, ATimeOutIsKeptThroughSignals) {
    InterruptingSignal handler;
    g_signalsCaught = 0;
    Pipe p;
    // Long enough for signals to come during it, and it must end by itself:
    // nothing is ever written.
    PipeWaiter waiter(p, 300);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!waiter.done && Clock::now() < deadline) {
        pthread_kill(waiter.Handle(), SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    waiter.Join();
    EXPECT_EQ(waiter.result.load(), 0);
}

}  // namespace
