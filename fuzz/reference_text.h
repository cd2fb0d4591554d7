// Plain text helpers the harnesses' reference readings share. They are
// written here on purpose rather than taken from the program, so that a
// harness compares the program with an independent reading of its rules.
#pragma once

#include <string>

namespace varnel_fuzz {

// Two hex digits per byte, high nibble first.
inline std::string HexOf(const std::string& bytes, bool upper = false) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 0x0F];
    }
    return text;
}

inline constexpr char kBlanks[] = " \t\r\n\v\f";

// `text` without blanks at either end.
inline std::string TrimBlanks(const std::string& text) {
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

}  // namespace varnel_fuzz
