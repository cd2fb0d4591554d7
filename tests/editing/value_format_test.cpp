// The text forms of a value: each form of a set of byte strings (hex,
// grouped hex, the 8-bit text with bytes that are no GBK character, the
// one-line and printable rules, empty and zero-padded values), the hex text
// the table keeps, odd or not hex at all, and the way back from a text.
#include "editing/value_format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct FormCase {
    const char* what;
    std::string bytes;
    ValueForm form;
    std::string text;  // UTF-8
};

void PrintTo(const FormCase& c, std::ostream* out) {
    *out << c.what;
}

class ValueFormOfBytes : public ::testing::TestWithParam<FormCase> {};

TEST_P(ValueFormOfBytes, GivesTheFormsText) {
    EXPECT_EQ(FormatValue(GetParam().bytes, GetParam().form), GetParam().text);
}

const std::string kShanghai = "\xc9\xcf\xba\xa3";  // 上海 in GBK
const std::string kPadded("abc\0\0", 5);
const std::string kAfterZero("ab\0c", 4);

INSTANTIATE_TEST_SUITE_P(
    Cases, ValueFormOfBytes,
    ::testing::Values(
        FormCase{"hex", "\x0a\x1b\xff", ValueForm::Hex, "0A1BFF"},
        FormCase{"lower-case hex", "\x0a\x1b\xff", ValueForm::HexLower, "0a1bff"},
        FormCase{"grouped hex", "\x0a\x1b\xff", ValueForm::HexGrouped, "0A 1B FF"},
        FormCase{"grouped hex of one byte", "\x7f", ValueForm::HexGrouped, "7F"},
        FormCase{"hex keeps zero bytes", kPadded, ValueForm::Hex, "6162630000"},
        FormCase{"empty hex", "", ValueForm::Hex, ""},
        FormCase{"empty grouped hex", "", ValueForm::HexGrouped, ""},
        FormCase{"empty text", "", ValueForm::Text, ""},
        FormCase{"empty line", "", ValueForm::LineText, ""},
        FormCase{"empty printable", "", ValueForm::PrintableText, ""},
        FormCase{"gbk text", kShanghai + "110kV", ValueForm::Text, "上海110kV"},
        FormCase{"gbk line", kShanghai, ValueForm::LineText, "上海"},
        FormCase{"gbk printable", kShanghai, ValueForm::PrintableText, "上海"},
        FormCase{"no gbk character", "\xff", ValueForm::Text, "\uF7FF"},
        FormCase{"lone lead byte", "ab\xc9", ValueForm::Text, "ab\uF7C9"},
        FormCase{"no gbk character on a line", "\xff", ValueForm::LineText, "\uF7FF"},
        FormCase{"no gbk character is not printable", "\xff", ValueForm::PrintableText, ""},
        FormCase{"user-defined gbk area is not printable", "\xaa\xa1", ValueForm::PrintableText,
                 ""},
        FormCase{"text ends at a zero byte", kAfterZero, ValueForm::Text, "ab"},
        FormCase{"line ends at a zero byte", kAfterZero, ValueForm::LineText, "ab"},
        FormCase{"bytes after a zero are not printable text", kAfterZero, ValueForm::PrintableText,
                 ""},
        FormCase{"zero padding is printable", kPadded, ValueForm::PrintableText, "abc"},
        FormCase{"only zeros", std::string("\0\0", 2), ValueForm::PrintableText, ""},
        FormCase{"CR LF is a line break in the box", "a\r\nb", ValueForm::Text, "a\nb"},
        FormCase{"lone CR in the box", "a\rb", ValueForm::Text, "a\u240Db"},
        FormCase{"lone LF in the box", "a\nb", ValueForm::Text, "a\u240Ab"},
        FormCase{"tab stays a tab in the box", "a\tb", ValueForm::Text, "a\tb"},
        FormCase{"CR LF on a line", "a\r\nb", ValueForm::LineText, "a\u240D\u240Ab"},
        FormCase{"tab on a line", "a\tb", ValueForm::LineText, "a\u2409b"},
        FormCase{"delete on a line", "a\x7f", ValueForm::LineText, "a\u2421"},
        FormCase{"blank is printable", "a b", ValueForm::PrintableText, "a b"},
        FormCase{"tab is not printable", "a\tb", ValueForm::PrintableText, ""},
        FormCase{"escape is not printable", "a\x1b[2J", ValueForm::PrintableText, ""},
        FormCase{"delete is not printable", "a\x7f", ValueForm::PrintableText, ""}));

