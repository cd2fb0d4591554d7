/*
 * Turns blocked stop signals into calls on registered listeners. The constructor blocks the
 * signals, then opens the signalfd and starts the watcher. Watch reads one signal at a time and
 * passes it to Tell, which calls the listeners under the mutex that Listen and the tokens also
 * take. The destructor ends the watcher before it restores the mask.
 */
#include "serial/stop_signals.h"

#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "os/poll_wait.h"

CStopSignals::CStopSignals() {
    sigemptyset(&stopSet);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopSet, signal);
    if (!quit.Valid() || pthread_sigmask(SIG_BLOCK, &stopSet, &previousMask) != 0) return;
    signalFd.Reset(signalfd(-1, &stopSet, SFD_CLOEXEC | SFD_NONBLOCK));
    if (signalFd.Valid()) {
        try {
            watcher = std::thread(&CStopSignals::Watch, this);
            return;
        } catch (const std::system_error&) {
        }
    }
    // Nobody would read them: the signals keep their default action.
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
}

CStopSignals::~CStopSignals() {
    if (!watcher.joinable()) return;
    quit.Set();
    watcher.join();
    // A stop signal that came after the watcher ended is taken here rather
    // than acted on by default once the block is lifted: the command has
    // ended already and its status says so.
    signalfd_siginfo info{};
    while (read(signalFd.Get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        pollfd entry{signalFd.Get(), POLLIN, 0};
        if (poll(&entry, 1, 0) <= 0) break;
    }
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
}

void CStopSignals::Watch() {
    for (;;) {
        pollfd entries[2] = {{quit.Fd(), POLLIN, 0}, {signalFd.Get(), POLLIN, 0}};
        if (PollWait(entries, 2, -1) < 0) return;
        // Quit is looked at first, so a signal that arrives together with it stays in the signalfd
        // for the destructor to take.
        if (entries[0].revents != 0) return;
        if (entries[1].revents == 0) continue;
        signalfd_siginfo info{};
        const ssize_t got = read(signalFd.Get(), &info, sizeof info);
        if (got != static_cast<ssize_t>(sizeof info)) continue;
        Tell(static_cast<int>(info.ssi_signo));
    }
}

void CStopSignals::Tell(int signal) {
    int expected = 0;
    // After SIGINT then SIGTERM, received stays SIGINT while listeners hear both. The store comes
    // before the lock, so a concurrent Listen either sees the signal or has its listener in the
    // map when the loop runs.
    received.compare_exchange_strong(expected, signal);
    std::lock_guard<std::mutex> guard(mutex);
    for (auto& [id, listener] : listeners) listener(signal);
}

CStopSignals::Listening CStopSignals::Listen(Listener listener) {
    std::lock_guard<std::mutex> guard(mutex);
    const int id = nextId++;
    if (int signal = received.load(); signal != 0) listener(signal);
    listeners.emplace(id, std::move(listener));
    return Listening(this, id);
}

// Waits for a running Tell, so the listener is never called once its token is gone; a listener
// that destroyed a token would block on the mutex its own thread holds.
CStopSignals::Listening::~Listening() {
    std::lock_guard<std::mutex> guard(owner->mutex);
    owner->listeners.erase(id);
}

const char* StopSignalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}
