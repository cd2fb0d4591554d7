// Conversions between hexadecimal text and raw bytes, and the reply splitter.
#include <algorithm>

#include "protocol/hex_digits.h"
#include "protocol/hex_format.h"
#include "protocol/protocol.h"

using varnel::detail::hexDigitValue;
using varnel::detail::isHexDigit;
using varnel::detail::kNotHexDigit;

namespace {

// Placement of a digit in its target byte, by its position in the pair:
// the first digit replaces the high nibble and keeps the low one, the second
// replaces the low nibble and keeps the high one.
struct NibblePlacement {
    unsigned char keepMask;
    int shift;
};
constexpr NibblePlacement table[2] = {{0x0F, 4}, {0xF0, 0}};

}  // namespace

void HexStringFilter(std::string& text) {
    std::erase_if(text, [](char c) { return !isHexDigit(c); });
}

unsigned char CombineHexChar(char high, char low) {
    int highValue = hexDigitValue(high);
    int lowValue = hexDigitValue(low);
    if (highValue == kNotHexDigit) highValue = 0;
    if (lowValue == kNotHexDigit) lowValue = 0;
    return static_cast<unsigned char>((highValue << 4) | lowValue);
}

std::string ChangeCharstr2Hexstr(std::string hex) {
    // Letter case does not matter: both cases have the same digit values.
    // Non-digits are skipped, digits are paired in order, and an odd last
    // digit has no partner and is dropped.
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    int pendingHigh = kNotHexDigit;
    for (char c : hex) {
        const int value = hexDigitValue(c);
        if (value == kNotHexDigit) continue;
        if (pendingHigh == kNotHexDigit) {
            pendingHigh = value;
        } else {
            bytes.push_back(static_cast<char>((pendingHigh << 4) | value));
            pendingHigh = kNotHexDigit;
        }
    }
    return bytes;
}

// Letters G-Z and g-z are not digits: like any other non-digit they end the
// conversion. Giving them values 16-35 would spill into the neighbouring
// nibble and silently produce a wrong byte; no caller passes them anyway,
// since the checksum input is always formatted hexadecimal text.
int32_t myAscToHex(unsigned char* source, unsigned char* target, int32_t length) {
    if (source == nullptr || target == nullptr || length <= 0) return 0;
    const bool inPlace = source == target;
    int32_t i = 0;
    int t = 0;
    while (i < length) {
        const unsigned char c = source[i];
        // In place, a consumed character is cleared first, so that only the
        // converted bytes remain at the start of the buffer.
        if (inPlace) source[i] = 0;
        const int value = hexDigitValue(static_cast<char>(c));
        if (value == kNotHexDigit) break;
        unsigned char& out = target[i / 2];
        out = static_cast<unsigned char>((out & table[t].keepMask) | (value << table[t].shift));
        t = 1 - t;
        ++i;
    }
    return i / 2;
}

int32_t SplitString(std::string text, char separator, std::vector<std::string>& parts) {
    parts.clear();
    std::string::size_type start = 0;
    for (;;) {
        const auto found = text.find(separator, start);
        if (found == std::string::npos) break;
        parts.emplace_back(text, start, found - start);
        start = found + 1;
    }
    parts.emplace_back(text, start);
    return static_cast<int32_t>(parts.size());
}

namespace varnel {

bool IsHexDigit(char c) {
    return detail::isHexDigit(c);
}

std::string BytesToHex(std::string_view bytes, HexCase letters) {
    const char* digits = letters == HexCase::Upper ? detail::kUpperDigits : detail::kLowerDigits;
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) detail::appendHexByte(hex, byte, digits);
    return hex;
}

}  // namespace varnel
