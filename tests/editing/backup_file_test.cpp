/*
 * Writes parameter tables as backup files and checks their names, content, permissions and
 * failures, then checks how the backup directory is chosen from the environment. The file tests
 * share a fixture that names a directory not yet made and fixes the time zone, so a fixed time
 * gives a known file name. Each write hands back a path or an error text, and the tests compare
 * these with what is on disk. One test passes a backup to the parameter file import, which ties
 * the two formats together.
 */
#include "editing/backup_file.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "editing/param_file.h"
#include "tests/editing/temp_dir.h"
#include "tests/os/scoped_env.h"

namespace {

// 2026-12-14 16:20:05 UTC
constexpr std::time_t kNoon = 1797265205;

// The entries differ in flags (3, 1 and 2), and the last has an empty value, so one table covers
// several cases. The other slots have no name and must not reach the file.
ParamTable BackupSampleTable() {
    ParamTable table;
    table[0] = ParamItem{.name = "addr", .value = "0a", .flags = 3, .maxLength = 1};
    table[1] = ParamItem{.name = "fwver", .value = "312e30", .flags = 1, .maxLength = 8};
    table[2] = ParamItem{.name = "devname", .value = "", .flags = 2, .maxLength = 16};
    // As a values reply leaves them: the device sent each of these.
    for (ParamItem& item : table) item.valueReceived = !item.name.empty();
    return table;
}

// The mask keeps the set-id and sticky bits too, so a comparison with 0700 also fails if one of
// those is set. When stat fails the zeroed struct gives 0, which matches no expected mode.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

class BackupFile : public TempDirTest {
  protected:
    // The expected names contain 162005, the UTC reading of kNoon. In another zone the same time
    // could give another name.
    ScopedTimeZone utc{"UTC"};
    std::string backups = PathOf("state/varnel/backups");
};

TEST_F(BackupFile, WritesTheTableInTheParameterFileFormatUnderPortAndTime) {
    std::string path, error;
    ASSERT_TRUE(WriteBackupFileIn(backups, 3, BackupSampleTable(), kNoon, path, error)) << error;
    EXPECT_EQ(path, backups + "/COM3-20261214-162005.ini");
    // The empty value still gets its line, and fwver is written although its flags differ from
    // those of addr.
    EXPECT_EQ(ReadFile(path), "[PARAM]\r\naddr=0a\r\nfwver=312e30\r\ndevname=\r\n");
}

TEST_F(BackupFile, MakesMissingDirectoriesAndTheFilePrivate) {
    std::string path, error;
    ASSERT_TRUE(WriteBackupFileIn(backups, 3, BackupSampleTable(), kNoon, path, error)) << error;
    EXPECT_EQ(ModeOf(backups), 0700u);
    // The parent directory had to be made as well, and it must be as private as the last one.
    EXPECT_EQ(ModeOf(PathOf("state/varnel")), 0700u);
    EXPECT_EQ(ModeOf(path), 0600u);
}

TEST_F(BackupFile, ASecondBackupInTheSameSecondGetsASuffixAndNeverOverwrites) {
    std::string first, second, third, error;
    ASSERT_TRUE(WriteBackupFileIn(backups, 7, BackupSampleTable(), kNoon, first, error));
    // The changed value tells the files apart: the first must still hold 0a after the later
    // writes, while the second holds 0b.
    ParamTable changed = BackupSampleTable();
    changed[0].value = "0b";
    ASSERT_TRUE(WriteBackupFileIn(backups, 7, changed, kNoon, second, error));
    ASSERT_TRUE(WriteBackupFileIn(backups, 7, changed, kNoon, third, error));
    EXPECT_EQ(second, backups + "/COM7-20261214-162005-1.ini");
    EXPECT_EQ(third, backups + "/COM7-20261214-162005-2.ini");
    EXPECT_NE(ReadFile(first).find("addr=0a"), std::string::npos);
    EXPECT_NE(ReadFile(second).find("addr=0b"), std::string::npos);
}

TEST_F(BackupFile, ADirectoryThatCannotBeMadeFailsWithThePathAndNoFileIsLeft) {
    // A plain file takes the place of the first directory to be made, so nothing below it can be
    // created. The error must name that place, and the path stays empty so that it cannot be taken
    // for a written backup.
    WriteFile(PathOf("state"), "a file where a directory should be");
    std::string path, error;
    EXPECT_FALSE(WriteBackupFileIn(backups, 3, BackupSampleTable(), kNoon, path, error));
    EXPECT_NE(error.find(PathOf("state")), std::string::npos) << error;
    EXPECT_TRUE(path.empty());
}

TEST_F(BackupFile, AFileThatCannotBeWrittenIsRemovedAgain) {
    std::string path, error;
    {
        // Four bytes are fewer than the section header needs, so the write fails after the file
        // has been created. The inner block ends the limit before the checks run.
        FileSizeLimit limit(4);
        EXPECT_FALSE(WriteBackupFileIn(backups, 3, BackupSampleTable(), kNoon, path, error));
    }
    EXPECT_NE(error.find("COM3-20261214-162005.ini"), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::is_empty(backups));
}

TEST_F(BackupFile, ImportingABackupGivesBackTheValuesOfTheSettableParameters) {
    std::string path, error;
    ASSERT_TRUE(WriteBackupFileIn(backups, 3, BackupSampleTable(), kNoon, path, error));
    ParamTable device = BackupSampleTable();
    // Only this value differs from the backup, so the import has to bring back 0a and mark it
    // pending.
    device[0].value = "ff";
    EXPECT_TRUE(ReadParamFile(device, path).empty());
    EXPECT_EQ(device[0].value, "0a");
    EXPECT_EQ(device[0].pending, 1);
    EXPECT_EQ(device[2].pending, 0);  // empty in the backup: left alone
}

// A null expected value stands for the home in the password database, which differs by machine and
// is looked up in the test.
struct DirectoryCase {
    const char* stateHome;
    const char* home;
    const char* expected;
};

class BackupDirectoryFromEnvironment : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(BackupDirectoryFromEnvironment, FollowsTheStateHomeRules) {
    ScopedEnv stateHome("XDG_STATE_HOME", GetParam().stateHome);
    ScopedEnv home("HOME", GetParam().home);
    // No expectation: the password database's home for this user, as for a
    // service started without HOME.
    std::string expected = GetParam().expected != nullptr ? GetParam().expected : "";
    if (GetParam().expected == nullptr) {
        const passwd* entry = getpwuid(getuid());
        // getpwuid returns null for a user without an entry, so this fatal check must come before
        // the entry is used.
        ASSERT_TRUE(entry != nullptr && entry->pw_dir != nullptr);
        expected = std::string(entry->pw_dir) + "/.local/state/varnel/backups";
    }
    EXPECT_EQ(BackupDirectory(), expected);
}

// Only an absolute state home is taken: /s gives /s/varnel/backups, while a null, empty or
// relative one falls back to .local/state under the home. The last two cases have no usable HOME
// either.
INSTANTIATE_TEST_SUITE_P(
    Cases, BackupDirectoryFromEnvironment,
    ::testing::Values(DirectoryCase{"/s", "/h", "/s/varnel/backups"},
                      DirectoryCase{nullptr, "/h", "/h/.local/state/varnel/backups"},
                      DirectoryCase{"", "/h", "/h/.local/state/varnel/backups"},
                      DirectoryCase{"relative", "/h", "/h/.local/state/varnel/backups"},
                      DirectoryCase{nullptr, nullptr, nullptr},
                      DirectoryCase{nullptr, "", nullptr}));

// Neither a state home nor any home at all (not even in the password
// database) leaves no directory to write to.
TEST(BackupFileWithoutHome, FailsWithAReason) {
    // The table and time are the same as in the tests that succeed, so the empty directory is the
    // only cause of the failure.
    std::string path, error;
    EXPECT_FALSE(WriteBackupFileIn("", 3, BackupSampleTable(), kNoon, path, error));
    EXPECT_EQ(error, "no backup directory: neither XDG_STATE_HOME nor HOME is set");
}

}  // namespace