struct HexValueCase {
    const char* what;
    std::string hexValue;  // as the table keeps it
    ValueForm form;
    std::string text;
};

void PrintTo(const HexValueCase& c, std::ostream* out) {
    *out << c.what;
}

class ValueFormOfHexValue : public ::testing::TestWithParam<HexValueCase> {};

TEST_P(ValueFormOfHexValue, GivesTheFormsText) {
    EXPECT_EQ(FormatHexValue(GetParam().hexValue, GetParam().form), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValueFormOfHexValue,
    ::testing::Values(
        HexValueCase{"upper case", "0a1b", ValueForm::Hex, "0A1B"},
        HexValueCase{"lower case", "0A1b", ValueForm::HexLower, "0a1b"},
        HexValueCase{"grouped", "0a1b2c", ValueForm::HexGrouped, "0A 1B 2C"},
        HexValueCase{"empty", "", ValueForm::HexLower, ""},
        HexValueCase{"odd digits are kept", "ABC", ValueForm::HexLower, "abc"},
        HexValueCase{"not hex is kept", "xyz?", ValueForm::Hex, "XYZ?"},
        HexValueCase{"not hex is not grouped", "0a 1b", ValueForm::HexGrouped, "0A 1B"},
        HexValueCase{"text of the digits' bytes", "c9cfbaa3", ValueForm::Text, "上海"},
        HexValueCase{"odd last digit has no byte", "414", ValueForm::Text, "A"},
        HexValueCase{"printable", "56524e00", ValueForm::PrintableText, "VRN"},
        HexValueCase{"line of a control", "0941", ValueForm::LineText, "\u2409A"}));

struct ParseCase {
    const char* what;
    std::string text;
    ValueForm form;
    std::string bytes;
};

void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << c.what;
}

class ValueFromText : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ValueFromText, GivesTheBytesEntered) {
    EXPECT_EQ(ParseValue(GetParam().text, GetParam().form), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValueFromText,
    ::testing::Values(ParseCase{"hex of either case", "0a1B", ValueForm::Hex, "\x0a\x1b"},
                      ParseCase{"grouped hex", "0A 1B", ValueForm::HexGrouped, "\x0a\x1b"},
                      ParseCase{"odd last digit dropped", "0A1", ValueForm::Hex, "\x0a"},
                      ParseCase{"empty hex", "", ValueForm::HexLower, ""},
                      ParseCase{"gbk text", "上海", ValueForm::Text, kShanghai},
                      ParseCase{"line break typed is CR LF", "a\nb", ValueForm::Text, "a\r\nb"},
                      ParseCase{"CR LF handed over is CR LF", "a\r\nb", ValueForm::Text, "a\r\nb"},
                      ParseCase{"pictures of the box", "a\u240Db\u240A", ValueForm::Text, "a\rb\n"},
                      ParseCase{"stand-in of a byte", "\uF7FF", ValueForm::Text, "\xff"},
                      ParseCase{"no gbk character typed", "a\U0001F600", ValueForm::Text, "a?"},
                      ParseCase{"pictures of a line", "a\u2409\u2421\u2400", ValueForm::LineText,
                                std::string("a\t\x7f\0", 4)},
                      ParseCase{"printable text", "上海", ValueForm::PrintableText, kShanghai}));

TEST(ValueForm, HexFormsAreThoseOfDigits) {
    EXPECT_TRUE(IsHexForm(ValueForm::Hex));
    EXPECT_TRUE(IsHexForm(ValueForm::HexLower));
    EXPECT_TRUE(IsHexForm(ValueForm::HexGrouped));
    EXPECT_FALSE(IsHexForm(ValueForm::Text));
    EXPECT_FALSE(IsHexForm(ValueForm::LineText));
    EXPECT_FALSE(IsHexForm(ValueForm::PrintableText));
}

// The forms that hold every byte give the same bytes back: every byte alone,
// and every byte after a GBK lead byte and after a CR.
TEST(ValueForm, LosslessFormsGiveTheBytesBack) {
    for (ValueForm form : {ValueForm::Hex, ValueForm::HexLower, ValueForm::HexGrouped,
                           ValueForm::Text, ValueForm::LineText}) {
        for (int b = 1; b <= 0xFF; ++b) {
            for (const std::string& lead :
                 {std::string(), std::string("\xc9"), std::string("\r")}) {
                const std::string bytes = lead + static_cast<char>(b);
                EXPECT_EQ(ParseValue(FormatValue(bytes, form), form), bytes)
                    << "form " << static_cast<int>(form) << " byte " << b;
            }
        }
    }
}

}  // namespace
