// Command formatters, the reply code test and the table of exchanges.
#include "protocol/commands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "protocol/protocol.h"

namespace {

using namespace std::string_literals;

// The two bytes go into a reply frame at offsets 4 and 5, and the code is the four-digit text they
// are compared with.
struct CodeCase {
    unsigned char high;
    unsigned char low;
    std::string code;
    bool matches;
};

class CmdAnalysisyTest : public testing::TestWithParam<CodeCase> {};

TEST_P(CmdAnalysisyTest, ComparesTheCodeBytesAsUpperCaseDigits) {
    const auto& c = GetParam();
    // Marker, code, a zero length and a checksum byte of 0. For code 0007 the real checksum would
    // be 0x1E, so a match here shows that the code is compared without verifying the frame.
    const unsigned char frame[9] = {0x51, 0x4B, 0x54, 0x57, c.high, c.low, 0x00, 0x00, 0x00};
    EXPECT_EQ(CmdAnalysisy(frame, c.code), c.matches) << c.code;
}

// The match is exact in letter case, byte order and length: 0x0A equals 000A but not 000a, and the
// bytes 07 00 are not 0007. The last row holds five characters because the s suffix keeps the zero
// byte, so it fails although its first four agree.
INSTANTIATE_TEST_SUITE_P(
    Cases, CmdAnalysisyTest,
    testing::Values(CodeCase{0x00, 0x07, "0007", true}, CodeCase{0x00, 0x07, "0008", false},
                    CodeCase{0x00, 0x0A, "000a", false}, CodeCase{0x00, 0x0A, "000A", true},
                    CodeCase{0xAB, 0xCD, "ABCD", true}, CodeCase{0x07, 0x00, "0007", false},
                    CodeCase{0x00, 0x07, "007", false}, CodeCase{0x00, 0x07, "00070", false},
                    CodeCase{0x00, 0x07, "", false}, CodeCase{0x00, 0x05, "0005\0"s, false}));

TEST(CmdAnalysisyTest, MissingFrameNeverMatches) {
    EXPECT_FALSE(CmdAnalysisy(nullptr, "0005"));
}

// The formatter calls run while the table of cases is built, so the test body is left with
// comparing two finished strings.
struct FormatCase {
    std::string command;
    std::string expected;
};

class FormatterTest : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatterTest, JoinsTheTextsUpToTheirFirstZeroByte) {
    EXPECT_EQ(GetParam().command, GetParam().expected);
}

// A zero byte ends the text it stands in but not the command: PA\0RAM contributes PA, and the rest
// follows. The literal with 96 is split because \0 directly followed by 00 would be read as a
// single octal escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatterTest,
    testing::Values(FormatCase{GET_PARAM_CMD("PARAM", "ITEMS"), varnel::kItemsCommand},
                    FormatCase{GET_PARAM_CMD("PARAM", "VALUE"), varnel::kValuesCommand},
                    FormatCase{GET_PARAM_CMD("", ""), "#GET_."},
                    FormatCase{GET_PARAM_CMD("PA\0RAM"s, "ITEMS"), "#GET_PA.ITEMS"},
                    FormatCase{SET_PARAM_CMD("PARAM", "BAUD", "9600"), "#SET_PARAM.BAUD_9600"},
                    FormatCase{SET_PARAM_CMD("PARAM", "BAUD", ""), "#SET_PARAM.BAUD_"},
                    FormatCase{SET_PARAM_CMD("PARAM", "BAUD",
                                             "96\0"
                                             "00"s),
                               "#SET_PARAM.BAUD_96"},
                    FormatCase{SET_PARAM_CMD("A", "B\0C"s, "v"), "#SET_A.B_v"}));

// A reply frame as the device would send it for a command code.
std::string replyFrame(const std::string& code, const std::string& text) {
    // getMTKCmd returns hex text, two digits a byte, whereas CmdAnalysisy reads raw bytes, so the
    // text is converted first.
    return ChangeCharstr2Hexstr(getMTKCmd(code, text));
}

TEST(ExchangeTableTest, EachReplyCarriesItsCommandCode) {
    char setReply[64];
    std::snprintf(setReply, sizeof setReply, varnel::kSetReplyFormat, "BAUD");
    EXPECT_STREQ(setReply, ";SET_BAUD_OK");

    const std::vector<std::pair<std::string, std::string>> exchanges = {
        {varnel::kItemsCode, varnel::kItemsReply},
        {varnel::kValuesCode, varnel::kValuesReply},
        {varnel::kSetCode, setReply},
        {varnel::kSaveCode, varnel::kSaveReply},
    };
    // Each frame must match its own code and none of the other three, so one reply cannot be taken
    // for the answer to a different command.
    for (const auto& [code, reply] : exchanges) {
        const std::string frame = replyFrame(code, reply);
        const auto* bytes = reinterpret_cast<const unsigned char*>(frame.data());
        EXPECT_TRUE(CmdAnalysisy(bytes, code)) << code;
        for (const auto& [otherCode, unused] : exchanges) {
            if (otherCode != code) {
                EXPECT_FALSE(CmdAnalysisy(bytes, otherCode)) << code;
            }
        }
        // The reply text sits at the start of the payload.
        EXPECT_EQ(frame.substr(varnel::kFrameHeaderSize, reply.size()), reply);
    }
}

// The code follows the four marker bytes, high byte first. The s suffix matters in the expected
// values: without it the leading zero byte would end the literal and leave an empty string.
TEST(ExchangeTableTest, CodesTravelAsTwoBytes) {
    const std::vector<std::pair<std::string, std::string>> codes = {
        {varnel::kItemsCode, "\x00\x05"s},
        {varnel::kValuesCode, "\x00\x06"s},
        {varnel::kSetCode, "\x00\x07"s},
        {varnel::kSaveCode, "\x00\x08"s},
    };
    for (const auto& [code, bytes] : codes) {
        EXPECT_EQ(replyFrame(code, "").substr(4, 2), bytes) << code;
    }
}

}  // namespace
