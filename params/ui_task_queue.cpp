/*
 * Tasks wait in a deque until the loop thread pops and runs them one at a time. One mutex guards
 * the deque, the wake flag and the sleep count; it is free while a task or `done` runs, so either
 * may call back in.
 */
#include "params/ui_task_queue.h"

#include <algorithm>
#include <utility>

void CUiTaskQueue::Post(Task task) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        tasks.push_back(std::move(task));
    }
    posted.notify_all();
}

// Takes one task off the queue and runs it outside the lock, so a task may
// post further tasks.
bool CUiTaskQueue::RunOne() {
    Task task;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (tasks.empty()) return false;
        task = std::move(tasks.front());
        tasks.pop_front();
    }
    // Calling an empty function would throw, so it is skipped but still counts as run.
    if (task) task();
    return true;
}

size_t CUiTaskQueue::RunPending() {
    // With two tasks queued, a third posted by the first stays queued.
    size_t queued = Size();
    size_t ran = 0;
    while (ran < queued && RunOne()) ++ran;
    return ran;
}

bool CUiTaskQueue::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                            std::chrono::milliseconds recheck) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (RunOne()) continue;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return done();
        const auto wakeAt = recheck > kNoRecheck ? std::min(deadline, now + recheck) : deadline;
        std::unique_lock<std::mutex> lock(mutex);
        ++sleeps;
        // Tested under the lock before sleeping, so a Post or Wake since the queue was found empty
        // is not missed.
        posted.wait_until(lock, wakeAt, [this] { return !tasks.empty() || woken; });
        woken = false;
    }
    return true;
}

void CUiTaskQueue::Wake() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        woken = true;
    }
    posted.notify_all();
}

uint64_t CUiTaskQueue::Sleeps() const {
    std::lock_guard<std::mutex> lock(mutex);
    return sleeps;
}

size_t CUiTaskQueue::Size() const {
    std::lock_guard<std::mutex> lock(mutex);
    return tasks.size();
}
