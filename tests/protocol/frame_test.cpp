// Frame building and the XOR checksum.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "protocol/commands.h"
#include "protocol/frame_hex.h"
#include "protocol/protocol.h"

namespace {

using namespace std::string_literals;

// The items command, byte for byte: marker, code 0005, length 0010, the
// sixteen characters of the command text, LRC 01.
constexpr char kItemsFrameText[] = "514B545700050010234745545F504152414D2E4954454D5301";

// The frame is 4 marker bytes, 2 for the code, 2 for the length, 16 of text and 1 LRC, which makes
// 25 bytes or 50 digits.
TEST(GetMTKCmdTest, BuildsTheItemsCommandDigitForDigit) {
    const std::string frame = getMTKCmd(varnel::kItemsCode, varnel::kItemsCommand);
    EXPECT_EQ(frame, kItemsFrameText);
    EXPECT_EQ(frame.size(), 50u);
}

// The text is the raw payload, zero bytes included, while the frame is the hex text expected for
// it.
struct FrameCase {
    std::string code;
    std::string text;
    std::string frame;
};

class GetMTKCmdTest : public testing::TestWithParam<FrameCase> {};

TEST_P(GetMTKCmdTest, WritesUpperCasePayloadLowerCaseLengthAndUpperCaseLrc) {
    EXPECT_EQ(getMTKCmd(GetParam().code, GetParam().text), GetParam().frame);
}

// The LRC is the XOR of all bytes before it. The marker gives 0x19, so code 0005 with an empty
// payload ends in 1C. In the second row 0x19 ^ 07 ^ 03 ^ 00 ^ FF ^ 7F gives 9D.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetMTKCmdTest,
    testing::Values(FrameCase{"0005", "", "514B5457000500001C"},  // empty payload: a 9-byte frame
                    FrameCase{"0007", "\0\xFF\x7F"s, "514B54570007000300FF7F9D"},
                    FrameCase{"0006", "#GET_PARAM.VALUE",
                              "514B545700060010234745545F504152414D2E56414C55450F"},
                    FrameCase{"0008", "#SAVE_PARAM.VALUE",
                              "514B54570008001123534156455F504152414D2E56414C554557"}));

TEST(GetMTKCmdTest, WritesTheLengthInLowerCase) {
    // 0xAB is 171 bytes, whose length has letters in it and so shows the case used. The length
    // field starts at digit 12, after 8 digits of marker and 4 of code. The 18 extra digits are
    // the 9 bytes around the payload.
    const std::string frame = getMTKCmd("0005", std::string(0xAB, 'x'));
    EXPECT_EQ(frame.substr(12, 4), "00ab");
    EXPECT_EQ(frame.size(), 2u * 0xAB + 18);
}

TEST(GetMTKCmdTest, KeepsTheCodeAsGiven) {
    const std::string frame = getMTKCmd("00ab", "");
    EXPECT_EQ(frame.substr(0, 16), "514B545700ab0000");
    // The checksum reads both letter cases alike.
    EXPECT_EQ(frame.substr(16), getMTKCmd("00AB", "").substr(16));
}

// XOR over every byte of a frame, its LRC included: zero for an intact one.
unsigned char xorOfFrame(const std::string& frameText) {
    const std::string bytes = ChangeCharstr2Hexstr(frameText);
    // The stored LRC equals the XOR of the bytes before it, so including it cancels the sum to
    // zero.
    return qzv_lrc_check_test(reinterpret_cast<const unsigned char*>(bytes.data()),
                              static_cast<int32_t>(bytes.size()));
}

TEST(GetMTKCmdTest, LargestPayloadStillCarriesACorrectChecksum) {
    std::string text;
    // As 7 is odd, i * 7 + 3 passes through all 256 byte values in every run of 256, zero
    // included.
    for (int i = 0; i < 4088; ++i) text += static_cast<char>(i * 7 + 3);
    const std::string frame = getMTKCmd("0007", text);
    EXPECT_EQ(frame.size(), 2u * 4088 + 18);
    // 4088 is 0x0ff8. With the 8 header bytes the checksum covers 4096 bytes, which is exactly the
    // most that LRC reads; a longer payload would leave its tail out of the sum.
    EXPECT_EQ(frame.substr(12, 4), "0ff8");
    EXPECT_EQ(xorOfFrame(frame), 0);
}

// The payload arrives as hex digits and is copied without changing their case. The length still
// counts bytes, so abCD is 0002, and the LRC is 0x1C ^ 0xAB ^ 0xCD = 0x7A.
TEST(BuildFrameFromHexTest, KeepsThePayloadDigitsAsGiven) {
    EXPECT_EQ(BuildFrameFromHex("0007", "abCD"), "514B545700070002abCD7A");
    EXPECT_EQ(BuildFrameFromHex("0005", ""), "514B5457000500001C");
}

TEST(BuildFrameFromHexTest, MatchesGetMTKCmdForTheSameBytes) {
    const std::vector<std::string> texts = {"#SET_BAUD_"s, "\0\x01\x02"s, "#GET_PARAM.ITEMS"s};
    for (const auto& text : texts) {
        std::string hex;
        // Taking c as unsigned keeps c >> 4 between 0 and 15; a signed char would give a negative
        // index for bytes from 0x80 on. The digits are upper case because getMTKCmd writes its
        // payload that way.
        for (unsigned char c : text) {
            static constexpr char digits[] = "0123456789ABCDEF";
            hex += digits[c >> 4];
            hex += digits[c & 0xF];
        }
        EXPECT_EQ(BuildFrameFromHex("0007", hex), getMTKCmd("0007", text));
    }
}

// n counts encoded bytes, not digits, so 0102 has n = 2.
struct LrcCase {
    std::string hex;
    int32_t n;
    std::string expected;
};

