// Frame building and the XOR checksum.
#include <algorithm>
#include <array>
#include <cstdio>

#include "protocol/commands.h"
#include "protocol/frame_hex.h"
#include "protocol/hex_digits.h"
#include "protocol/protocol.h"

using varnel::detail::appendHexByte;
using varnel::detail::kUpperDigits;

namespace {

constexpr char kAckMarkerHex[] = "FEEF";
constexpr char kAckLengthHex[] = "0001";
constexpr char kAckSuccess[] = "00";
constexpr char kAckFailure[] = "01";

// The length field: N as four lower-case digits.
std::string lengthField(std::size_t payloadBytes) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04zx", payloadBytes);
    return digits;
}

// Marker, code and length, with room reserved for the payload and the LRC.
std::string frameHead(const std::string& code, std::size_t payloadBytes) {
    std::string frame;
    frame.reserve(sizeof varnel::kFrameMarkerHex + code.size() + 4 + 2 * payloadBytes + 2);
    frame += varnel::kFrameMarkerHex;
    frame += code;
    frame += lengthField(payloadBytes);
    return frame;
}

// Checksum over the header and payload bytes that the frame text encodes.
void appendLrc(std::string& frame, std::size_t payloadBytes) {
    const auto covered = static_cast<int32_t>(
        std::min<std::size_t>(payloadBytes + varnel::kFrameHeaderSize, varnel::kLrcScratchSize));
    frame += LRC(frame, covered);
}

}  // namespace

std::string LRC(std::string hex, int32_t n) {
    // The checksum covers at most the 4096 bytes of its scratch area; a
    // larger n covers those. Fewer than 2n digits in the text: the bytes
    // that are missing count as zero (an odd last digit fills a high nibble).
    std::array<unsigned char, varnel::kLrcScratchSize> puOutBcd{};
    const int32_t bytes = std::clamp<int32_t>(n, 0, varnel::kLrcScratchSize);
    const auto digits = static_cast<int32_t>(std::min<std::size_t>(2 * bytes, hex.size()));
    myAscToHex(reinterpret_cast<unsigned char*>(hex.data()), puOutBcd.data(), digits);
    unsigned char lrcValue = 0;
    for (int32_t i = 0; i < bytes; ++i) lrcValue ^= puOutBcd[i];
    std::string result;
    appendHexByte(result, lrcValue, kUpperDigits);
    return result;
}

unsigned char qzv_lrc_check_test(const unsigned char* data, int32_t length) {
    if (data == nullptr || length < 1) return 0;
    return varnel::detail::xorBytes(data, static_cast<std::size_t>(length));
}

std::string getMTKCmd(std::string code, std::string text) {
    std::string frame = frameHead(code, text.size());
    const std::size_t payloadStart = frame.size();
    frame.resize(payloadStart + 2 * text.size());
    char* digits = frame.data() + payloadStart;
    for (unsigned char c : text) {
        *digits++ = kUpperDigits[c >> 4];
        *digits++ = kUpperDigits[c & 0x0F];
    }
    appendLrc(frame, text.size());
    return frame;
}

std::string BuildFrameFromHex(std::string code, std::string hexPayload) {
    const std::size_t payloadBytes = hexPayload.size() / 2;
    std::string frame = frameHead(code, payloadBytes);
    frame += hexPayload;
    appendLrc(frame, payloadBytes);
    return frame;
}

std::string getRespCMD(std::string code, std::string /*unused*/, int32_t ok) {
    const std::string status = ok != 0 ? kAckSuccess : kAckFailure;
    std::string frame = kAckMarkerHex;
    frame += code;
    frame += kAckLengthHex;
    frame += status;
    frame += LRC(status, 1);  // the XOR of the status byte alone
    return frame;
}
