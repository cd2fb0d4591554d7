// Numbers as a description's values are written: the same in every locale
// (a decimal point, never a comma), the shortest text that reads back as
// the same number, or a fixed number of decimal places.
//
// Pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A whole number in all its digits (up to 1e20); any other value as the
// shortest text of the double nearest it ("0.1", "6553.5": what a
// description's limits and a scaled number read as).
std::string ShortestNumberText(long double value);

// `value` with `places` digits after the decimal point (none: no point).
std::string FixedNumberText(long double value, int places);

// A finite decimal number ("12", "-0.5", "1e3", "+7"); nothing for any
// other text, surrounding blanks included.
std::optional<long double> ParseDecimal(std::string_view text);

// A whole number in decimal or with "0x" in hex, with an optional sign.
struct WholeNumber {
    bool negative = false;
    uint64_t magnitude = 0;
};
// Nothing for a text that is no whole number; `tooLarge` is set when it is
// one whose magnitude does not fit 64 bits.
std::optional<WholeNumber> ParseWholeNumber(std::string_view text, bool& tooLarge);

// The decimal places that show a multiple of `scale` whole: 0 for 1 or 5,
// 1 for 0.1 or 0.5, 2 for 0.01 or 0.25 (at most 9).
int DecimalPlacesOf(long double scale);
