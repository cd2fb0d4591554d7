// The profile format: what a good profile yields, how each bad line is
// reported, and what the shipped default profile holds.
#include "devsim/profile.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "devsim/reply_builder.h"
#include "protocol/commands.h"

namespace {

using devsim::DeviceParam;
using devsim::ParseProfile;
using devsim::ProfileLoad;

// Tabs, spaces, a CRLF line end, mixed-case hex and hex cut into groups must all parse alike. The
// groups 56 31 2e 30 join into the four bytes V1.0, and a lone - stands for an empty value that
// still keeps its flags and max-length.
TEST(ProfileTest, ReadsFieldsCommentsBlankLinesAndGroupedHex) {
    ProfileLoad load = ParseProfile(
        "# a comment\n"
        "\n"
        "baud   3 4   0001C200   # trailing comment\n"
        "\tname\t1\t16\t56 31 2e 30\r\n"
        "empty  0 8 -\n",
        "p");
    EXPECT_TRUE(load.errors.empty());
    ASSERT_EQ(load.params.size(), 3u);
    EXPECT_EQ(load.params[0].name, "baud");
    EXPECT_EQ(load.params[0].flags, 3);
    EXPECT_EQ(load.params[0].maxLength, 4);
    // The explicit length 4 is needed because the value starts with a zero byte; from the bare
    // literal the expected string would be empty.
    EXPECT_EQ(load.params[0].value, std::string("\x00\x01\xc2\x00", 4));
    EXPECT_EQ(load.params[1].name, "name");
    EXPECT_EQ(load.params[1].value, "V1.0");
    EXPECT_EQ(load.params[2].value, "");
    EXPECT_EQ(load.params[2].flags, 0);
}

// One profile line that must be rejected. The what field ends up in the test's name, so it has to
// be unique and made of letters and digits.
struct BadLine {
    const char* what;
    const char* line;
    const char* reason;  // a part of the message
};

class BadProfileLineTest : public ::testing::TestWithParam<BadLine> {};

TEST_P(BadProfileLineTest, IsReportedWithFileAndLineAndLeftOut) {
    std::string text = std::string("good 3 2 0102\n# comment\n") + GetParam().line + "\n";
    ProfileLoad load = ParseProfile(text, "dev.profile");
    ASSERT_EQ(load.errors.size(), 1u);
    EXPECT_EQ(load.errors[0].rfind("dev.profile:3: ", 0), 0u) << load.errors[0];
    EXPECT_NE(load.errors[0].find(GetParam().reason), std::string::npos) << load.errors[0];
    ASSERT_EQ(load.params.size(), 1u);
    EXPECT_EQ(load.params[0].name, "good");
}

// Several cases sit one step past a limit: 4097 against the 4096 that other tests accept, a
// 40-character name against 39, and the two bytes 0708 against a max-length of 1.
INSTANTIATE_TEST_SUITE_P(
    Lines, BadProfileLineTest,
    ::testing::Values(
        BadLine{"MissingValue", "addr 3 1", "expected: name flags"},
        BadLine{"OnlyName", "addr", "expected: name flags"},
        BadLine{"FlagsNotNumber", "addr x 1 07", "flags must be"},
        BadLine{"NegativeFlags", "addr -1 1 07", "flags must be"},
        BadLine{"LengthNotNumber", "addr 3 one 07", "max-length must be"},
        BadLine{"LengthTooBig", "addr 3 4097 07", "max-length must be"},
        BadLine{"OddHex", "addr 3 2 070", "value must be"},
        BadLine{"NotHex", "addr 3 2 0g", "value must be"},
        BadLine{"ValueTooLong", "addr 3 1 0708", "more than its max-length"},
        BadLine{"Ampersand", "a&b 3 1 07", "'&' or '+'"},
        BadLine{"Plus", "a+b 3 1 07", "'&' or '+'"},
        BadLine{"LongName", "abcdefghijabcdefghijabcdefghijabcdefghij 3 1 07", "longer than 39"},
        BadLine{"Duplicate", "good 3 2 0304", "duplicate name good (first on line 1)"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(ProfileTest, EveryBadLineIsListedNotJustTheFirst) {
    ProfileLoad load = ParseProfile("a 3 1 07\nb x 1 07\nc 3 1 0\nd 3 1 07\n", "p");
    ASSERT_EQ(load.errors.size(), 2u);
    EXPECT_EQ(load.errors[0].rfind("p:2: ", 0), 0u);
    EXPECT_EQ(load.errors[1].rfind("p:3: ", 0), 0u);
    EXPECT_EQ(load.params.size(), 2u);
}

TEST(ProfileTest, ProfileWithoutParametersIsAnError) {
    ProfileLoad load = ParseProfile("# nothing here\n\n", "p");
    ASSERT_EQ(load.errors.size(), 1u);
    EXPECT_EQ(load.errors[0], "p: no parameters");
}

TEST(ProfileTest, MissingFileIsOneError) {
    ProfileLoad load = devsim::LoadProfileFile("/nonexistent/dir/x.profile");
    ASSERT_EQ(load.errors.size(), 1u);
    EXPECT_NE(load.errors[0].find("/nonexistent/dir/x.profile: cannot read"), std::string::npos);
}

// The host reads a listed name back whole, "_" included.
TEST(ProfileTest, NamesHoldingUnderscoresNeedNoWarning) {
    ProfileLoad load = ParseProfile("device_name 3 8 41\n", "p");
    EXPECT_TRUE(load.errors.empty());
    EXPECT_TRUE(load.warnings.empty());
}

TEST(ProfileTest, WarnsWhenValuesCouldOutgrowTheHostBuffer) {
    // Each value is 3000 bytes, written as 6000 hex digits, and stays under its own max-length, so
    // neither line is an error. The reply would be a 20-byte prefix plus, for each entry, 8 bytes
    // like &a_3000_ and the value: 20 + 2 * 3008 = 6036.
    std::string now = "a 3 4096 " + std::string(2 * 3000, '1') + "\nb 3 4096 " +
                      std::string(2 * 3000, '2') + "\n";
    ProfileLoad big = ParseProfile(now, "p");
    ASSERT_EQ(big.warnings.size(), 1u);
    EXPECT_NE(big.warnings[0].find("the values reply would take 6036 bytes"), std::string::npos)
        << big.warnings[0];

    // The present values are one byte each and fit, but at full length parameter a alone would
    // need 20 + 8 + 4096 = 4124 bytes.
    ProfileLoad later = ParseProfile("a 3 4096 01\nb 3 100 01\n", "p");
    ASSERT_EQ(later.warnings.size(), 1u);
    EXPECT_NE(later.warnings[0].find("with every value at its max-length"), std::string::npos)
        << later.warnings[0];

    // Both at max-length come to 20 + 2 * (8 + 2000) = 4036 bytes, which still fits.
    EXPECT_TRUE(ParseProfile("a 3 2000 01\nb 3 2000 01\n", "p").warnings.empty());
}

TEST(ProfileTest, WarnsAboutMoreParametersThanTheHostKeeps) {
    std::string text;
    // One more than the 50 that the default profile test allows. The one-byte values keep the
    // reply near 400 bytes, so no size warning joins in and the count of one holds.
    for (int i = 0; i < 51; ++i) text += "p" + std::to_string(i) + " 3 1 00\n";
    ProfileLoad load = ParseProfile(text, "p");
    ASSERT_EQ(load.warnings.size(), 1u);
    EXPECT_NE(load.warnings[0].find("51 parameters"), std::string::npos);
}

// The shipped profile shows every case a test or demo needs.
class DefaultProfileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A failed ASSERT here makes googletest skip the test body, so the tests can rely on a
        // loaded profile. The streamed errors[0] is evaluated on failure alone, when the list has
        // an entry.
        load = devsim::LoadProfileFile(VARNEL_DEVSIM_DEFAULT_PROFILE);
        ASSERT_TRUE(load.errors.empty()) << load.errors[0];
    }
    // Returns null for an unknown name, hence the ASSERT_NE before each dereference. The pointer
    // refers into load.params and holds as long as that list is not changed.
    const DeviceParam* Find(const std::string& name) const {
        for (const DeviceParam& param : load.params) {
            if (param.name == name) return &param;
        }
        return nullptr;
    }
    ProfileLoad load;
};

TEST_F(DefaultProfileTest, LoadsWithoutWarningsAndFitsTheHostTable) {
    EXPECT_TRUE(load.warnings.empty()) << load.warnings[0];
    EXPECT_GE(load.params.size(), 10u);
    EXPECT_LE(load.params.size(), 50u);
    EXPECT_LE(devsim::UncutValuesReplySize(load.params, true),
              static_cast<size_t>(varnel::kMaxReplyText));
}

TEST_F(DefaultProfileTest, HasSettableReadOnlyAndHiddenParameters) {
    auto hasFlags = [&](int flags) {
        return std::any_of(load.params.begin(), load.params.end(),
                           [flags](const DeviceParam& p) { return p.flags == flags; });
    };
    EXPECT_TRUE(hasFlags(3));
    EXPECT_TRUE(hasFlags(1));
    EXPECT_TRUE(hasFlags(0));
}

TEST_F(DefaultProfileTest, HasAValueWithZeroAndAmpersandBytesAndALongValue) {
    // One value must hold both bytes. An & also starts each entry of the values reply, so such a
    // value shows whether a reader goes by the length field.
    EXPECT_TRUE(std::any_of(load.params.begin(), load.params.end(), [](const DeviceParam& p) {
        return p.value.find('\0') != std::string::npos && p.value.find('&') != std::string::npos;
    }));
    EXPECT_TRUE(std::any_of(load.params.begin(), load.params.end(),
                            [](const DeviceParam& p) { return p.value.size() >= 64; }));
}

TEST_F(DefaultProfileTest, HasRealisticTextValues) {
    ASSERT_NE(Find("baud"), nullptr);
    // As a big-endian number the bytes are 0x0001c200, which is 115200.
    EXPECT_EQ(Find("baud")->value, std::string("\x00\x01\xc2\x00", 4));
    ASSERT_NE(Find("devname"), nullptr);
    EXPECT_EQ(Find("devname")->value, "Varnel-RTU-01");
    // The expected text below is split after \xab because a hex escape takes in every hex digit
    // that follows; joined up, the 110 of 110kV would become part of the escape.
    ASSERT_NE(Find("location"), nullptr);
    // "上海浦东110kV站" in GBK.
    EXPECT_EQ(Find("location")->value,
              "\xc9\xcf\xba\xa3\xc6\xd6\xb6\xab"
              "110kV\xd5\xbe");
}

}  // namespace
