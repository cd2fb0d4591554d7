/*
 * Checks the text shown beside a parameter's raw bytes: GBK input comes out as UTF-8, and trailing
 * zero padding is dropped. Bytes that are not wholly printable text give an empty column and not a
 * partial one. The cases form a table run through a single test.
 */
#include "cli/value_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TextCase {
    const char* what;
    std::string bytes;
    std::string text;  // expected column, UTF-8
};

// GoogleTest finds this by argument type and prints the name instead of the raw bytes of a failing
// case.
void PrintTo(const TextCase& c, std::ostream* out) {
    *out << c.what;
}

class ValueTextColumn : public ::testing::TestWithParam<TextCase> {};

TEST_P(ValueTextColumn, ShowsPrintableTextAndNothingElse) {
    EXPECT_EQ(PrintableValueText(GetParam().bytes), GetParam().text);
}

// Strings with zero bytes are given their length, or they would end at the first zero. Zeros at
// the end are padding, so "abc" with three of them gives "abc", while "ab", a zero and "c" gives
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValueTextColumn,
    ::testing::Values(TextCase{"ascii", "Varnel-RTU-01", "Varnel-RTU-01"},
                      TextCase{"gbk",
                               "\xc9\xcf\xba\xa3\xc6\xd6\xb6\xab"
                               "110kV\xd5\xbe",
                               "上海浦东110kV站"},
                      TextCase{"blank inside", "a b", "a b"},
                      TextCase{"zero padding", std::string("abc\0\0\0", 6), "abc"},
                      TextCase{"empty", "", ""}, TextCase{"only zeros", std::string("\0\0", 2), ""},
                      TextCase{"zero first",
                               std::string("\0"
                                           "ab",
                                           3),
                               ""},
                      TextCase{"bytes after a zero", std::string("ab\0c", 4), ""},
                      TextCase{"tab", "a\tb", ""}, TextCase{"line break", "a\r\nb", ""},
                      TextCase{"escape", "a\x1b[2J", ""}, TextCase{"delete", "a\x7f", ""},
                      TextCase{"lone lead byte", "ab\xc9", ""},
                      TextCase{"no gbk character", "\xff", ""},
                      TextCase{"binary", "\x01\x02\xff", ""},
                      TextCase{"user-defined gbk area", "\xaa\xa1", ""}));

}  // namespace
