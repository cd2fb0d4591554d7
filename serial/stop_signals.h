// SIGINT, SIGTERM and SIGHUP as requests to stop, for varnel-cli and the
// window. No signal handler runs: the three signals are blocked in every
// thread (the block is set before any thread is made, and threads inherit
// it) and read from a signalfd by a watcher thread of this object, which
// hands each to those that listen. A session of varnel-cli stops at its
// next safe point, between two tasks of its loop, never inside a write; the
// window closes as on Yes to its close question.
//
// Errors: when the signalfd or the thread cannot be made, Valid() is false
// and the signals keep their default action (the tool then behaves as it
// always did).
//
// Threads: construct and destroy on the main thread, before the first and
// after the last other thread. Listen and the listener tokens may be used
// on any thread; listeners run on the watcher thread and must only post or
// wake.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "os/unique_fd.h"
#include "serial/event_fd.h"

class CStopSignals {
  public:
    using Listener = std::function<void(int signal)>;

    CStopSignals();
    ~CStopSignals();
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;

    bool Valid() const { return watcher.joinable(); }
    // The first stop signal received, 0 before one.
    int Received() const { return received.load(); }

    // While the returned token lives, `listener` is told of every stop
    // signal; of one received before, at once.
    class Listening {
      public:
        Listening(CStopSignals* owner, int id) : owner(owner), id(id) {}
        ~Listening();
        Listening(const Listening&) = delete;
        Listening& operator=(const Listening&) = delete;

      private:
        CStopSignals* owner;
        int id;
    };
    Listening Listen(Listener listener);

  private:
    void Watch();
    void Tell(int signal);

    sigset_t stopSet{};
    sigset_t previousMask{};
    UniqueFd signalFd;
    CEventFd quit;
    std::atomic<int> received{0};
    std::mutex mutex;
    std::map<int, Listener> listeners;
    int nextId = 0;
    std::thread watcher;
};

// "SIGINT" for SIGINT, and so on.
const char* StopSignalName(int signal);
