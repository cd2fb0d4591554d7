/*
 * Checks that AtoiDecimal skips leading blanks, takes one sign and reads digits up to the first
 * other character, holding values that do not fit at the int32_t limits.
 */
#include "params/decimal_text.h"

#include <gtest/gtest.h>

#include <limits>

#include "tests/params/case_name.h"

namespace {

struct DecimalCase {
    const char* text;
    int32_t expected;
};

// gtest finds this through the argument's namespace, so it has to stay beside DecimalCase.
void PrintTo(const DecimalCase& c, std::ostream* out) {
    *out << '"' << c.text << '"';
}

class DecimalTextReadsLikeAtoi : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(DecimalTextReadsLikeAtoi, Converts) {
    EXPECT_EQ(AtoiDecimal(GetParam().text), GetParam().expected) << GetParam().text;
}

// "- 3" gives 0 because the blank after the sign ends the number before a digit. "4+9" is named
// "4_4_9".
INSTANTIATE_TEST_SUITE_P(
    Cases, DecimalTextReadsLikeAtoi,
    ::testing::Values(DecimalCase{"4", 4}, DecimalCase{"", 0}, DecimalCase{"x", 0},
                      DecimalCase{"12abc", 12}, DecimalCase{"4+9", 4}, DecimalCase{"  \t7", 7},
                      DecimalCase{"-3", -3}, DecimalCase{"+8", 8}, DecimalCase{"- 3", 0},
                      DecimalCase{"007", 7}, DecimalCase{"2147483647", 2147483647},
                      DecimalCase{"99999999999999999999", std::numeric_limits<int32_t>::max()},
                      DecimalCase{"-99999999999999999999", std::numeric_limits<int32_t>::min()}),
    [](const auto& info) { return CaseName(info.index, info.param.text); });

}  // namespace
