#include "params/ui_task_queue.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::chrono::milliseconds kRecheckInterval{2};

}  // namespace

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
    if (task) task();
    return true;
}

size_t CUiTaskQueue::RunPending() {
    size_t queued = Size();
    size_t ran = 0;
    while (ran < queued && RunOne()) ++ran;
    return ran;
}

bool CUiTaskQueue::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (RunOne()) continue;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return done();
        // `done` may turn true without a task (another thread's state), so
        // it is looked at again after a short wait at the latest.
        std::unique_lock<std::mutex> lock(mutex);
        posted.wait_until(lock, std::min(deadline, now + kRecheckInterval),
                          [this] { return !tasks.empty(); });
    }
    return true;
}

size_t CUiTaskQueue::Size() const {
    std::lock_guard<std::mutex> lock(mutex);
    return tasks.size();
}
