// Line noise the device sends between its frames on request. The bytes come
// from a fixed pseudo-random sequence (the same on every run) and never
// include 0x51, the first byte of a frame marker: noise then makes the host
// discard bytes and resynchronise, but the frame after it still arrives
// whole. Single-threaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace devsim {

class NoiseSource {
  public:
    explicit NoiseSource(uint32_t seed = 0x5EED1234u) : state(seed) {}
    std::string Next(size_t count);

  private:
    uint32_t state;
};

}  // namespace devsim
