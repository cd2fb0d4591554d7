// Paces the device's output at a baud rate: a byte takes 10 bit times
// (start bit, 8 data bits, stop bit), and bytes never leave faster than
// that. They leave in packets of one millisecond of line time (at least
// one byte), the way a USB serial adapter hands over what arrived once per
// 1 ms frame, so that a reader is woken once per packet rather than once
// per byte. A late wake-up may catch up kMaxCatchUp - 1 bytes beyond a
// packet, never more, so the rate stays at or below the line's over any
// stretch.
//
// Single-threaded; times are passed in so the pacing is testable.
#pragma once

#include <chrono>
#include <cstddef>

namespace devsim {

class BytePacer {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kMaxCatchUp = 4;
    static constexpr std::chrono::milliseconds kPacketTime{1};

    // baud 0: no pacing.
    explicit BytePacer(int baud);

    bool Enabled() const { return perByte.count() > 0; }
    Clock::duration PerByte() const { return perByte; }

    // How many bytes may leave at `now` (unlimited when not paced).
    size_t Allowance(Clock::time_point now) const;
    // `count` bytes left at `now`.
    void Sent(size_t count, Clock::time_point now);
    // The earliest time the next byte may leave.
    Clock::time_point NextTime() const { return nextFree; }
    // The bytes of one packet: what the device waits for before it writes
    // (unlimited when not paced).
    size_t PacketBytes() const { return packetBytes; }
    // The earliest time at which `count` bytes (1 or more) may leave at once.
    Clock::time_point DueTime(size_t count) const;

  private:
    Clock::duration perByte{0};
    Clock::time_point nextFree{};
    size_t packetBytes = 0;
    size_t burstBytes = 0;  // a packet plus the catch-up
};

}  // namespace devsim
