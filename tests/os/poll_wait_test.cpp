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
    std::atomic<int> result{-2};
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        pollfd entry{p.read.Get(), POLLIN, 0};
        result = PollWait(&entry, 1, -1);
        done = true;
    });
    const pthread_t target = waiter.native_handle();
    // Signals go to the waiter until several were caught there; generous
    // deadline for a loaded host.
    os_test::InterruptUntilCaught(target, 5);
    EXPECT_GE(g_signalsCaught.load(), 5);
    EXPECT_FALSE(done.load()) << "a signal ended the wait";
    ASSERT_EQ(::write(p.write.Get(), "x", 1), 1);
    waiter.join();
    EXPECT_EQ(result.load(), 1);
}

TEST(PollWait, ATimeOutIsKeptThroughSignals) {
    InterruptingSignal handler;
    g_signalsCaught = 0;
    Pipe p;
    std::atomic<int> result{-2};
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        pollfd entry{p.read.Get(), POLLIN, 0};
        // Long enough for signals to come during it, and it must end by
        // itself: nothing is ever written.
        result = PollWait(&entry, 1, 300);
        done = true;
    });
    const pthread_t target = waiter.native_handle();
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!done && Clock::now() < deadline) {
        pthread_kill(target, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    waiter.join();
    EXPECT_EQ(result.load(), 0);
}

}  // namespace
