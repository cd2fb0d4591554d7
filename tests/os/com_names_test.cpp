/*
 * Checks the conversions between a port number and its two spellings, the COM name a user types
 * and the lower-case link name. Parsing a user's text is lenient about case and leading zeros,
 * parsing a link name is not, and both answer 0 for text that names no port. Two tables of
 * ParseCase drive the parsers, and a loop over the numbers up to kMaxComNumber checks that built
 * names parse back.
 */
#include "os/com_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ParseCase {
    const char* text;
    int number;  // 0: names no port
};

class ComNameParsing : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ComNameParsing, TakesWhatAUserTypes) {
    EXPECT_EQ(ParseComName(GetParam().text), GetParam().number) << GetParam().text;
}

// COM4294967301 is 2^32 + 5, so a parser that let a 32-bit value wrap would answer 5, a real port.
// COM199 and COM200 sit on either side of the upper bound.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComNameParsing,
    ::testing::Values(
        ParseCase{"COM1", 1}, ParseCase{"COM5", 5}, ParseCase{"com5", 5}, ParseCase{"Com5", 5},
        ParseCase{"COM05", 5}, ParseCase{"COM0005", 5}, ParseCase{"COM199", 199},
        ParseCase{"COM0", 0}, ParseCase{"COM00", 0}, ParseCase{"COM200", 0}, ParseCase{"COM256", 0},
        ParseCase{"COM5x", 0}, ParseCase{"COMx5", 0}, ParseCase{"COM-5", 0}, ParseCase{"COM+5", 0},
        ParseCase{"COM 5", 0}, ParseCase{" COM5", 0}, ParseCase{"COM", 0}, ParseCase{"CO5", 0},
        ParseCase{"", 0}, ParseCase{"5", 0}, ParseCase{"/dev/ttyS0", 0},
        // Far past any int: refused, not wrapped round to a port.
        ParseCase{"COM4294967301", 0}, ParseCase{"COM99999999999999999999999999999999", 0}));

TEST(ComNameParsing, TheBoundIsThePortObjectsBound) {
    EXPECT_EQ(kMaxComNumber, MaxSerialPortNum - 1);
    EXPECT_EQ(ParseComName(ComName(kMaxComNumber)), kMaxComNumber);
    // Whatever ComName makes of the first number past the bound must not parse as a port.
    EXPECT_EQ(ParseComName(ComName(MaxSerialPortNum)), 0);
}

TEST(ComNameBuilding, NamesAndParsesBackEveryPort) {
    // Starts at 1 because 0 is the parsers' answer for no port.
    for (int number = 1; number <= kMaxComNumber; ++number) {
        EXPECT_EQ(ComName(number), "COM" + std::to_string(number));
        EXPECT_EQ(ParseComName(ComName(number)), number);
        EXPECT_EQ(ComLinkName(number), "com" + std::to_string(number));
        EXPECT_EQ(ComNumberOfLinkName(ComLinkName(number)), number);
    }
}

class LinkNameParsing : public ::testing::TestWithParam<ParseCase> {};

TEST_P(LinkNameParsing, TakesOnlyTheLinksOwnSpelling) {
    EXPECT_EQ(ComNumberOfLinkName(GetParam().text), GetParam().number) << GetParam().text;
}

// A link name is what ComLinkName makes and nothing else: lower case, no
// leading zeros, so that one number has one link.
INSTANTIATE_TEST_SUITE_P(Cases, LinkNameParsing,
                         ::testing::Values(ParseCase{"com7", 7}, ParseCase{"com199", 199},
                                           ParseCase{"COM7", 0}, ParseCase{"com07", 0},
                                           ParseCase{"com0", 0}, ParseCase{"com200", 0},
                                           ParseCase{"com7x", 0}, ParseCase{"com", 0},
                                           ParseCase{"com1000", 0}, ParseCase{"com7.lock", 0},
                                           ParseCase{"", 0}));

}  // namespace
