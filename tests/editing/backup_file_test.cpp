/*
 * Checks writing a parameter table to a backup file, from choosing the directory to removing older
 * backups. Most tests pass WriteBackupFileIn a directory below the test's temporary one and a
 * fixed time, so that file names can be compared exactly. They then look at what is left on disk:
 * contents, modes, the port's index and the names that remain. Others read a backup back through
 * ReadParamFile, make a write fail, or use inotify to show that the directory is not listed.
 * BackupDirectory is tested apart, through the environment variables it depends on.
 */
#include "editing/backup_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "editing/file_io.h"
#include "editing/param_file.h"
#include "tests/editing/temp_dir.h"
#include "tests/os/scoped_env.h"

namespace {

// 2026-12-14 16:20:05 UTC
constexpr std::time_t kNoon = 1797265205;

ParamTable BackupSampleTable() {
    ParamTable table;
    table[0] = ParamItem{.name = "addr", .value = "0a", .flags = 3, .maxLength = 1};
    table[1] = ParamItem{.name = "fwver", .value = "312e30", .flags = 1, .maxLength = 8};
    // An empty value still has a name, so it is written as "devname=" and can show how an import
    // treats it.
    table[2] = ParamItem{.name = "devname", .value = "", .flags = 2, .maxLength = 16};
    // As a values reply leaves them: the device sent each of these.
    for (ParamItem& item : table) item.valueReceived = !item.name.empty();
    return table;
}

// The mask drops the file type and keeps the permission, set-id and sticky bits. If stat fails,
// the zeroed struct gives 0, which matches none of the expected modes.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

class BackupFile : public TempDirTest {
  protected:
    // Pins the time zone, so that kNoon gives 20261214-162005 in the file names wherever the test
    // runs.
    ScopedTimeZone utc{"UTC"};
    std::string backups = PathOf("state/varnel/backups");
};

TEST_F(BackupFile, WritesTheTableInTheParameterFileFormatUnderPortAndTime) {
    std::string path, error;
    ASSERT_TRUE(WriteBackupFileIn(backups, 3, BackupSampleTable(), kNoon, path, error)) << error;
    EXPECT_EQ(path, backups + "/COM3-20261214-162005.ini");
    // The stored hex text goes into the file as it is, each line ending in CR LF. Table entries
    // without a name add no line.
    EXPECT_EQ(ReadFile(path), "[PARAM]\r\naddr=0a\r\nfwver=312e30\r\ndevname=\r\n");
}

TEST_F(BackupFile, MakesMissingDirectoriesAndTheFilePrivate) {
    std::string path, error;
    ASSERT_TRUE(WriteBackupFileIn(backups, 3, BackupSampleTable(), kNoon, path, error)) << error;
    EXPECT_EQ(ModeOf(backups), 0700u);
    // The parent made on the way is as private as the backup directory itself.
    EXPECT_EQ(ModeOf(PathOf("state/varnel")), 0700u);
    EXPECT_EQ(ModeOf(path), 0600u);
}

TEST_F(BackupFile, ASecondBackupInTheSameSecondGetsASuffixAndNeverOverwrites) {
    std::string first, second, third, error;
    ASSERT_TRUE(WriteBackupFileIn(backups, 7, BackupSampleTable(), kNoon, first, error));
    ParamTable changed = BackupSampleTable();
    // A different value tells the files apart: the first must still hold 0a after the later
    // writes, and the second 0b.
    changed[0].value = "0b";
    ASSERT_TRUE(WriteBackupFileIn(backups, 7, changed, kNoon, second, error));
    ASSERT_TRUE(WriteBackupFileIn(backups, 7, changed, kNoon, third, error));
    EXPECT_EQ(second, backups + "/COM7-20261214-162005-1.ini");
    EXPECT_EQ(third, backups + "/COM7-20261214-162005-2.ini");
    EXPECT_NE(ReadFile(first).find("addr=0a"), std::string::npos);
    EXPECT_NE(ReadFile(second).find("addr=0b"), std::string::npos);
}

TEST_F(BackupFile, ADirectoryThatCannotBeMadeFailsWithThePathAndNoFileIsLeft) {
    // A regular file at a parent's place makes creating the directories below it fail, for root as
    // well, which a permission bit would not.
    WriteFile(PathOf("state"), "a file where a directory should be");
    std::string path, error;
    EXPECT_FALSE(WriteBackupFileIn(backups, 3, BackupSampleTable(), kNoon, path, error));
    EXPECT_NE(error.find(PathOf("state")), std::string::npos) << error;
    EXPECT_TRUE(path.empty());
}

TEST_F(BackupFile, AFileThatCannotBeWrittenIsRemovedAgain) {
    std::string path, error;
    {
        // The first line alone, "[PARAM]" with CR LF, takes 9 bytes, so a limit of 4 stops the
        // write partway. The inner block ends the limit before the results are checked.
        FileSizeLimit limit(4);
        EXPECT_FALSE(WriteBackupFileIn(backups, 3, BackupSampleTable(), kNoon, path, error));
    }
    EXPECT_NE(error.find("COM3-20261214-162005.ini"), std::string::npos) << error;
    // Nothing but the empty directory of temporary files.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(backups)) {
        names.push_back(entry.path().filename().string());
    }
    // An index file would show up here too, so a failed backup leaves no entry for itself either.
    EXPECT_EQ(names, std::vector<std::string>{".partial"});
    EXPECT_TRUE(std::filesystem::is_empty(backups + "/.partial"));
}

