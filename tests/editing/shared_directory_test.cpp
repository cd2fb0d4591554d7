// Writing files where other users can reach them: a sticky directory that
// everybody may write (as /tmp is), a backup directory another user made,
// temporary files another user left. The other user is played by nobody, in
// a child that drops to it (the tests run as root; without root they skip).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "editing/backup_file.h"
#include "editing/file_io.h"
#include "editing/ini_file.h"
#include "editing/param_file.h"
#include "tests/editing/read_entry.h"
#include "tests/editing/temp_dir.h"
#include "tests/serial/other_user.h"

namespace fs = std::filesystem;

namespace {

using Texts = std::vector<std::string>;

// What the laid links lead to. The tests compare it afterwards, since any write through a link
// would change it.
constexpr char kSecret[] = "[PARAM]\r\nroot-only=01\r\n";

// The names differ and both can be keys, so a failed export in these tests comes from the path and
// not from the table.
ParamTable SmallTable() {
    ParamTable table;
    table[0] = ReadEntry("addr", "0a", 3, 1);
    table[1] = ReadEntry("devname", "4142", 3, 16);
    return table;
}

uid_t OwnerOf(const std::string& path) {
    // lstat looks at a link itself; stat would give the owner of its target. If the call fails the
    // zeroed struct reports user 0, which cannot pass for nobody.
    struct stat node {};
    lstat(path.c_str(), &node);
    return node.st_uid;
}

// A scratch tree another user can walk: "shared" is sticky and writable by
// all, "secret.ini" is root's alone.
class SharedDirectory : public TempDirTest {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
        // Nobody must be able to pass through the scratch directory to reach "shared" inside it.
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
        // mkdir's mode is cut by the umask, so the full mode is set again here, along with the
        // sticky bit (the leading 1).
        ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
        WriteFile(secret, kSecret);
        ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    }

    // Runs `step` as nobody; fails the test when it did not succeed.
    static void AsOtherUser(const std::function<int()>& step) {
        // The outcome comes back as text, empty for success. errno is turned into words right
        // where the step failed, as its value would not reach the test otherwise.
        EXPECT_EQ(RunAsOtherUser([&]() -> std::string {
                      return step() == 0 ? "" : std::string("failed: ") + std::strerror(errno);
                  }),
                  "");
    }

    MessageSink Show() {
        return [this](const std::string& text) { messages.push_back(text); };
    }

    std::string shared = PathOf("shared");
    std::string secret = PathOf("secret.ini");
    Texts messages;
};

// Root could write to the secret file, so ordinary permissions would not stop this export; the
// refusal has to come from looking at the link.
TEST_F(SharedDirectory, ExportDoesNotFollowAnotherUsersLinkAndTouchesNothing) {
    const std::string path = shared + "/param.ini";
    AsOtherUser([&] { return symlink(secret.c_str(), path.c_str()); });
    ASSERT_EQ(OwnerOf(path), kNobodyId);

    ExportParamFile(SmallTable(), path, Show());
    ASSERT_EQ(messages.size(), 1u);
    // rfind with position 0 asks whether the message starts with this text.
    EXPECT_EQ(messages[0].rfind("参数导出失败\n" + path + "\n", 0), 0u) << messages[0];
    EXPECT_NE(messages[0].find("link"), std::string::npos) << messages[0];
    EXPECT_EQ(ReadFile(secret), kSecret);
    // The link must survive too: a rename over the path would have spared the secret but replaced
    // the link.
    EXPECT_TRUE(fs::is_symlink(path));
}

