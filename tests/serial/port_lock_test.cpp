// The lock files of the serial programs' convention, taken and honoured by
// the POSIX back end over a real pseudo-terminal: names, content, a lock of
// a living holder refusing the open before the device is touched, stale
// locks of dead holders removed, and an open that goes on where no lock
// can be taken. Every test locks in a scratch directory of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "other_user.h"
#include "pseudo_terminal.h"
#include "serial/port_lock_file.h"
#include "serial/posix_serial_backend.h"
#include "tests/os/scoped_env.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

struct LockNameCase {
    const char* device;
    const char* lockName;
};

void PrintTo(const LockNameCase& c, std::ostream* out) {
    *out << c.device;
}

class LockFileNameTest : public ::testing::TestWithParam<LockNameCase> {};

TEST_P(LockFileNameTest, NamesTheDeviceAfterDevWithSlashesAsUnderscores) {
    EXPECT_EQ(PortLockFileName(GetParam().device), GetParam().lockName);
}

INSTANTIATE_TEST_SUITE_P(Devices, LockFileNameTest,
                         ::testing::Values(LockNameCase{"/dev/ttyUSB0", "LCK..ttyUSB0"},
                                           LockNameCase{"/dev/ttyS12", "LCK..ttyS12"},
                                           LockNameCase{"/dev/pts/3", "LCK..pts_3"},
                                           LockNameCase{"/srv/rig/ttyX", "LCK..ttyX"}),
                         [](const ::testing::TestParamInfo<LockNameCase>& info) {
                             return std::string(info.param.lockName).substr(5);
                         });

TEST(LockFileContentTest, IsThePidInTenColumnsAndANewline) {
    EXPECT_EQ(PortLockContent(1234), "      1234\n");
    EXPECT_EQ(PortLockContent(2147483647), "2147483647\n");
}

// A process that lives until the test ends it: the holder of a lock.
class LivingProcess {
  public:
    LivingProcess() : m_pid(::fork()) {
        if (m_pid == 0) {
            for (;;) ::pause();
        }
    }
    ~LivingProcess() { End(); }
    pid_t Pid() const { return m_pid; }
    void End() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            m_pid = -1;
        }
    }

  private:
    pid_t m_pid;
};

class PortLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty.Valid());
        char pattern[] = "/tmp/varnel-locks-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        locks = pattern;
        lockDirEnv.emplace("VARNEL_LOCK_DIR", locks.c_str());
        lockFile = locks / PortLockFileName(pty.SlavePath());
    }
    void TearDown() override {
        backend.CloseDevice();
        lockDirEnv.reset();
        std::error_code ignored;
        fs::remove_all(locks, ignored);
    }

    size_t EntriesInLockDirectory() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(locks), {}));
    }

    PseudoTerminal pty;
    CPosixSerialBackend backend;
    fs::path locks;
    fs::path lockFile;
    std::optional<ScopedEnv> lockDirEnv;
};

TEST_F(PortLockTest, AnOpenPortHoldsItsLockFileUntilClosed) {
    ASSERT_TRUE(backend.OpenDevice(pty.SlavePath()).Ok());
    EXPECT_EQ(ReadText(lockFile), PortLockContent(::getpid()));
    EXPECT_EQ(EntriesInLockDirectory(), 1u);  // no temporary file left beside it
    backend.CloseDevice();
    EXPECT_FALSE(fs::exists(lockFile));
    EXPECT_EQ(EntriesInLockDirectory(), 0u);
}

TEST_F(PortLockTest, TheLockIsNamedAfterTheDeviceALinkLeadsTo) {
    const fs::path link = locks / "com3";
    fs::create_symlink(pty.SlavePath(), link);
    ASSERT_TRUE(backend.OpenDevice(link).Ok());
    EXPECT_TRUE(fs::exists(lockFile));
}

TEST_F(PortLockTest, ALivingHoldersLockRefusesTheOpenWithoutTouchingTheDevice) {
    LivingProcess otherProgram;
    ASSERT_GT(otherProgram.Pid(), 0);
    WriteText(lockFile, PortLockContent(otherProgram.Pid()));

    const SerialStatus refused = backend.OpenDevice(pty.SlavePath());
    EXPECT_EQ(refused.error, SerialError::AccessDenied);
    EXPECT_EQ(refused.code, EBUSY);
    EXPECT_FALSE(pty.HungUp());  // never opened: no DTR pulse under the holder
    EXPECT_EQ(ReadText(lockFile), PortLockContent(otherProgram.Pid()));

    // Once the holder is gone its lock is stale: removed, and ours taken.
    otherProgram.End();
    ASSERT_TRUE(backend.OpenDevice(pty.SlavePath()).Ok());
    EXPECT_EQ(ReadText(lockFile), PortLockContent(::getpid()));
}

TEST_F(PortLockTest, ALockNamingNoProcessIsStale) {
    for (const char* content : {"", "garbage\n", "         0\n"}) {
        WriteText(lockFile, content);
        // An empty file is stale only once it is older than a lock being
        // written can be.
        const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(1);
        fs::last_write_time(lockFile, old);
        ASSERT_TRUE(backend.OpenDevice(pty.SlavePath()).Ok()) << content;
        EXPECT_EQ(ReadText(lockFile), PortLockContent(::getpid()));
        backend.CloseDevice();
    }
}