TEST_F(BackupFile, ImportingABackupGivesBackTheValuesOfTheSettableParameters) {
    std::string path, error;
    ASSERT_TRUE(WriteBackupFileIn(backups, 3, BackupSampleTable(), kNoon, path, error));
    ParamTable device = BackupSampleTable();
    // Differs from the backup's 0a, so the import has a change to make and marks it pending.
    device[0].value = "ff";
    EXPECT_TRUE(ReadParamFile(device, path).empty());
    EXPECT_EQ(device[0].value, "0a");
    EXPECT_EQ(device[0].pending, 1);
    EXPECT_EQ(device[2].pending, 0);  // empty in the backup: left alone
}

// The backup files in `directory` (its hidden entries left out), sorted.
std::vector<std::string> BackupNames(const std::string& directory) {
    // A directory iterator gives entries in no set order, hence the sort. Skipping names with a
    // leading dot leaves out the port indexes and .partial, but a stray temporary beside the
    // backups is still returned.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        std::string name = entry.path().filename().string();
        if (name.front() != '.') names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(BackupFile, KeepsTheNewestOfEachPortAndRemovesTheOlderOnes) {
    std::string path, error;
    // A count of 3 with 0 for no age limit: the writes at seconds 05 to 09 leave 07, 08 and 09.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(WriteBackupFileIn(backups, 3, BackupSampleTable(), kNoon + i, path, error,
                                      BackupRetention{3, 0}))
            << error;
        // The backup just written is there after every write.
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
    }
    // The count is kept for each port, so a COM4 backup pushes out none of the three of COM3.
    ASSERT_TRUE(WriteBackupFileIn(backups, 4, BackupSampleTable(), kNoon, path, error,
                                  BackupRetention{3, 0}));
    EXPECT_EQ(BackupNames(backups),
              (std::vector<std::string>{"COM3-20261214-162007.ini", "COM3-20261214-162008.ini",
                                        "COM3-20261214-162009.ini", "COM4-20261214-162005.ini"}));
    // The port's index lists what is kept, and nothing after it.
    EXPECT_EQ(ReadFile(backups + "/.COM3.index"),
              std::to_string(kNoon + 2) + "\tCOM3-20261214-162007.ini\n" +
                  std::to_string(kNoon + 3) + "\tCOM3-20261214-162008.ini\n" +
                  std::to_string(kNoon + 4) + "\tCOM3-20261214-162009.ini\n");
}

TEST_F(BackupFile, RemovesThoseOlderThanTheAgeButNeverTheOneJustWritten) {
    constexpr std::time_t kDay = 24 * 60 * 60;
    std::string path, error;
    // No limit on the count and two days of age: at the last of the three writes the first backup
    // is three days old and goes, the second is one day old and stays.
    const BackupRetention retention{0, 2};
    ASSERT_TRUE(WriteBackupFileIn(backups, 3, BackupSampleTable(), kNoon - 3 * kDay, path, error,
                                  retention));
    ASSERT_TRUE(
        WriteBackupFileIn(backups, 3, BackupSampleTable(), kNoon - kDay, path, error, retention));
    ASSERT_TRUE(WriteBackupFileIn(backups, 3, BackupSampleTable(), kNoon, path, error, retention));
    EXPECT_EQ(BackupNames(backups),
              (std::vector<std::string>{"COM3-20261213-162005.ini", "COM3-20261214-162005.ini"}));
    // One taken by a clock set far back stays all the same.
    ASSERT_TRUE(WriteBackupFileIn(backups, 3, BackupSampleTable(), 0, path, error, {1, 1}));
    // Time 0 gives the name 19700101-000000. With a count of 1 the new backup is the one kept,
    // although the two it replaces bear later dates.
    EXPECT_EQ(BackupNames(backups), std::vector<std::string>{"COM3-19700101-000000.ini"});
}

