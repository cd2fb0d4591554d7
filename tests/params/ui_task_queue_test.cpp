/*
 * Checks CUiTaskQueue, which takes callbacks through Post and runs them on the thread that calls
 * RunPending or RunUntil. RunPending runs one batch and returns how many tasks it ran, while
 * RunUntil alternates between testing a condition, running tasks and sleeping until the condition
 * holds or the time limit ends. The threaded tests use Sleeps, the count of sleeps so far, to hold
 * back the other thread until the waiter has gone to sleep.
 */
#include "params/ui_task_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(UiTaskQueue, RunsTasksInPostingOrder) {
    CUiTaskQueue queue;
    std::vector<int> ran;
    for (int i = 0; i < 5; ++i) queue.Post([&ran, i] { ran.push_back(i); });
    EXPECT_EQ(queue.RunPending(), 5u);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(UiTaskQueue, RunPendingLeavesTasksPostedByTasksForLater) {
    CUiTaskQueue queue;
    int second = 0;
    // The outer task posts the inner one while RunPending is running. The batch therefore counts 1
    // and the inner task is still queued afterwards, so a task that reposts itself cannot keep
    // RunPending from returning.
    queue.Post([&] { queue.Post([&] { ++second; }); });
    EXPECT_EQ(queue.RunPending(), 1u);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(queue.Size(), 1u);
    queue.RunPending();
    EXPECT_EQ(second, 1);
}

TEST(UiTaskQueue, RunUntilRunsTasksPostedFromAnotherThread) {
    CUiTaskQueue queue;
    std::vector<int> ran;  // touched by the running thread only
    constexpr int kTasks = 1000;
    std::thread poster([&] {
        for (int i = 0; i < kTasks; ++i) queue.Post([&ran, i] { ran.push_back(i); });
    });
    // The tasks and the condition both run on this thread, which is why the vector needs no lock.
    EXPECT_TRUE(queue.RunUntil([&] { return ran.size() == kTasks; }, 10s));
    poster.join();
    for (int i = 0; i < kTasks; ++i) ASSERT_EQ(ran[i], i);
}

TEST(UiTaskQueue, RunUntilReportsTimeOut) {
    CUiTaskQueue queue;
    EXPECT_FALSE(queue.RunUntil([] { return false; }, 20ms));
}

TEST(UiTaskQueue, RunUntilReturnsAtOnceWhenAlreadyDone) {
    CUiTaskQueue queue;
    int ran = 0;
    queue.Post([&] { ++ran; });
    // With the condition already true, the queued task stays unrun and even a limit of 0ms counts
    // as success.
    EXPECT_TRUE(queue.RunUntil([] { return true; }, 0ms));
    EXPECT_EQ(ran, 0);
}

TEST(UiTaskQueue, WaitingOnNothingSleepsUntilTheTimeIsUp) {
    CUiTaskQueue queue;
    int looks = 0;
    EXPECT_FALSE(queue.RunUntil(
        [&] {
            ++looks;
            return false;
        },
        300ms));
    // One sleep to the deadline (a spurious wake-up of the system may add
    // one), not a look every few milliseconds.
    EXPECT_LE(queue.Sleeps(), 2u);
    // One look comes before each sleep and one after the last, so two sleeps allow three looks.
    EXPECT_LE(looks, 3);
}

TEST(UiTaskQueue, APostedTaskWakesTheSleepingWaiter) {
    CUiTaskQueue queue;
    bool ran = false;  // touched by the running thread only
    std::thread poster([&] {
        while (queue.Sleeps() == 0) std::this_thread::yield();
        queue.Post([&] { ran = true; });
    });
    // The limit is only a safety net: the task ends the wait, not the time.
    EXPECT_TRUE(queue.RunUntil([&] { return ran; }, 600s));
    poster.join();
    EXPECT_LE(queue.Sleeps(), 2u);
}

TEST(UiTaskQueue, WakeMakesTheWaiterLookAgainWithoutATask) {
    CUiTaskQueue queue;
    std::atomic<bool> flag{false};
    std::thread other([&] {
        while (queue.Sleeps() == 0) std::this_thread::yield();
        flag = true;
        queue.Wake();
    });
    EXPECT_TRUE(queue.RunUntil([&] { return flag.load(); }, 600s));
    other.join();
    EXPECT_EQ(queue.Size(), 0u);
}

TEST(UiTaskQueue, ARecheckPeriodWatchesStateThatChangesWithoutATask) {
    CUiTaskQueue queue;
    std::atomic<bool> flag{false};
    std::thread other([&] {
        while (queue.Sleeps() == 0) std::this_thread::yield();
        flag = true;  // no task, no Wake
    });
    // The third argument limits each sleep to 5ms, since nothing else would wake the waiter before
    // the 600s are over.
    EXPECT_TRUE(queue.RunUntil([&] { return flag.load(); }, 600s, 5ms));
    other.join();
}

}  // namespace
