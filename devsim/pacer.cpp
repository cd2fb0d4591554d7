/*
 * Turns a baud rate into a schedule for outgoing bytes. nextFree is the shared state: Allowance
 * and DueTime read it to tell how many bytes may go now and when a given count may go, and Sent
 * moves it on. The caller has to report what it wrote through Sent, or the allowance does not
 * shrink.
 */
#include "devsim/pacer.h"

#include <algorithm>
#include <limits>

namespace devsim {

namespace {
constexpr long long kBitsPerByte = 10;
}

BytePacer::BytePacer(int baud) {
    if (baud > 0) {
        perByte = std::chrono::duration_cast<Clock::duration>(
            std::chrono::nanoseconds(kBitsPerByte * 1'000'000'000LL / baud));
        if (perByte.count() == 0) perByte = Clock::duration(1);
        packetBytes = std::max<size_t>(
            1, static_cast<size_t>(std::chrono::duration_cast<Clock::duration>(kPacketTime) /
                                   perByte));
        // At 115200 baud on a nanosecond clock a byte takes 86805 ns, so a packet is 11 bytes and
        // a burst 14.
        burstBytes = packetBytes + kMaxCatchUp - 1;
    } else {
        packetBytes = std::numeric_limits<size_t>::max();
        burstBytes = packetBytes;
    }
}

BytePacer::Clock::time_point BytePacer::DueTime(size_t count) const {
    if (!Enabled() || count <= 1) return nextFree;
    return nextFree + perByte * static_cast<long long>(std::min(count, packetBytes) - 1);
}

size_t BytePacer::Allowance(Clock::time_point now) const {
    if (!Enabled()) return std::numeric_limits<size_t>::max();
    if (now < nextFree) return 0;
    // The + 1 counts the byte due at nextFree itself.
    auto due = static_cast<size_t>((now - nextFree) / perByte) + 1;
    return std::min(due, burstBytes);
}

void BytePacer::Sent(size_t count, Clock::time_point now) {
    if (!Enabled() || count == 0) return;
    // Time the line stood idle earns no credit beyond one burst.
    Clock::time_point earliest = now - perByte * static_cast<long long>(burstBytes - 1);
    Clock::time_point start = std::max(nextFree, earliest);
    nextFree = start + perByte * static_cast<long long>(count);
}

}  // namespace devsim
