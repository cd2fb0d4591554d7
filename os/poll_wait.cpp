/*
 * Repeats poll after each interruption, against a deadline fixed once at entry.
 */
#include "os/poll_wait.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

int PollWait(pollfd* entries, nfds_t count, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    int left = timeoutMs;
    for (;;) {
        const int ready = ::poll(entries, count, left);
        if (ready >= 0 || errno != EINTR) return ready;
        // Time-outs of -1 and 0 are passed again unchanged. Rounding up keeps a last fraction of a
        // millisecond from becoming 0.
        if (timeoutMs > 0) {
            const auto remaining =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            left = static_cast<int>(std::max<decltype(remaining)>(remaining, 0));
        }
    }
}
