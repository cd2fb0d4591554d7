// A user-interface loop for front ends without a toolkit (the command-line
// tool, the tests): a thread-safe first-in first-out queue of tasks that one
// thread, the user-interface thread, runs.
//
// Threads: Post may be called from any thread (port workers). RunPending and
// RunUntil are called by the user-interface thread only; tasks run there, in
// the order they were posted. Nothing throws; a time-out is a false result.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

class CUiTaskQueue {
  public:
    using Task = std::function<void()>;

    // Adds a task; wakes a thread waiting in RunUntil.
    void Post(Task task);

    // Runs the tasks that are queued now (not those they post in turn).
    // Returns how many ran.
    size_t RunPending();

    // Runs tasks as they come until `done` is true or `timeout` has passed.
    // `done` is checked after every task and, while no task comes, every
    // few milliseconds, so it may watch state other threads change. Returns
    // `done`'s last value: false means the time ran out first.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    // Number of tasks waiting.
    size_t Size() const;

  private:
    bool RunOne();

    mutable std::mutex mutex;
    std::condition_variable posted;
    std::deque<Task> tasks;
};
