#include "session/terminal_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "session/message_log.h"

namespace {

struct TerminalEscapeCase {
    const char* name;
    std::string text;
    std::string printed;
};

void PrintTo(const TerminalEscapeCase& c, std::ostream* out) {
    *out << c.name;
}

class TerminalTextTest : public ::testing::TestWithParam<TerminalEscapeCase> {};

TEST_P(TerminalTextTest, EscapesWhatWouldForgeLinesOrDriveTheTerminal) {
    EXPECT_EQ(TerminalText(GetParam().text), GetParam().printed);
    // Escaped text is printable as it stands: escaping it again changes nothing.
    EXPECT_EQ(TerminalText(GetParam().printed), GetParam().printed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalTextTest,
    ::testing::Values(TerminalEscapeCase{"Plain", "addr", "addr"},
                      TerminalEscapeCase{"Utf8Kept", "上海浦东", "上海浦东"},
                      TerminalEscapeCase{"TabAndLineBreaks", "a\tb\nc\rd", "a\\tb\\nc\\rd"},
                      TerminalEscapeCase{"EscapeSequence", "\x1b[2Jx", "\\x1b[2Jx"},
                      TerminalEscapeCase{"DeleteAndNul", std::string("a\x7f\0b", 4),
                                         "a\\x7f\\x00b"},
                      // GBK bytes are not UTF-8: each byte shows as its value.
                      TerminalEscapeCase{"InvalidUtf8", "\xc9\xcf\xff", "\\xc9\\xcf\\xff"},
                      TerminalEscapeCase{"CutSequence", "ok\xe4\xb8", "ok\\xe4\\xb8"},
                      TerminalEscapeCase{"BackslashKept", "a\\b", "a\\b"}),
    [](const ::testing::TestParamInfo<TerminalEscapeCase>& info) { return info.param.name; });

// Error lines go out through the message log: a name in them cannot forge
// a line or drive the terminal either. The message's own line breaks still
// become spaces.
TEST(MessageLogLine, EscapesControlBytesAndStrayBytesOfNames) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    CMessageLog log(stream, "varnel-cli");
    log.WriteLine("参数导出失败\n/tmp/p.ini\nnames: a\x1b[2J\tb\xff");
    std::rewind(stream);
    char buffer[256] = {};
    const size_t got = std::fread(buffer, 1, sizeof buffer - 1, stream);
    std::fclose(stream);
    EXPECT_EQ(std::string(buffer, got), "参数导出失败 /tmp/p.ini names: a\\x1b[2J\\tb\\xff\n");
}

}  // namespace
