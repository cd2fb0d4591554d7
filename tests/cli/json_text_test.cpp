/*
 * Checks JsonString from two sides. A table compares its output with exact text, byte by byte
 * where the input is not valid UTF-8, and a sweep over all 256 byte values is read back with
 * ParseJson, which refuses raw control characters and bad UTF-8.
 */
#include "cli/json_text.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/cli/json_reader.h"

namespace {

// The name also becomes the test's name through the lambda at the end of the table, so it must be
// unique and made of letters and digits.
struct EscapeCase {
    const char* name;
    std::string bytes;
    std::string json;
};

void PrintTo(const EscapeCase& c, std::ostream* out) {
    *out << c.name;
}

class JsonStringOf : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(JsonStringOf, EscapesWhatJsonNeedsAndKeepsValidUtf8) {
    EXPECT_EQ(JsonString(GetParam().bytes), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonStringOf,
    ::testing::Values(
        EscapeCase{"Plain", "volume", "\"volume\""}, EscapeCase{"Empty", "", "\"\""},
        EscapeCase{"QuoteAndBackslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        EscapeCase{"Controls", std::string("\n\r\t\x01\x7f", 5), "\"\\n\\r\\t\\u0001\\u007f\""},
        EscapeCase{"ZeroByte", std::string("a\0b", 3), "\"a\\u0000b\""},
        EscapeCase{"Utf8Kept", "站点 ✓ 😀", "\"站点 ✓ 😀\""},
        // "上海" in GBK: c9 starts no sequence and a3 continues none, so they
        // are escaped; cf ba happens to be well-formed UTF-8 and is kept.
        EscapeCase{"GbkBytes", "\xc9\xcf\xba\xa3", "\"\\u00c9\xcf\xba\\u00a3\""},
        EscapeCase{"CutSequence", "ok\xe4\xb8", "\"ok\\u00e4\\u00b8\""},
        EscapeCase{"Overlong", "\xc0\xaf", "\"\\u00c0\\u00af\""},
        EscapeCase{"Surrogate", "\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},
        EscapeCase{"AboveUnicode", "\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},
        EscapeCase{"StrayContinuation", "a\x80z", "\"a\\u0080z\""}),
    [](const ::testing::TestParamInfo<EscapeCase>& info) { return info.param.name; });

TEST(JsonString, EveryByteStringReadsBackAsValidJson) {
    std::string all;
    for (int byte = 0; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
    std::string error;
    // The valid sequence stands between 0xFF and a zero byte, so it must be recognised right after
    // a byte that had to be escaped.
    auto parsed = ParseJson(JsonString(all + "上海" + all), error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->type, JsonValue::Type::String);
    // ASCII and the valid sequence come back as they were.
    EXPECT_EQ(parsed->text.substr(0, 128), all.substr(0, 128));
    // Searched for instead of compared in place: an escaped byte from 0x80 up reads back as two
    // bytes, which shifts all that follows.
    EXPECT_NE(parsed->text.find("上海"), std::string::npos);
}

}  // namespace