TEST_F(PortLockTest, AnotherPortOfThisProgramOnTheSameDeviceIsRefused) {
    ASSERT_TRUE(backend.OpenDevice(pty.SlavePath()).Ok());
    CPortLockFile second;
    EXPECT_EQ(second.Acquire(pty.SlavePath()), EBUSY);
    EXPECT_EQ(second.Holder(), ::getpid());
    second.Release();
    EXPECT_TRUE(fs::exists(lockFile));  // the holder's lock stays
}

TEST_F(PortLockTest, WithoutALockDirectoryTheOpenGoesOn) {
    lockDirEnv->Set((locks / "missing").c_str());
    ASSERT_TRUE(backend.OpenDevice(pty.SlavePath()).Ok());
    EXPECT_FALSE(fs::exists(locks / "missing"));
}

TEST_F(PortLockTest, ALockDirectoryTheUserMayNotWriteIsSkipped) {
    // Root writes everywhere: the open runs as nobody, on a device nobody
    // may use, with the lock directory closed to it.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to become another user";
    }
    ASSERT_EQ(::chmod(pty.SlavePath().c_str(), 0666), 0);
    ASSERT_EQ(::chmod(locks.c_str(), 0755), 0);
    const std::string path = pty.SlavePath();
    const std::string verdict = RunAsOtherUser([&path]() -> std::string {
        CPosixSerialBackend other;
        const SerialStatus opened = other.OpenDevice(path);
        return opened.Ok() ? "" : "the open failed with " + std::to_string(opened.code);
    });
    EXPECT_EQ(verdict, "");
    EXPECT_EQ(EntriesInLockDirectory(), 0u);
}

// Lock files as other serial programs write them: the PID with blanks, a
// program and a host after it, or the old binary form. A living holder's
// lock is never taken as stale, and its holder is named.
struct ForeignLockCase {
    const char* name;
    std::string (*content)(pid_t pid);
    const char* holderText;  // with "%d" for the PID; null: the process's own name
};

// The name /proc gives this process (and the forked holder).
std::string OwnProcessName() {
    std::string name = ReadText("/proc/self/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

void PrintTo(const ForeignLockCase& c, std::ostream* out) {
    *out << c.name;
}

class ForeignLock : public PortLockTest, public ::testing::WithParamInterface<ForeignLockCase> {};

TEST_P(ForeignLock, OfALivingProgramRefusesTheOpenAndStays) {
    LivingProcess otherProgram;
    ASSERT_GT(otherProgram.Pid(), 0);
    const std::string content = GetParam().content(otherProgram.Pid());
    WriteText(lockFile, content);

    CPortLockFile lock;
    EXPECT_EQ(lock.Acquire(pty.SlavePath()), EBUSY);
    EXPECT_EQ(lock.Holder(), otherProgram.Pid());
    std::string expected;
    if (GetParam().holderText != nullptr) {
        char text[64];
        std::snprintf(text, sizeof text, GetParam().holderText,
                      static_cast<int>(otherProgram.Pid()));
        expected = text;
    } else {
        expected = "(" + OwnProcessName() + ", pid " + std::to_string(otherProgram.Pid()) + ")";
    }
    EXPECT_EQ(lock.HolderText(), expected);
    EXPECT_EQ(PortLockHolderText(pty.SlavePath()), expected);
    EXPECT_EQ(ReadText(lockFile), content);
    EXPECT_FALSE(pty.HungUp());
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ForeignLock,
    ::testing::Values(
        ForeignLockCase{"ProgramAndHost",
                        [](pid_t pid) { return std::to_string(pid) + "\ncutecom\nhost\n"; },
                        "(cutecom, pid %d)"},
        ForeignLockCase{"BlanksAround",
                        [](pid_t pid) { return "  " + std::to_string(pid) + " \nminicom\n"; },
                        "(minicom, pid %d)"},
        // Without a program line the process's own name stands in.
        ForeignLockCase{"Binary",
                        [](pid_t pid) {
                            const int value = static_cast<int>(pid);
                            return std::string(reinterpret_cast<const char*>(&value), sizeof value);
                        },
                        nullptr}),
    [](const ::testing::TestParamInfo<ForeignLockCase>& info) { return info.param.name; });

TEST_F(PortLockTest, AFreshEmptyLockIsAnotherProgramsLockBeingWritten) {
    WriteText(lockFile, "");
    CPortLockFile lock;
    EXPECT_EQ(lock.Acquire(pty.SlavePath()), EBUSY);
    EXPECT_TRUE(fs::exists(lockFile));
    EXPECT_EQ(ReadText(lockFile), "");
}

// A FIFO under the lock's name, laid by anybody, once hung every program
// that read it. It is nobody's lock: it stays, and the open goes on.
TEST_F(PortLockTest, AFifoAsLockFileNeitherHangsNorLocks) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to play another user";
    }
    ASSERT_EQ(::chmod(locks.c_str(), 01777), 0);
    const std::string fifo = lockFile.string();
    EXPECT_EQ(RunAsOtherUser([&fifo]() -> std::string {
                  return ::mkfifo(fifo.c_str(), 0666) == 0 ? "" : std::strerror(errno);
              }),
              "");
    // The open runs in a child: a hang there ends in a kill, not a stuck test.
    const std::string device = pty.SlavePath();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CPosixSerialBackend opener;
        ::_exit(opener.OpenDevice(device).Ok() ? 0 : 1);
    }
    int status = 0;
    pid_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        ::usleep(20000);
    }
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        ADD_FAILURE() << "the open hung on the FIFO";
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    struct stat node {};
    ASSERT_EQ(::lstat(fifo.c_str(), &node), 0);
    EXPECT_TRUE(S_ISFIFO(node.st_mode));
}

}  // namespace