// The same holds for every writer: the simulator's state file and the
// plain replacement go through one rule.
TEST_F(SharedDirectory, NoWriterFollowsAnotherUsersLink) {
    const std::string path = shared + "/state";
    AsOtherUser([&] { return symlink(secret.c_str(), path.c_str()); });
    // Cleared so that EACCES can only come from the call below.
    errno = 0;
    EXPECT_FALSE(ReplaceFileAtomically(path, "x"));
    EXPECT_EQ(errno, EACCES);
    std::string error;
    EXPECT_FALSE(WriteProfileString(path, "PARAM", "a", "01", error));
    EXPECT_NE(error.find("link"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(secret), kSecret);
}

// The kernel's rule: a link in a shared sticky directory is followed when
// its owner is the writer or the directory's owner (root here).
TEST_F(SharedDirectory, TheWritersOwnLinkIsFollowedAndKept) {
    const std::string path = shared + "/mine.ini";
    const std::string target = PathOf("mine-real.ini");
    // The target does not exist yet, so the export has to create it through the link. Replacing
    // the path itself would leave a plain file where the link was.
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    ExportParamFile(SmallTable(), path, Show());
    EXPECT_EQ(messages, Texts{kExportDoneMessage});
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(ReadFile(target), "[PARAM]\r\naddr=0a\r\ndevname=4142\r\n");
}

TEST_F(SharedDirectory, AnotherUsersFileInAStickyDirectoryIsNotReplaced) {
    const std::string path = shared + "/param.ini";
    AsOtherUser([&] {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        // Closing returns 0, which counts as success; a failed open gives -1 with its errno
        // intact.
        return fd < 0 ? -1 : close(fd);
    });
    ASSERT_EQ(OwnerOf(path), kNobodyId);
    ExportParamFile(SmallTable(), path, Show());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("参数导出失败\n" + path + "\n", 0), 0u) << messages[0];
    // A replacement would belong to root, so the owner shows whether the file is still the same
    // one.
    EXPECT_EQ(OwnerOf(path), kNobodyId);
    EXPECT_EQ(ReadFile(path), "");
}

TEST_F(SharedDirectory, AReplacementDropsTheSetIdAndStickyBits) {
    const std::string path = PathOf("tool.ini");
    WriteFile(path, "[PARAM]\r\n");
    // 07755 is set-user-ID, set-group-ID and sticky on top of 0755. The new file keeps 0755 and
    // loses the rest.
    ASSERT_EQ(chmod(path.c_str(), 07755), 0);
    std::string error;
    ASSERT_TRUE(WriteProfileString(path, "PARAM", "a", "01", error)) << error;
    struct stat node {};
    ASSERT_EQ(stat(path.c_str(), &node), 0);
    EXPECT_EQ(node.st_mode & 07777, 0755u);
}

