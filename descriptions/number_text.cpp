#include "descriptions/number_text.h"

#include <charconv>
#include <cmath>

namespace {

constexpr int kMaxPlaces = 9;
constexpr long double kScaleTolerance = 1e-9L;
constexpr int kNumberBuffer = 128;
// Whole numbers below this are written in full digits, larger ones as
// doubles are (1e+30).
constexpr long double kWholeDigitsUpTo = 1e20L;

}  // namespace

std::string ShortestNumberText(long double value) {
    char buffer[kNumberBuffer];
    std::to_chars_result result{};
    if (value == std::truncl(value) && std::fabs(value) < kWholeDigitsUpTo) {
        // Whole numbers in every digit, a uint64's largest too.
        result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 0);
    } else {
        result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value));
    }
    if (result.ec != std::errc()) return "?";
    return std::string(buffer, result.ptr);
}

std::string FixedNumberText(long double value, int places) {
    char buffer[kNumberBuffer];
    // Beyond what fits the buffer the shortest text stands in.
    if (!(std::fabs(value) < 1e60L)) return ShortestNumberText(value);
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, places);
    if (result.ec != std::errc()) return ShortestNumberText(value);
    std::string text(buffer, result.ptr);
    if (text == "-0" || text.rfind("-0.", 0) == 0) {
        // -0.00 reads as a negative number that is none.
        if (text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
    }
    return text;
}

std::optional<long double> ParseDecimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty() || text.front() == '+') return std::nullopt;
    long double value = 0;
    auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<WholeNumber> ParseWholeNumber(std::string_view text, bool& tooLarge) {
    tooLarge = false;
    WholeNumber number;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        number.negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
    auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), number.magnitude, base);
    if (end != text.data() + text.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        tooLarge = true;
        return std::nullopt;
    }
    if (ec != std::errc()) return std::nullopt;
    return number;
}

int DecimalPlacesOf(long double scale) {
    long double scaled = std::fabs(scale);
    for (int places = 0; places < kMaxPlaces; ++places) {
        if (std::fabs(scaled - std::roundl(scaled)) <= kScaleTolerance * std::fmax(1.0L, scaled)) {
            return places;
        }
        scaled *= 10;
    }
    return kMaxPlaces;
}
