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
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "other_user.h"
#include "pseudo_terminal.h"
#include "serial/port_lock_file.h"
#include "serial/posix_serial_backend.h"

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
        if (const char* old = std::getenv("VARNEL_LOCK_DIR")) savedLockDir = old;
        ::setenv("VARNEL_LOCK_DIR", locks.c_str(), 1);
        lockFile = locks / PortLockFileName(pty.SlavePath());
    }
    void TearDown() override {
        backend.CloseDevice();
        if (savedLockDir) {
            ::setenv("VARNEL_LOCK_DIR", savedLockDir->c_str(), 1);
        } else {
            ::unsetenv("VARNEL_LOCK_DIR");
        }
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
    std::optional<std::string> savedLockDir;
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
    ::setenv("VARNEL_LOCK_DIR", (locks / "missing").c_str(), 1);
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

}  // namespace
