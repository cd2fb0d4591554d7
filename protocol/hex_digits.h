// Digit tables shared by the protocol sources (not part of the public API).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace varnel::detail {

inline constexpr int kNotHexDigit = -1;

// Value of every byte as a hexadecimal digit: 0-15 for 0-9, A-F and a-f,
// kNotHexDigit for everything else (bytes of 0x80 and above included).
inline constexpr std::array<int8_t, 256> kHexDigitValue = [] {
    std::array<int8_t, 256> table{};
    for (auto& value : table) value = kNotHexDigit;
    for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<int8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) table[c] = static_cast<int8_t>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c) table[c] = static_cast<int8_t>(c - 'a' + 10);
    return table;
}();

inline int hexDigitValue(char c) {
    return kHexDigitValue[static_cast<unsigned char>(c)];
}
inline bool isHexDigit(char c) {
    return hexDigitValue(c) != kNotHexDigit;
}

inline constexpr char kUpperDigits[] = "0123456789ABCDEF";
inline constexpr char kLowerDigits[] = "0123456789abcdef";

// Appends one byte as two digits, high nibble first.
inline void appendHexByte(std::string& out, unsigned char byte, const char* digits) {
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 0x0F]);
}

// XOR of a run of bytes, eight at a time: the checksum of a received frame
// is computed once per frame, so this is the receive path's only loop.
inline unsigned char xorBytes(const unsigned char* data, std::size_t length) {
    uint64_t wide = 0;
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, sizeof word);
        wide ^= word;
    }
    wide ^= wide >> 32;
    wide ^= wide >> 16;
    wide ^= wide >> 8;
    auto result = static_cast<unsigned char>(wide);
    for (; i < length; ++i) result ^= data[i];
    return result;
}

}  // namespace varnel::detail
