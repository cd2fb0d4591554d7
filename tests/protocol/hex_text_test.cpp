// Hex text helpers: filtering, pairing digits into bytes, in-place
// conversion and splitting replies.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "protocol/protocol.h"

namespace {

using namespace std::string_literals;

// Shared by the conversion tests, where expected holds raw bytes, and the filter tests, where it
// holds the digits that remain.
struct TextCase {
    std::string input;
    std::string expected;
};

class ChangeCharstr2HexstrTest : public testing::TestWithParam<TextCase> {};

TEST_P(ChangeCharstr2HexstrTest, PairsDigitsIntoBytes) {
    const auto& [input, expected] = GetParam();
    // The binding refers to the stored test parameter itself, so a copy is needed to notice a
    // change made by the call.
    const std::string original = input;
    EXPECT_EQ(ChangeCharstr2Hexstr(input), expected);
    EXPECT_EQ(input, original);  // the caller's text is left alone
}

// Characters that are not digits are removed first and the remaining digits are paired afterwards.
// So 0x1F becomes 01F, which yields 0x01 and drops the F. The literal with \x80 is split because a
// hex escape would otherwise swallow the 41 behind it.
INSTANTIATE_TEST_SUITE_P(Cases, ChangeCharstr2HexstrTest,
                         testing::Values(TextCase{"", ""}, TextCase{"xyz -", ""}, TextCase{"7", ""},
                                         TextCase{"12 34", "\x12\x34"s}, TextCase{"00", "\0"s},
                                         TextCase{"abc", "\xAB"s},  // the odd last digit is dropped
                                         TextCase{"4g1", "\x41"s},  // g goes before pairing
                                         TextCase{"aBcD", "\xAB\xCD"s}, TextCase{"0x1F", "\x01"s},
                                         TextCase{"\xC1\x80"s
                                                  "41\xFF"s,
                                                  "A"},
                                         TextCase{"00 FF\r\n00", "\0\xFF\0"s}));

// The values 0 to 255 repeat 16 times, so the result starts with a zero byte and holds 16 of them.
// Code that treated it as a C string would return nothing.
TEST(ChangeCharstr2HexstrTest, KeepsZeroBytesInLongText) {
    std::string hex;
    std::string expected;
    for (int i = 0; i < 4096; ++i) {
        static constexpr char digits[] = "0123456789abcdef";
        hex += digits[(i >> 4) & 0xF];
        hex += digits[i & 0xF];
        expected += static_cast<char>(i & 0xFF);
    }
    const std::string bytes = ChangeCharstr2Hexstr(hex);
    EXPECT_EQ(bytes.size(), 4096u);
    EXPECT_EQ(bytes, expected);
}

struct CombineCase {
    char high;
    char low;
    unsigned char expected;
};

class CombineHexCharTest : public testing::TestWithParam<CombineCase> {};

TEST_P(CombineHexCharTest, NonDigitsCountAsZero) {
    const auto& [high, low, expected] = GetParam();
    EXPECT_EQ(CombineHexChar(high, low), expected) << high << low;
}

// The two digits are judged separately: G with 5 still gives 0x05, and 4 with x gives 0x40. A
// result of 0 can therefore mean either two zeros or no digits at all. The last row uses
// characters that are negative where char is signed.
INSTANTIATE_TEST_SUITE_P(Cases, CombineHexCharTest,
                         testing::Values(CombineCase{'4', '1', 0x41}, CombineCase{'f', 'F', 0xFF},
                                         CombineCase{'G', '5', 0x05}, CombineCase{'4', 'x', 0x40},
                                         CombineCase{'9', 'a', 0x9A}, CombineCase{'0', '0', 0x00},
                                         CombineCase{'\0', '\0', 0x00},
                                         CombineCase{'\xC1', '\xFF', 0x00}));

class HexStringFilterTest : public testing::TestWithParam<TextCase> {};

TEST_P(HexStringFilterTest, KeepsOnlyDigitsInOrder) {
    // HexStringFilter edits its argument in place, so it gets a copy of the constant parameter.
    std::string text = GetParam().input;
    HexStringFilter(text);
    EXPECT_EQ(text, GetParam().expected);
}

// The letter case of kept digits does not change. A zero byte is removed like any other non-digit
// and does not end the text, so the 1 behind it survives.
INSTANTIATE_TEST_SUITE_P(
    Cases, HexStringFilterTest,
    testing::Values(TextCase{"", ""}, TextCase{"    ", ""}, TextCase{"12 ab\r\nCD", "12abCD"},
                    TextCase{"GZgz,.;_", ""},
                    TextCase{"\x80\xFF"
                             "0f\x00"
                             "1"s,
                             "0f1"},
                    TextCase{"0123456789abcdefABCDEF", "0123456789abcdefABCDEF"},
                    TextCase{"  a  b  ", "ab"}));

// myAscToHex into a separate target buffer that starts out filled with 0xFF,
// so that kept nibbles are visible.
struct AscToHexCase {
    std::string source;
    // Counts source characters, not bytes; zero or a negative value converts nothing.
    int32_t length;
    // The return value counts full pairs of digits, so a lone high nibble is written but not
    // counted.
    int32_t completed;
    std::vector<unsigned char> target;  // the first bytes of the target after the call
};

class MyAscToHexTest : public testing::TestWithParam<AscToHexCase> {};

TEST_P(MyAscToHexTest, PlacesNibblesAndCountsCompleteBytes) {
    const auto& param = GetParam();
    // The function takes a non-const source pointer, hence the copy, which also allows the check
    // at the end that the source did not change.
    std::string source = param.source;
    std::array<unsigned char, 16> target;
    target.fill(0xFF);
    EXPECT_EQ(
        myAscToHex(reinterpret_cast<unsigned char*>(source.data()), target.data(), param.length),
        param.completed);
    for (std::size_t i = 0; i < param.target.size(); ++i) {
        EXPECT_EQ(target[i], param.target[i]) << "byte " << i;
    }
    for (std::size_t i = param.target.size(); i < target.size(); ++i) {
        EXPECT_EQ(target[i], 0xFF) << "byte " << i << " must stay untouched";
    }
    EXPECT_EQ(source, param.source);  // a separate target leaves the source alone
}

// Nibbles are written one at a time over the 0xFF filling. For 1A2 the third digit turns the
// second byte into 0x2F while the count stays at 1. In 1G23 the 1 has already made the first byte
// 0x1F when the G stops the conversion, so the count is 0 although the target has changed.
INSTANTIATE_TEST_SUITE_P(
    Cases, MyAscToHexTest,
    testing::Values(AscToHexCase{"12", 0, 0, {}}, AscToHexCase{"12", -4, 0, {}},
                    AscToHexCase{"aBcD", 4, 2, {0xAB, 0xCD}},
                    // An odd digit sets the next byte's high nibble and keeps its low one.
                    AscToHexCase{"1A2", 3, 1, {0x1A, 0x2F}},
                    AscToHexCase{"12:34", 5, 1, {0x12}},  // a colon ends the conversion
                    AscToHexCase{"ab", 10, 1, {0xAB}},    // so does the end of the text
                    AscToHexCase{"1234", 2, 1, {0x12}},   // only length characters are read
                    // Letters beyond F are not digits and end the conversion too.
                    AscToHexCase{"1G23", 4, 0, {0x1F}}, AscToHexCase{"0az1", 4, 1, {0x0A}}));

// Source and target are the same buffer here, which works because two characters are read for each
// byte written, so writing never overtakes reading.
TEST(MyAscToHexInPlaceTest, ConvertedBytesStartTheBufferAndConsumedCharactersAreCleared) {
    struct Case {
        std::string text;
        int32_t length;
        int32_t completed;
        std::vector<unsigned char> buffer;
    };
    // Each character read is cleared, even the colon that ends 12:3, while the 3 behind it stays.
    // In 1A2 the second byte is 0x20: the A there was cleared before the nibble went in, otherwise
    // its low nibble would have been kept and given 0x21. With a length of 2 the characters 2 and
    // B are never read and remain.
    const std::vector<Case> cases = {
        {"1A2B", 4, 2, {0x1A, 0x2B, 0x00, 0x00, 0x00}},
        {"12:3", 4, 1, {0x12, 0x00, 0x00, '3', 0x00}},
        {"1A2", 3, 1, {0x1A, 0x20, 0x00, 0x00}},
        {"1A2B", 2, 1, {0x1A, 0x00, '2', 'B', 0x00}},
    };
    for (const auto& c : cases) {
        std::vector<unsigned char> buffer(c.text.begin(), c.text.end());
        // Pads the text with zeros to the size of the expected buffer, so the comparison also
        // covers a byte behind the text.
        buffer.resize(c.buffer.size(), 0);
        EXPECT_EQ(myAscToHex(buffer.data(), buffer.data(), c.length), c.completed) << c.text;
        EXPECT_EQ(buffer, c.buffer) << c.text;
    }
}

// A null source or target gives 0, and the valid buffer is not written.
TEST(MyAscToHexTest, NullBuffersConvertNothing) {
    unsigned char buffer[4] = {'1', '2', 0, 0};
    EXPECT_EQ(myAscToHex(nullptr, buffer, 2), 0);
    EXPECT_EQ(myAscToHex(buffer, nullptr, 2), 0);
    EXPECT_EQ(buffer[0], '1');
}

struct SplitCase {
    std::string text;
    std::vector<std::string> pieces;
};

class SplitStringTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitStringTest, CutsAtEverySeparatorAndKeepsEmptyPieces) {
    // The list starts with an old entry to show that SplitString replaces its contents and does
    // not append to them.
    std::vector<std::string> parts = {"left over"};
    EXPECT_EQ(SplitString(GetParam().text, '&', parts),
              static_cast<int32_t>(GetParam().pieces.size()));
    EXPECT_EQ(parts, GetParam().pieces);
}

// A text with n separators gives n + 1 pieces, so an empty text gives one empty piece and a lone
// separator gives two. A zero byte is ordinary content, as the last row shows.
INSTANTIATE_TEST_SUITE_P(Cases, SplitStringTest,
                         testing::Values(SplitCase{"a&&b", {"a", "", "b"}}, SplitCase{"", {""}},
                                         SplitCase{"&", {"", ""}}, SplitCase{"ab&", {"ab", ""}},
                                         SplitCase{"plain", {"plain"}}, SplitCase{"&x", {"", "x"}},
                                         SplitCase{"A,1,2&B\0,3"s, {"A,1,2", "B\0,3"s}}));

}  // namespace
