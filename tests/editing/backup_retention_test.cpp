/*
 * Checks the rule that decides which backups go, apart from any files. BackupsToRemove gets a
 * port's entries from oldest to newest, the current time and the two bounds, and returns the
 * positions of those to remove. The remaining tests cover where the bounds come from:
 * ParseBackupRetention reads them from text, and BackupRetentionFromEnvironment takes that text
 * from a variable or falls back on the defaults.
 */
#include "editing/backup_retention.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/os/scoped_env.h"

namespace {

constexpr std::time_t kDay = 24 * 60 * 60;
constexpr std::time_t kNow = 1797265205;

struct RuleCase {
    const char* name;
    std::vector<std::time_t> ages;  // days before now, oldest first; the last is the new one
    BackupRetention retention;
    // Positions in ages, counted from 0 at the oldest, not the ages themselves.
    std::vector<size_t> removed;
};

class BackupRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(BackupRule, RemovesWhatTheRuleLetsGoAndNeverTheNewest) {
    std::vector<BackupEntry> entries;
    for (std::time_t age : GetParam().ages) {
        // The age in the name keeps names distinct within a case. This matters because the rule
        // also spares an older entry that shares the newest one's name.
        entries.push_back(BackupEntry{kNow - age * kDay, "COM3-" + std::to_string(age) + ".ini"});
    }
    EXPECT_EQ(BackupsToRemove(entries, kNow, GetParam().retention), GetParam().removed);
}

// In EitherBoundRemoves the three newest are 10, 5 and 0 days old, so 20 goes by the count alone,
// while 400 is past both bounds. A bound of 0 is switched off, as NoBounds shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, BackupRule,
    ::testing::Values(RuleCase{"NewestThreeOfFive", {40, 30, 20, 10, 0}, {3, 0}, {0, 1}},
                      RuleCase{"FewerThanTheCount", {40, 30, 0}, {3, 0}, {}},
                      RuleCase{"OlderThanTheAge", {400, 366, 364, 0}, {0, 365}, {0, 1}},
                      RuleCase{"EitherBoundRemoves", {400, 20, 10, 5, 0}, {3, 365}, {0, 1}},
                      RuleCase{"OnlyTheNewestKept", {3, 2, 1, 0}, {1, 0}, {0, 1, 2}},
                      // The backup just written stays even when the clock makes it old.
                      RuleCase{"TheNewestThoughOld", {900, 800}, {1, 1}, {0}},
                      RuleCase{"NoBounds", {9000, 800, 0}, {0, 0}, {}},
                      RuleCase{"AloneAlwaysStays", {900}, {1, 1}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A file name listed twice is the file just written: it never goes.
TEST(BackupRuleNames, AnOlderEntryWithTheNewName) {
    // A count of 1 would let both older entries go, but the first names the same file as the new
    // one, so position 1 alone is returned.
    std::vector<BackupEntry> entries{
        {kNow - 10, "COM3-a.ini"}, {kNow - 5, "COM3-b.ini"}, {kNow, "COM3-a.ini"}};
    EXPECT_EQ(BackupsToRemove(entries, kNow, {1, 0}), std::vector<size_t>{1});
}

struct ParseCase {
    const char* text;
    bool valid;
    BackupRetention expected;
};

class BackupRuleText : public ::testing::TestWithParam<ParseCase> {};

TEST_P(BackupRuleText, ParsesCountAndDays) {
    // Starts from a value that no valid case expects, so a refused text can be seen to leave the
    // caller's bounds untouched.
    BackupRetention retention{7, 7};
    EXPECT_EQ(ParseBackupRetention(GetParam().text, retention), GetParam().valid);
    const BackupRetention expected = GetParam().valid ? GetParam().expected : BackupRetention{7, 7};
    EXPECT_EQ(retention, expected);
}

// A count alone brings 365 days with it, even when the count is 0. Text that is only partly a
// number, such as "5x" or "5,", is refused whole.
INSTANTIATE_TEST_SUITE_P(Cases, BackupRuleText,
                         ::testing::Values(ParseCase{"20", true, {20, 365}},
                                           ParseCase{"20,30", true, {20, 30}},
                                           ParseCase{"0,0", true, {0, 0}},
                                           ParseCase{"0", true, {0, 365}}, ParseCase{"", false, {}},
                                           ParseCase{",5", false, {}}, ParseCase{"5,", false, {}},
                                           ParseCase{"-1", false, {}}, ParseCase{"5x", false, {}},
                                           ParseCase{"1000001", false, {}},
                                           ParseCase{"3,4,5", false, {}}));

TEST(BackupRuleEnvironment, TakesTheVariableAndFallsBackOnTheDefaults) {
    {
        ScopedEnv keep(kKeepBackupsEnvironment, "12,3");
        EXPECT_EQ(BackupRetentionFromEnvironment(), (BackupRetention{12, 3}));
    }
    {
        // Text that does not parse is no error here: it gives the same bounds as a variable that
        // is not set.
        ScopedEnv keep(kKeepBackupsEnvironment, "many");
        EXPECT_EQ(BackupRetentionFromEnvironment(), BackupRetention{});
    }
    ScopedEnv keep(kKeepBackupsEnvironment, nullptr);
    EXPECT_EQ(BackupRetentionFromEnvironment(), BackupRetention{});
}

}  // namespace