// Only the writer's own leftovers are cleared: a name in a shared directory
// says nothing about whose file it is.
TEST_F(SharedDirectory, StaleTemporaryFilesOfOtherUsersStay) {
    // A child that ends at once and is waited for supplies a process number that no longer belongs
    // to a running process, as a leftover from a finished writer would have.
    pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string path = shared + "/param.ini";
    // Temporary names are the target's name, ".~", the process number and a counter, for example
    // param.ini.~1234.0. The two files differ only in counter and owner, so the owner must decide
    // which one goes.
    const std::string theirs = path + ".~" + std::to_string(child) + ".0";
    const std::string mine = path + ".~" + std::to_string(child) + ".1";
    AsOtherUser([&] {
        int fd = open(theirs.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        return fd < 0 ? -1 : close(fd);
    });
    WriteFile(mine, "");
    std::string error;
    ASSERT_TRUE(WriteProfileString(path, "PARAM", "a", "01", error)) << error;
    EXPECT_TRUE(fs::exists(theirs));
    EXPECT_FALSE(fs::exists(mine));
}

// ---- backups ------------------------------------------------------------------

struct BackupAttack {
    const char* name;
    // What nobody lays at shared/backups.
    std::function<int(const std::string& backups, const std::string& secretDir)> lay;
    // The text expected after the directory's path and a colon in the error.
    const char* reason;
};

void PrintTo(const BackupAttack& c, std::ostream* out) {
    *out << c.name;
}

class BackupDirectoryOfAnotherUser : public SharedDirectory,
                                     public ::testing::WithParamInterface<BackupAttack> {};

TEST_P(BackupDirectoryOfAnotherUser, IsNotUsedAndNothingIsWritten) {
    const std::string backups = shared + "/backups";
    const std::string rootsOwn = PathOf("roots-own");
    // Root's own directory with mode 0700 would be acceptable if named directly. When the link
    // leads here, only the link itself can be the ground for refusing.
    ASSERT_EQ(mkdir(rootsOwn.c_str(), 0700), 0);
    AsOtherUser([&] { return GetParam().lay(backups, rootsOwn); });

    std::string path, error;
    // On failure the path stays empty, so a caller cannot take it for a backup that was made.
    EXPECT_FALSE(WriteBackupFileIn(backups, 3, SmallTable(), 0, path, error));
    EXPECT_EQ(error, backups + ": " + GetParam().reason);
    EXPECT_TRUE(path.empty());
    EXPECT_TRUE(fs::is_empty(rootsOwn));
    std::error_code ignored;
    // symlink_status does not follow links, so this looks inside only when a real directory was
    // laid. For the link, the check of root's directory above does the same work.
    if (fs::is_directory(fs::symlink_status(backups))) {
        EXPECT_TRUE(fs::is_empty(backups));
    }
}

// The names become part of the test names, so they are plain letters without blanks. Mode 0700 on
// the laid directory leaves its owner as the only thing wrong with it.
INSTANTIATE_TEST_SUITE_P(
    Cases, BackupDirectoryOfAnotherUser,
    ::testing::Values(BackupAttack{"TheirDirectory",
                                   [](const std::string& backups, const std::string&) {
                                       return mkdir(backups.c_str(), 0700);
                                   },
                                   "not used for backups: another user owns it"},
                      BackupAttack{"TheirLink",
                                   [](const std::string& backups, const std::string& rootsOwn) {
                                       return symlink(rootsOwn.c_str(), backups.c_str());
                                   },
                                   "not used for backups: it is a symbolic link"}),
    [](const ::testing::TestParamInfo<BackupAttack>& info) { return info.param.name; });

TEST_F(SharedDirectory, ABackupDirectoryOthersMayWriteIsNotUsed) {
    const std::string backups = PathOf("open");
    ASSERT_EQ(mkdir(backups.c_str(), 0700), 0);
    // One mode opens the directory to the group, one to others, and one to everybody with the
    // sticky bit. The last shows that the sticky bit is no excuse here. The owner is right in all
    // three.
    for (mode_t mode : {0770, 0707, 01777}) {
        ASSERT_EQ(chmod(backups.c_str(), mode), 0);
        std::string path, error;
        EXPECT_FALSE(WriteBackupFileIn(backups, 3, SmallTable(), 0, path, error)) << mode;
        EXPECT_EQ(error, backups + ": not used for backups: group or others may write to it");
        EXPECT_TRUE(fs::is_empty(backups));
    }
}

// A backup killed in mid-write (here by the file size limit, whose signal
// ends the process) leaves nothing under a backup name; the next backup
// clears its temporary file.
TEST(BackupKilledMidWrite, LeavesNoBackupNameAndTheNextBackupClearsUp) {
    char pattern[] = "/tmp/varnel-backup-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string backups = std::string(pattern) + "/backups";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit limit{8, 8};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string path, error;
        WriteBackupFileIn(backups, 3, SmallTable(), 0, path, error);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ);
    // Only the temporary file is left, among the temporaries.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(backups)) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{".partial"});
    EXPECT_FALSE(fs::is_empty(backups + "/.partial"));

    // The first backup of this process clears it.
    std::string path, error;
    ASSERT_TRUE(WriteBackupFileIn(backups, 3, SmallTable(), 0, path, error)) << error;
    names.clear();
    for (const auto& entry : fs::directory_iterator(backups)) {
        if (entry.path().filename().string().front() != '.') names.push_back(entry.path().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{path});
    EXPECT_TRUE(fs::is_empty(backups + "/.partial"));
    fs::remove_all(pattern);
}

// ---- reading --------------------------------------------------------------------

// A serial device given as a parameter file is never opened: an open
// would toggle its lines. inotify sees every open of the node.
TEST(ReadingADeviceNode, NeverOpensIt) {
    int controller = -1, device = -1;
    char name[256];
    ASSERT_EQ(openpty(&controller, &device, name, nullptr, nullptr), 0);
    // Closed before the watch begins, while the controller end stays open to keep the node in
    // place. The open made by openpty itself is therefore not counted.
    close(device);
    // Without the non-blocking flag the final read would wait forever in the good case, where
    // there is no event.
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, name, IN_OPEN), 0);

    std::string content;
    EXPECT_EQ(ReadRegularFile(name, 1024, content), FileReadResult::NotRegular);
    ParamTable table = SmallTable();
    EXPECT_TRUE(ReadParamFile(table, name).empty());

    char events[4096];
    // A negative result means the queue is empty; a single open of the node would make the read
    // return an event.
    EXPECT_LT(read(watch, events, sizeof events), 0) << "the device was opened";
    close(watch);
    close(controller);
}

