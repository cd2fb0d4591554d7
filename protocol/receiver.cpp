// Byte-by-byte recognition of received frames.
//
// The caller owns the buffer and its count; nothing is kept between calls.
//
//   count after storing   what happens
//   1..4                  byte compared with the marker; mismatch resets
//   5..7                  code and first length byte; nothing tested
//   8                     N known; a frame too long for the buffer is dropped
//   8..N+8                payload collected
//   N+9                   LRC test: pass -> true, fail -> reset silently
#include <cstdio>
#include <cstring>

#include "protocol/commands.h"
#include "protocol/hex_digits.h"
#include "protocol/protocol.h"

namespace {

// A bad marker clears this much of the buffer; every receive buffer holds at
// least this many bytes.
constexpr std::size_t kClearedOnBadMarker = 500;
constexpr int32_t kMarkerSize = sizeof varnel::kFrameMarker;
constexpr int32_t kLengthHigh = 6;
constexpr int32_t kLengthLow = 7;

void restart(unsigned char* buffer, int32_t* count) {
    *count = 0;
    std::memset(buffer, 0, kClearedOnBadMarker);
}

}  // namespace

bool UartReviceAnalysis(unsigned char byte, unsigned char* buffer, int32_t* count) {
    if (buffer == nullptr || count == nullptr) return false;
    // A count outside the buffer means the state was lost (or a complete
    // frame was never taken out): start a new frame with this byte.
    if (*count < 0 || *count >= varnel::kRxBufferSize) *count = 0;

    buffer[*count] = byte;
    const int32_t received = ++*count;

    if (received <= kMarkerSize) {
        if (byte == varnel::kFrameMarker[received - 1]) return false;
        // A stray byte before a frame is dropped quietly; a marker broken
        // half-way is worth a trace.
        if (received > 1) std::fputs("=====head error", stdout);
        restart(buffer, count);
        return false;
    }
    if (received < varnel::kFrameHeaderSize) return false;

    const int32_t payloadBytes = buffer[kLengthHigh] * 256 + buffer[kLengthLow];
    const int32_t frameBytes = payloadBytes + varnel::kFrameOverhead;
    if (frameBytes > varnel::kRxBufferSize) {
        // It could never fit: drop it now and look for the next marker.
        *count = 0;
        return false;
    }
    if (received != frameBytes) return false;

    const unsigned char lrcValue = varnel::detail::xorBytes(buffer, received - 1);
    if (lrcValue == buffer[received - 1]) return true;
    *count = 0;  // a damaged frame is discarded silently, buffer left as is
    return false;
}
