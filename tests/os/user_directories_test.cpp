/*
 * Checks how the home, configuration and state directories are worked out from the environment.
 * Each test sets HOME, and the XDG variable where one applies, before it calls the function under
 * test, then compares the result with a literal path or with one built from the password entry.
 */
#include "os/user_directories.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <string>

#include "tests/os/scoped_env.h"

namespace {

// This user's home as the password database has it.
std::string PasswdHome() {
    // The entry may live in storage that a later lookup overwrites, so the path is copied into a
    // string at once. No entry or no directory gives an empty string.
    const passwd* entry = getpwuid(getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : std::string();
}

struct HomeCase {
    const char* home;  // nullptr: unset
    bool fromPasswd;   // the expected home is the password entry's
    const char* expected;
};

class HomeResolution : public ::testing::TestWithParam<HomeCase> {};

TEST_P(HomeResolution, UsesHomeElseThePasswordEntry) {
    ScopedEnv home("HOME", GetParam().home);
    // The password entry is looked up by user id, so the changed HOME does not affect it. Only the
    // chosen branch runs, which keeps the null expected text of those cases from becoming a
    // string.
    const std::string expected = GetParam().fromPasswd ? PasswdHome() : GetParam().expected;
    // An account without a home directory stops here, as there is nothing to compare with.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(HomeDirectory(), expected);
}

// Trailing slashes go, so "/home/ann//" gives "/home/ann", but the root keeps its only one. An
// empty HOME counts as unset.
INSTANTIATE_TEST_SUITE_P(Cases, HomeResolution,
                         ::testing::Values(HomeCase{"/home/ann", false, "/home/ann"},
                                           HomeCase{"/home/ann/", false, "/home/ann"},
                                           HomeCase{"/home/ann//", false, "/home/ann"},
                                           HomeCase{"/", false, "/"},
                                           HomeCase{nullptr, true, nullptr},
                                           HomeCase{"", true, nullptr}));

struct BaseCase {
    const char* variable;  // nullptr: unset
    const char* home;      // nullptr: unset (the password entry stands in)
    const char* expected;  // nullptr: the password entry's home + the default
};

class ConfigHomeResolution : public ::testing::TestWithParam<BaseCase> {};

TEST_P(ConfigHomeResolution, FollowsTheBaseDirectoryRules) {
    ScopedEnv config("XDG_CONFIG_HOME", GetParam().variable);
    ScopedEnv home("HOME", GetParam().home);
    const std::string expected =
        GetParam().expected != nullptr ? GetParam().expected : PasswdHome() + "/.config";
    EXPECT_EQ(ConfigHome(), expected);
}

// With "/" as home the result is "/.config", with no doubled slash. The last case falls back
// twice: the relative variable is ignored, then the unset HOME gives way to the password entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigHomeResolution,
    ::testing::Values(BaseCase{"/cfg", "/home/ann", "/cfg"}, BaseCase{"/cfg/", "/home/ann", "/cfg"},
                      BaseCase{nullptr, "/home/ann", "/home/ann/.config"},
                      BaseCase{"", "/home/ann", "/home/ann/.config"},
                      // Relative paths are invalid and ignored.
                      BaseCase{"relative/cfg", "/home/ann", "/home/ann/.config"},
                      BaseCase{"./cfg", "/home/ann", "/home/ann/.config"},
                      BaseCase{"~/cfg", "/home/ann", "/home/ann/.config"},
                      BaseCase{nullptr, "/", "/.config"}, BaseCase{"relative", nullptr, nullptr}));

class StateHomeResolution : public ::testing::TestWithParam<BaseCase> {};

TEST_P(StateHomeResolution, FollowsTheBaseDirectoryRules) {
    ScopedEnv state("XDG_STATE_HOME", GetParam().variable);
    ScopedEnv home("HOME", GetParam().home);
    const std::string expected =
        GetParam().expected != nullptr ? GetParam().expected : PasswdHome() + "/.local/state";
    EXPECT_EQ(StateHome(), expected);
}

// The last two cases expect the same path, the password entry's home plus "/.local/state", for an
// unset and for an empty HOME.
INSTANTIATE_TEST_SUITE_P(
    Cases, StateHomeResolution,
    ::testing::Values(BaseCase{"/st", "/home/ann", "/st"},
                      BaseCase{nullptr, "/home/ann", "/home/ann/.local/state"},
                      BaseCase{"", "/home/ann", "/home/ann/.local/state"},
                      BaseCase{"relative", "/home/ann", "/home/ann/.local/state"},
                      BaseCase{nullptr, nullptr, nullptr}, BaseCase{nullptr, "", nullptr}));

}  // namespace
