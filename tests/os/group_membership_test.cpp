// Standing in a group from staged group and user databases: held by the
// process, listed only (a new login needed), or neither.
#include "os/group_membership.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

// Each test gets a fresh directory with its own group and passwd files and hands their paths to
// StandingInGroup with a set of process ids, so the answers do not hang on the accounts of the
// host. One test makes up the ids, the other takes those of the running process and adds a
// matching group.
class GroupMembership : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array.
        char pattern[] = "/tmp/varnel-groups.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        groupFile = dir + "/group";
        passwdFile = dir + "/passwd";
        // dialout, group 20, lists anna and bert; carl belongs to it only through the primary
        // group in his passwd line, and dora not at all.
        std::ofstream(groupFile) << "root:x:0:\ndialout:x:20:anna,bert\nplugdev:x:46:\n"
                                    "carl:x:1003:\n";
        std::ofstream(passwdFile) << "anna:x:1001:1001::/home/anna:/bin/sh\n"
                                     "bert:x:1002:1002::/home/bert:/bin/sh\n"
                                     "carl:x:1003:20::/home/carl:/bin/sh\n"
                                     "dora:x:1004:1004::/home/dora:/bin/sh\n";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string dir, groupFile, passwdFile;
};

TEST_F(GroupMembership, TellsHeldListedOnlyAndNotListedApart) {
    struct Case {
        const char* what;
        ProcessGroups self;
        GroupStanding standing;
    };
    // The ids are user, group, then supplementary groups. User 1002 is bert, who holds 1002 and 46
    // but not 20, yet dialout names him: ListedOnly. User 1004 with group 20 is Held although
    // neither file puts dora in dialout.
    const Case cases[] = {
        {"a supplementary group", {1001, 1001, {46, 20}}, GroupStanding::Held},
        {"the effective group", {1004, 20, {}}, GroupStanding::Held},
        {"a member since this login began", {1002, 1002, {46}}, GroupStanding::ListedOnly},
        {"the primary group in the user database", {1003, 1003, {}}, GroupStanding::ListedOnly},
        {"not a member", {1004, 1004, {46}}, GroupStanding::NotListed},
        {"a user the database lacks", {4242, 4242, {}}, GroupStanding::NotListed},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        EXPECT_EQ(StandingInGroup("dialout", each.self, groupFile, passwdFile), each.standing);
    }
    EXPECT_EQ(StandingInGroup("uucp", {1001, 1001, {20}}, groupFile, passwdFile),
              GroupStanding::NoSuchGroup);
}

TEST_F(GroupMembership, TheRunningProcessHoldsItsOwnGroup) {
    const ProcessGroups self = OwnProcessGroups();
    EXPECT_EQ(self.uid, getuid());
    EXPECT_EQ(self.gid, getegid());
    // The temporary stream closes at the end of this statement, so the line is in the file before
    // the lookup reads it.
    std::ofstream(groupFile, std::ios::app) << "mine:x:" << getegid() << ":\n";
    EXPECT_EQ(StandingInGroup("mine", self, groupFile, passwdFile), GroupStanding::Held);
}

}  // namespace