// ---- names equal without regard to case ------------------------------------------

ParamTable CaseTable() {
    // Two pairs collide: "Mode" with "mode" by case alone, and "RATE" with "rate " by case and a
    // trailing blank, which is not part of a key. "addr" stands alone.
    ParamTable table;
    table[0] = ReadEntry("Mode", "01", 3, 1);
    table[1] = ReadEntry("addr", "0a", 3, 1);
    table[2] = ReadEntry("mode", "02", 3, 1);
    table[3] = ReadEntry("RATE", "03", 3, 1);
    table[4] = ReadEntry("rate ", "04", 3, 1);
    return table;
}

TEST_F(TempDirTest, ExportLeavesOutAndNamesNamesEqualWithoutRegardToCase) {
    const std::string path = PathOf("param.ini");
    Texts messages;
    ExportParamFile(CaseTable(), path, [&](const std::string& text) { messages.push_back(text); });
    // Both names of each pair are left out, not just the later one, since either could be read
    // back as the other. They are listed in table order, and "addr" is still written.
    EXPECT_EQ(messages,
              Texts{"参数导出失败\n" + path +
                    "\ncannot be kept apart in a parameter file: Mode, mode, RATE, rate "});
    EXPECT_EQ(ReadFile(path), "[PARAM]\r\naddr=0a\r\n");

    std::string backup, error;
    // A backup is stricter than an export: it fails as a whole and leaves no file, not even one
    // holding "addr".
    EXPECT_FALSE(WriteBackupFileIn(PathOf("backups"), 3, CaseTable(), 0, backup, error));
    EXPECT_NE(error.find("cannot be kept apart in a parameter file: Mode, mode"), std::string::npos)
        << error;
    EXPECT_TRUE(fs::is_empty(PathOf("backups")));
}

// The file's "mode" and "MODE" could each be meant for either entry, so neither is taken. They are
// not reported as invalid values, and "addr" is imported as usual.
TEST_F(TempDirTest, ImportNeverWritesAParameterWhoseNameCollides) {
    const std::string path = PathOf("param.ini");
    WriteFile(path, "[PARAM]\r\nmode=05\r\nMODE=06\r\naddr=0b\r\nrate=07\r\n");
    ParamTable table = CaseTable();
    EXPECT_TRUE(ReadParamFile(table, path).empty());
    for (const ParamItem& item : table) {
        // Slots without a name are unused.
        if (item.name.empty()) continue;
        EXPECT_EQ(item.pending, item.name == "addr" ? 1 : 0) << item.name;
    }
    EXPECT_EQ(table[0].value, "01");
    EXPECT_EQ(table[2].value, "02");
}

}  // namespace