class LrcTest : public testing::TestWithParam<LrcCase> {};

TEST_P(LrcTest, XorsTheFirstNEncodedBytes) {
    // The message shows just the first 16 digits, as some rows are thousands of digits long.
    EXPECT_EQ(LRC(GetParam().hex, GetParam().n), GetParam().expected)
        << GetParam().hex.substr(0, 16) << " n=" << GetParam().n;
}

std::string repeated(const std::string& unit, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += unit;
    return text;
}

// In the rows of repeated 01 the result shows how many bytes were read: an odd number gives 01, an
// even one 00. With n = 4097 an uncapped sum would be 01, but the limit of 4096 gives 00. In 01F
// the last digit counts as F0, and 01 ^ F0 is F1. The items frame gives its LRC over 24 bytes and
// zero once the LRC itself is included.
INSTANTIATE_TEST_SUITE_P(
    Cases, LrcTest,
    testing::Values(LrcCase{"", 0, "00"}, LrcCase{"0102", 0, "00"}, LrcCase{"0102", -7, "00"},
                    LrcCase{"0102", 2, "03"}, LrcCase{"0102", 1, "01"}, LrcCase{"0a0B", 2, "01"},
                    LrcCase{"0A0b", 2, "01"},   // either letter case
                    LrcCase{"ab", 1, "AB"},     // always upper case
                    LrcCase{"0102", 10, "03"},  // n beyond the text: missing bytes count as 0
                    LrcCase{"01F", 2, "F1"},    // an odd last digit fills a high nibble
                    LrcCase{"01G2", 2, "01"},   // a letter beyond F ends the digits
                    LrcCase{"", INT32_MAX, "00"},
                    // At most 4096 bytes are covered, whatever n says.
                    LrcCase{repeated("01", 4097), 4095, "01"},
                    LrcCase{repeated("01", 4097), 4096, "00"},
                    LrcCase{repeated("01", 4097), 4097, "00"},
                    LrcCase{repeated("01", 5000), INT32_MAX, "00"},
                    LrcCase{kItemsFrameText, 24, "01"}, LrcCase{kItemsFrameText, 25, "00"}));

struct XorCase {
    std::vector<unsigned char> bytes;
    unsigned char expected;
};

class QzvLrcCheckTest : public testing::TestWithParam<XorCase> {};

TEST_P(QzvLrcCheckTest, XorsEveryByte) {
    const auto& bytes = GetParam().bytes;
    EXPECT_EQ(qzv_lrc_check_test(bytes.data(), static_cast<int32_t>(bytes.size())),
              GetParam().expected);
}

// In the 13-byte row the first eight values XOR to 0xFF, the next four bring that to 0xF0 and 0x80
// makes it 0x70. The last row is a complete frame with an empty payload, so its own LRC cancels it
// to zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, QzvLrcCheckTest,
    testing::Values(XorCase{{0x5A}, 0x5A}, XorCase{{0x12, 0x34}, 0x26},
                    XorCase{{1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 0x80}, 0x70},
                    XorCase{{0x51, 0x4B, 0x54, 0x57, 0x00, 0x05, 0x00, 0x00, 0x1C}, 0x00}));

TEST(QzvLrcCheckTest, AgreesWithAByteLoopForEveryLength) {
    std::vector<unsigned char> bytes;
    unsigned char running = 0;
    for (int length = 1; length <= 100; ++length) {
        // The cast keeps the low byte, for example 7 * 37 + 11 = 270 becomes 0x0E. Each pass adds
        // one byte, so the running XOR is the expected value for that whole prefix.
        bytes.push_back(static_cast<unsigned char>(length * 37 + 11));
        running ^= bytes.back();
        EXPECT_EQ(qzv_lrc_check_test(bytes.data(), length), running) << length;
    }
}

// A count of zero or less and a null pointer both give 0. That is also the result for an intact
// frame, so a caller cannot tell the two apart by the return value.
TEST(QzvLrcCheckTest, NothingToCheckGivesZero) {
    const unsigned char byte = 0x42;
    EXPECT_EQ(qzv_lrc_check_test(&byte, 0), 0);
    EXPECT_EQ(qzv_lrc_check_test(&byte, -1), 0);
    EXPECT_EQ(qzv_lrc_check_test(nullptr, 4), 0);
}

struct AckCase {
    std::string code;
    int32_t ok;
    std::string frame;
};

class GetRespCMDTest : public testing::TestWithParam<AckCase> {};

// The second argument has no influence: the same frame comes back for a text and for an empty
// string.
TEST_P(GetRespCMDTest, StatusByteIsItsOwnChecksum) {
    EXPECT_EQ(getRespCMD(GetParam().code, "ignored", GetParam().ok), GetParam().frame);
    EXPECT_EQ(getRespCMD(GetParam().code, "", GetParam().ok), GetParam().frame);
}

// An acknowledgement is FEEF, the code, the length 0001, the status and the checksum. An ok of 0
// gives status 01, and the nonzero values 1, -1 and 42 give 00. The checksum repeats the status
// and leaves the header out; over all preceding bytes the first row would end in 17 instead of 00.
INSTANTIATE_TEST_SUITE_P(Cases, GetRespCMDTest,
                         testing::Values(AckCase{"0007", 1,
                                                 "FEEF0007000100"
                                                 "00"},
                                         AckCase{"0007", 0,
                                                 "FEEF0007000101"
                                                 "01"},
                                         AckCase{"0008", -1,
                                                 "FEEF0008000100"
                                                 "00"},
                                         AckCase{"0005", 42,
                                                 "FEEF0005000100"
                                                 "00"}));

}  // namespace
