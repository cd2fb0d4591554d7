/*
 * Takes each noise byte from the top of a 32-bit generator state that carries over between calls.
 */
#include "devsim/noise.h"

namespace devsim {

namespace {
constexpr unsigned char kMarkerStart = 0x51;
}

std::string NoiseSource::Next(size_t count) {
    std::string bytes;
    bytes.reserve(count);
    while (bytes.size() < count) {
        state = state * 1664525u + 1013904223u;  // a plain LCG is noise enough
        auto byte = static_cast<unsigned char>(state >> 24);
        // A skipped byte still advances the state.
        if (byte != kMarkerStart) bytes += static_cast<char>(byte);
    }
    return bytes;
}

}  // namespace devsim
