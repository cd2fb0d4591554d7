/*
 * Checks the conversion between GBK bytes and UTF-8 text, whose main rule is that bytes without a
 * zero come back unchanged even when they are not valid GBK. A byte that cannot be decoded becomes
 * a placeholder character, U+F700 plus the byte's value, and is turned back into that byte on the
 * way out. Broad sweeps check the round trip, and a table of known forms fixes the exact text. The
 * sweep over the system's own decoder shows that real characters never fall in the placeholder
 * range.
 */
#include "editing/gbk_text.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <random>
#include <string>

namespace {

// Taking an int lets the loops count up to 0xFF and stop, where a byte-sized counter would wrap.
// Byte(0) is a string of one zero byte, not an empty string.
std::string Byte(int value) {
    return std::string(1, static_cast<char>(value));
}

TEST(GbkText, EveryNonZeroByteAloneRoundTrips) {
    for (int b = 0x01; b <= 0xFF; ++b) {
        std::string bytes = Byte(b);
        std::string text = GbkBytesToText(bytes);
        EXPECT_FALSE(text.empty()) << b;
        EXPECT_EQ(TextToGbkBytes(text), bytes) << "byte " << b;
    }
}

TEST(GbkText, ZeroByteEndsTheShownText) {
    EXPECT_EQ(GbkBytesToText(Byte(0)), "");
    // The explicit length is needed because a plain literal would end at the zero byte.
    EXPECT_EQ(GbkBytesToText(std::string("A\0B", 3)), "A");
    EXPECT_EQ(TextToGbkBytes(GbkBytesToText(std::string("\xD6\xD0\0\x41", 4))), "\xD6\xD0");
}

TEST(GbkText, EveryByteAfterEveryLeadByteRoundTrips) {
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        // Trail bytes start at 1 because a zero ends the text and could not come back.
        for (int trail = 0x01; trail <= 0xFF; ++trail) {
            std::string bytes = Byte(lead) + Byte(trail);
            ASSERT_EQ(TextToGbkBytes(GbkBytesToText(bytes)), bytes) << lead << " " << trail;
        }
    }
}

TEST(GbkText, RandomByteStringsRoundTrip) {
    // The fixed seed repeats the same strings on each run with a given library. Lengths run from 0
    // to 16, so the empty string is covered too.
    std::mt19937 random(20240531);
    std::uniform_int_distribution<int> byte(1, 255);
    for (int i = 0; i < 2000; ++i) {
        std::string bytes;
        for (int n = i % 17; n > 0; --n) bytes += Byte(byte(random));
        ASSERT_EQ(TextToGbkBytes(GbkBytesToText(bytes)), bytes);
    }
}

TEST(GbkText, DecodingRealGbkNeverGivesThePlaceholderRange) {
    iconv_t decoder = iconv_open("UTF-32LE", "GBK");
    ASSERT_NE(decoder, reinterpret_cast<iconv_t>(-1));
    int decoded = 0;
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        // A trail of -1 stands for the lead byte alone.
        for (int trail = -1; trail <= 0xFF; ++trail) {
            std::string in = Byte(lead) + (trail >= 0 ? Byte(trail) : std::string());
            // Places the decoder does not fill stay 0, which lies outside the placeholder range.
            char32_t out[2] = {};
            char* inPtr = in.data();
            char* outPtr = reinterpret_cast<char*>(out);
            size_t inLeft = in.size();
            size_t outLeft = sizeof out;
            // This call resets the decoder, so that a failed sequence cannot affect the next one.
            iconv(decoder, nullptr, nullptr, nullptr, nullptr);
            if (iconv(decoder, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
                continue;
            }
            ++decoded;
            for (char32_t cp : out) {
                EXPECT_FALSE(cp >= kRawBytePlaceholderBase && cp <= kRawBytePlaceholderBase + 0xFF)
                    << lead << " " << trail;
            }
        }
    }
    iconv_close(decoder);
    EXPECT_GT(decoded, 20000);  // the GBK table is really there
}

struct TextCase {
    const char* what;
    std::string bytes;
    std::string text;
};

class GbkTextKnownForms : public ::testing::TestWithParam<TextCase> {};

TEST_P(GbkTextKnownForms, ConvertBothWays) {
    EXPECT_EQ(GbkBytesToText(GetParam().bytes), GetParam().text) << GetParam().what;
    EXPECT_EQ(TextToGbkBytes(GetParam().text), GetParam().bytes) << GetParam().what;
}

// In the last form 0x30 cannot follow 0x81, so only 0x81 becomes a placeholder and 0x30 stays the
// digit 0. The cases are named by index because the descriptions contain blanks, which test names
// may not have.
INSTANTIATE_TEST_SUITE_P(Forms, GbkTextKnownForms,
                         ::testing::Values(TextCase{"ascii", "JB", "JB"},
                                           TextCase{"two-byte characters", "\xD6\xD0\xCE\xC4",
                                                    "中文"},
                                           TextCase{"line break", "a\r\nb", "a\r\nb"},
                                           TextCase{"byte that starts nothing", "\xFF", "\uF7FF"},
                                           TextCase{"lead byte without trail", "A\x81", "A\uF781"},
                                           TextCase{"lead byte with a bad trail", "\x81\x30",
                                                    "\uF781"
                                                    "0"}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(GbkText, CharactersGbkCannotHoldBecomeQuestionMarks) {
    // The emoji takes four bytes in UTF-8 but gives one question mark, while each of the two
    // invalid bytes below gives its own.
    EXPECT_EQ(TextToGbkBytes("a\U0001F600b"), "a?b");
    EXPECT_EQ(TextToGbkBytes("\xFF\xFE"), "??");  // not UTF-8 at all
}

TEST(GbkText, LengthCountsGbkBytes) {
    EXPECT_EQ(GbkByteLength(""), 0u);
    EXPECT_EQ(GbkByteLength("ab"), 2u);
    // The Chinese character takes two bytes and the letter one. The placeholder below takes three
    // bytes in UTF-8 but counts as the single byte it stands for.
    EXPECT_EQ(GbkByteLength("中a"), 3u);
    EXPECT_EQ(GbkByteLength("\uF7C4"), 1u);
}

}  // namespace
