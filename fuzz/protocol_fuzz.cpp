// Feeds arbitrary bytes to the receiver as a port would, and arbitrary texts
// to the checksum and the hex conversions. The receive buffer is a heap block
// of exactly 4096 bytes, so a write past it is caught by the address checker.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "protocol/commands.h"
#include "protocol/protocol.h"

namespace {

// The line: runs of raw bytes mixed with well-formed frames (some too long
// for the buffer, some with a flipped bit), so that the fuzzer reaches whole
// frames as well as every way of breaking them.
std::vector<uint8_t> lineOf(FuzzedDataProvider& input) {
    std::vector<uint8_t> line;
    while (input.remaining_bytes() > 0 && line.size() < 40000) {
        if (input.ConsumeBool()) {
            const auto raw = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange(1, 64));
            line.insert(line.end(), raw.begin(), raw.end());
            continue;
        }
        const std::string code = input.ConsumeBool() ? varnel::kItemsCode : varnel::kSetCode;
        const auto size = input.ConsumeIntegralInRange<std::size_t>(0, varnel::kRxBufferSize + 8);
        std::string payload =
            input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(0, 64));
        payload.resize(size, 'p');
        std::string frame = ChangeCharstr2Hexstr(getMTKCmd(code, payload));
        if (input.ConsumeBool() && !frame.empty()) {
            frame[input.ConsumeIntegralInRange<std::size_t>(0, frame.size() - 1)] ^=
                static_cast<char>(1u << input.ConsumeIntegralInRange(0, 7));
        }
        line.insert(line.end(), frame.begin(), frame.end());
    }
    return line;
}

void receive(FuzzedDataProvider& input) {
    auto rxBuffer = std::make_unique<unsigned char[]>(varnel::kRxBufferSize);
    int32_t rxLength = 0;
    const bool takeFrames = input.ConsumeBool();  // a careless caller leaves them in
    for (uint8_t byte : lineOf(input)) {
        if (!UartReviceAnalysis(byte, rxBuffer.get(), &rxLength)) continue;
        const int32_t payload = rxBuffer[6] * 256 + rxBuffer[7];
        if (rxLength != payload + varnel::kFrameOverhead || rxLength > varnel::kRxBufferSize ||
            qzv_lrc_check_test(rxBuffer.get(), rxLength) != 0) {
            std::abort();  // a frame reported complete must be whole and intact
        }
        CmdAnalysisy(rxBuffer.get(), varnel::kItemsCode);
        if (takeFrames) rxLength = 0;
    }
    if (rxLength < 0 || rxLength > varnel::kRxBufferSize) std::abort();
}

void convert(FuzzedDataProvider& input) {
    const int32_t n = input.ConsumeIntegral<int32_t>();
    std::string text = input.ConsumeRandomLengthString(20000);
    const std::string lrc = LRC(text, n);
    if (lrc.size() != 2) std::abort();

    const std::string bytes = ChangeCharstr2Hexstr(text);
    if (bytes.size() > text.size() / 2) std::abort();

    std::vector<unsigned char> target((text.size() + 1) / 2 + 1);
    myAscToHex(reinterpret_cast<unsigned char*>(text.data()), target.data(),
               static_cast<int32_t>(text.size()));
    myAscToHex(reinterpret_cast<unsigned char*>(text.data()),
               reinterpret_cast<unsigned char*>(text.data()), static_cast<int32_t>(text.size()));

    std::vector<std::string> parts;
    if (SplitString(text, '&', parts) < 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The receiver traces broken markers; a fuzzing run would drown in them.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    if (input.ConsumeBool()) {
        receive(input);
    } else {
        convert(input);
    }
    return 0;
}
