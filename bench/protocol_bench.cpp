// Cost of the wire protocol on its hot paths: recognising received frames
// byte by byte (against a bare XOR over the same bytes), and building and
// converting the largest frames the program sends.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/commands.h"
#include "protocol/protocol.h"

namespace {

constexpr int kFramesInStream = 16;
// Header, payload and checksum together fill the receive buffer exactly: 4087 + 9 = 4096.
constexpr int kLargestReceivedPayload = varnel::kRxBufferSize - varnel::kFrameOverhead;  // 4087
// The limit here is the checksum's scratch space, which holds header and payload but not the
// checksum byte: 8 + 4088 = 4096.
constexpr int kLargestSentPayload = varnel::kLrcScratchSize - varnel::kFrameHeaderSize;  // 4088

// Deterministic filler so every run sees the same bytes.
std::string payloadOf(int size, uint32_t seed) {
    std::string text(static_cast<std::size_t>(size), '\0');
    for (auto& c : text) {
        // Unsigned arithmetic wraps modulo 2^32, and the top byte is taken because the low bits of
        // such a generator repeat quickly. Seed 1 becomes 1015568748, whose top byte is 60.
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return text;
}

// Back-to-back frames of 4096 bytes each, as they would arrive on the line.
const std::vector<unsigned char>& maximalFrameStream() {
    // Built once, on the first call, and then shared by the receive benchmark and its XOR floor,
    // so both run over identical bytes. Both fetch it before their timed loop.
    static const std::vector<unsigned char> stream = [] {
        std::vector<unsigned char> bytes;
        for (int i = 0; i < kFramesInStream; ++i) {
            const std::string frame = ChangeCharstr2Hexstr(
                getMTKCmd(varnel::kValuesCode, payloadOf(kLargestReceivedPayload, i + 1)));
            bytes.insert(bytes.end(), frame.begin(), frame.end());
        }
        return bytes;
    }();
    return stream;
}

void BM_ReceiveMaximalFrames(benchmark::State& state) {
    const auto& stream = maximalFrameStream();
    std::vector<unsigned char> rxBuffer(varnel::kRxBufferSize);
    // Kept across iterations like the buffer; the stream ends on a frame boundary, so each pass
    // starts at zero as long as every frame is recognised.
    int32_t rxLength = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        for (unsigned char byte : stream) {
            if (UartReviceAnalysis(byte, rxBuffer.data(), &rxLength)) {
                ++frames;
                // The recogniser keeps its position in this count. A maximal frame leaves no room
                // in the buffer, so the next one has to start from zero.
                rxLength = 0;
            }
        }
        benchmark::DoNotOptimize(rxBuffer.data());
    }
    // Each pass must yield 16 frames; with fewer, the loop would have timed something other than
    // full recognition, so the result is reported as an error.
    if (frames != state.iterations() * kFramesInStream) {
        state.SkipWithError("a frame was not recognised");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReceiveMaximalFrames);

// The floor: a plain XOR loop over the same bytes.
void BM_XorFloor(benchmark::State& state) {
    const auto& stream = maximalFrameStream();
    for (auto _ : state) {
        unsigned char lrc = 0;
        for (unsigned char byte : stream) lrc ^= byte;
        // Without this use of the result the compiler could drop the whole XOR loop.
        benchmark::DoNotOptimize(lrc);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_XorFloor);

void BM_BuildLargestCommandFrame(benchmark::State& state) {
    const std::string text = payloadOf(kLargestSentPayload, 99);
    for (auto _ : state) {
        std::string frame = getMTKCmd(varnel::kSetCode, text);
        benchmark::DoNotOptimize(frame.data());
    }
    // Counts payload bytes only, so the rate leaves out the header and checksum that are built as
    // well.
    state.SetBytesProcessed(state.iterations() * kLargestSentPayload);
}
BENCHMARK(BM_BuildLargestCommandFrame);

void BM_ConvertLargestFrameTextToBytes(benchmark::State& state) {
    const std::string frameText = getMTKCmd(varnel::kSetCode, payloadOf(kLargestSentPayload, 7));
    for (auto _ : state) {
        std::string bytes = ChangeCharstr2Hexstr(frameText);
        benchmark::DoNotOptimize(bytes.data());
    }
    // The rate is per character of input text, not per byte produced.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frameText.size()));
}
BENCHMARK(BM_ConvertLargestFrameTextToBytes);

void BM_LrcOfLargestFrameText(benchmark::State& state) {
    const std::string frameText = getMTKCmd(varnel::kSetCode, payloadOf(kLargestSentPayload, 3));
    // Equals header plus largest payload, so the checksum at the end of the frame text is not
    // covered.
    const int32_t covered = varnel::kLrcScratchSize;
    for (auto _ : state) {
        std::string lrc = LRC(frameText, covered);
        benchmark::DoNotOptimize(lrc.data());
    }
    state.SetBytesProcessed(state.iterations() * covered);
}
BENCHMARK(BM_LrcOfLargestFrameText);

}  // namespace
