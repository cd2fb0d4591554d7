/*
 * Turns port numbers into two spellings of a port name and back. Both parsers check a three-letter
 * prefix, add up the digits after it and give 0 at the first mismatch, so 0 can stand for "no
 * port". User text is matched loosely and link names strictly, so an accepted link name is exactly
 * what ComLinkName builds for its number.
 */
#include "os/com_names.h"

namespace {

constexpr std::string_view kComPrefix = "COM";
constexpr std::string_view kLinkPrefix = "com";
// More digits than kMaxComNumber has cannot name a port without leading zeros.
constexpr size_t kMaxLinkDigits = 3;

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::string ComName(int number) {
    return std::string(kComPrefix) + std::to_string(number);
}

int ParseComName(std::string_view text) {
    // Also keeps text[i] in range in the loop below.
    if (text.size() <= kComPrefix.size()) return 0;
    for (size_t i = 0; i < kComPrefix.size(); ++i) {
        if (Upper(text[i]) != kComPrefix[i]) return 0;
    }
    int value = 0;
    for (char c : text.substr(kComPrefix.size())) {
        if (!IsDigit(c)) return 0;
        value = value * 10 + (c - '0');
        // Checked at every digit, so that a long number cannot overflow.
        if (value > kMaxComNumber) return 0;
    }
    return value;
}

std::string ComLinkName(int number) {
    return std::string(kLinkPrefix) + std::to_string(number);
}

int ComNumberOfLinkName(std::string_view name) {
    if (!name.starts_with(kLinkPrefix)) return 0;
    const std::string_view digits = name.substr(kLinkPrefix.size());
    if (digits.empty() || digits.size() > kMaxLinkDigits) return 0;
    // "com07" would be a second name for 7. A lone "0" gets past this and fails the range test at
    // the end.
    if (digits.size() > 1 && digits[0] == '0') return 0;
    int value = 0;
    for (char c : digits) {
        if (!IsDigit(c)) return 0;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= kMaxComNumber ? value : 0;
}
