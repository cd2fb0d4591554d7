/*
 * Reads a leading decimal number by adding up its digits in a wider type and clamping the result
 * to 32 bits.
 */
#include "params/decimal_text.h"

#include <limits>

namespace {

bool IsAtoiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

int32_t AtoiDecimal(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size() && IsAtoiSpace(text[pos])) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // Accumulate in 64 bits and stop growing once past the 32-bit range.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t magnitude = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        // The largest value that can arise is 2147483648 * 10 + 9, far inside 64 bits; further
        // digits are only stepped over.
        if (magnitude <= kLimit) magnitude = magnitude * 10 + (text[pos] - '0');
    }
    if (negative) {
        // For "-2147483648" the magnitude equals kLimit, and the minimum is its exact value.
        return magnitude >= kLimit ? std::numeric_limits<int32_t>::min()
                                   : static_cast<int32_t>(-magnitude);
    }
    return magnitude >= kLimit ? std::numeric_limits<int32_t>::max()
                               : static_cast<int32_t>(magnitude);
}
