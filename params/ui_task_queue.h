// A user-interface loop for front ends without a toolkit (the command-line
// tool, the tests): a thread-safe first-in first-out queue of tasks that one
// thread, the user-interface thread, runs.
//
// Threads: Post may be called from any thread (port workers). RunPending and
// RunUntil are called by the user-interface thread only; tasks run there, in
// the order they were posted. Wake may be called from any thread. Nothing
// throws; a time-out is a false result.
//
// A waiting thread sleeps until a task is posted, Wake is called or its time
// runs out: a process waiting on a silent device does not wake at all.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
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

    // No periodic look at `done` while no task comes.
    static constexpr std::chrono::milliseconds kNoRecheck = std::chrono::milliseconds::zero();

    // Runs tasks as they come until `done` is true or `timeout` has passed.
    // `done` is checked first, after every task, after a Wake and when the
    // time is up. A `done` that watches state other threads change without
    // posting a task needs those threads to call Wake, or a `recheck`
    // period after which it is looked at again without one. Returns
    // `done`'s last value: false means the time ran out first.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                  std::chrono::milliseconds recheck = kNoRecheck);

    // Makes a waiting RunUntil look at its `done` again now.
    void Wake();

    // How many times RunUntil has gone to sleep for want of a task.
    uint64_t Sleeps() const;

    // Number of tasks waiting.
    size_t Size() const;

  private:
    bool RunOne();

    mutable std::mutex mutex;
    std::condition_variable posted;
    std::deque<Task> tasks;
    bool woken = false;
    uint64_t sleeps = 0;
};