// The directory is never listed: a file there that looks like another
// process's stale temporary, or like a backup the port's index does not
// hold, stays; inotify sees every read of the directory's entries (the
// control below shows that a listing is seen).
TEST_F(BackupFile, ABackupNeverReadsTheDirectory) {
    std::string path, error;
    ASSERT_TRUE(WriteBackupFileIn(backups, 3, BackupSampleTable(), kNoon, path, error));
    const std::string strayTemporary = backups + "/COM3-20200101-000000.ini.~999999999.0";
    const std::string unlisted = backups + "/COM3-20200101-000000.ini";
    WriteFile(strayTemporary, "left by a process of an older version");
    WriteFile(unlisted, "[PARAM]\r\n");

    // Non-blocking, so that the read loop below ends once the queue is empty instead of waiting
    // for another event.
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, backups.c_str(), IN_ACCESS), 0);
    // Entries read: events on the directory itself, which carry no name.
    auto listingsSeen = [watch] {
        int seen = 0;
        // Aligned because the bytes are read in place as inotify_event records. The size leaves
        // room for a record with the longest file name; read fails if the next record does not
        // fit.
        alignas(inotify_event) char events[4096];
        for (ssize_t got; (got = read(watch, events, sizeof events)) > 0;) {
            for (char* at = events; at < events + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // Reading a file inside the directory, such as the port's index, also raises
                // IN_ACCESS, but that event carries the file's name and is not counted.
                if (event->len == 0) ++seen;
                // Records vary in length: len counts the name with its padding, so this step lands
                // on the next header.
                at += sizeof(inotify_event) + event->len;
            }
        }
        return seen;
    };
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(WriteBackupFileIn(backups, 3, BackupSampleTable(), kNoon + i, path, error,
                                      BackupRetention{2, 0}))
            << error;
    }
    // Must come before BackupNames below, which lists the directory itself and would queue events
    // of its own.
    EXPECT_EQ(listingsSeen(), 0);
    EXPECT_TRUE(std::filesystem::exists(strayTemporary));
    EXPECT_TRUE(std::filesystem::exists(unlisted));
    // A count of 2 keeps the writes at seconds 07 and 08. The two files from 2020 are not in the
    // index, so they neither use up the count nor get removed.
    EXPECT_EQ(BackupNames(backups),
              (std::vector<std::string>{"COM3-20200101-000000.ini",
                                        "COM3-20200101-000000.ini.~999999999.0",
                                        "COM3-20261214-162007.ini", "COM3-20261214-162008.ini"}));

    // Control: a listing of the directory is seen by the watch.
    int folder = open(backups.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    RemoveStaleTemporaryFiles(folder, std::string());
    close(folder);
    EXPECT_GT(listingsSeen(), 0);
    close(watch);
}

// Without read permission on the directory (which root does not need), a
// backup is written and kept as before.
TEST_F(BackupFile, IsWrittenInADirectoryThatCannotBeListed) {
    if (geteuid() == 0) GTEST_SKIP() << "root lists any directory";
    std::string path, error;
    ASSERT_TRUE(WriteBackupFileIn(backups, 3, BackupSampleTable(), kNoon, path, error, {1, 0}));
    // Write and search permission without read: files can be created, opened and removed by name,
    // but the entries cannot be listed.
    ASSERT_EQ(chmod(backups.c_str(), 0300), 0);
    ASSERT_TRUE(WriteBackupFileIn(backups, 3, BackupSampleTable(), kNoon + 1, path, error, {1, 0}))
        << error;
    // Read permission is needed again for BackupNames, which does list the directory.
    chmod(backups.c_str(), 0700);
    EXPECT_EQ(BackupNames(backups), std::vector<std::string>{"COM3-20261214-162006.ini"});
}

// Pointers rather than strings, so that null (variable not set) stays distinct from "" (set but
// empty). A null expected path means the one built from the password database.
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
        ASSERT_TRUE(entry != nullptr && entry->pw_dir != nullptr);
        // getpwuid returns storage that a later call may overwrite, so the home is copied into a
        // string before BackupDirectory runs.
        expected = std::string(entry->pw_dir) + "/.local/state/varnel/backups";
    }
    EXPECT_EQ(BackupDirectory(), expected);
}

// An absolute XDG_STATE_HOME wins. An empty or relative one counts as not set and gives way to
// HOME, and an empty HOME in turn to the password database.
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
    std::string path, error;
    EXPECT_FALSE(WriteBackupFileIn("", 3, BackupSampleTable(), kNoon, path, error));
    EXPECT_EQ(error, "no backup directory: neither XDG_STATE_HOME nor HOME is set");
}

}  // namespace
