/*
 * Checks how CRunPorts gives COM numbers to ttys named by path, without writing to the port
 * directory. Pseudo-terminals serve as real ttys that need no hardware, and links placed in the
 * fixture's private port directory decide which numbers are already held. Assign returns the
 * number, or 0 with the reason in its second argument; DevicePath and Assigned then show what the
 * object remembers.
 */
#include "serial/discovery/run_ports.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/discovery/temp_config_home.h"

namespace fs = std::filesystem;

namespace {

// A pseudo-terminal's slave side, /dev/pts/N: a tty in none of the ranges.
class PseudoTerminal {
  public:
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
    PseudoTerminal() : master(posix_openpt(O_RDWR | O_NOCTTY)) {
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) {
            // ptsname may reuse its buffer on the next call, so the name is copied at once. If a
            // step before it fails, path stays empty.
            if (const char* name = ptsname(master)) path = name;
        }
    }
    ~PseudoTerminal() {
        if (master >= 0) ::close(master);
    }
    // A copy would close the same descriptor a second time.
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Held open for the object's lifetime: once it is closed, the system may give the same
    // /dev/pts/N to the next terminal.
    int master;
    std::string path;
};

using RunPortsTest = TempConfigHome;

TEST_F(RunPortsTest, EachTtyGivenByPathTakesTheNextNumberOfTheLinksRange) {
    PseudoTerminal first, second;
    ASSERT_FALSE(first.path.empty());
    ASSERT_FALSE(second.path.empty());
    CRunPorts run;
    std::string why;
    EXPECT_EQ(run.Assign(first.path, why), 177) << why;
    EXPECT_EQ(run.Assign(second.path, why), 178) << why;
    // The same tty again, also through a link to it, is the same port.
    fs::create_symlink(first.path, root / "usb-Board_0001-if00");
    // The link has a path of its own but resolves to the first tty, so it gets 177 again and not
    // 179.
    EXPECT_EQ(run.Assign((root / "usb-Board_0001-if00").string(), why), 177);
    EXPECT_EQ(run.Assign(first.path, why), 177);
    EXPECT_EQ(run.DevicePath(177), first.path);
    EXPECT_EQ(run.DevicePath(178), second.path);
    // Other numbers are the mapping's, as before.
    EXPECT_EQ(run.DevicePath(1), "/dev/ttyS0");
    EXPECT_EQ(run.Assigned().size(), 2u);
    // Nothing was written into the port directory.
    EXPECT_FALSE(fs::exists(ports));
}

TEST_F(RunPortsTest, ANumberALinkOfThePortDirectoryHoldsIsLeftToIt) {
    PseudoTerminal tty;
    ASSERT_FALSE(tty.path.empty());
    Link("com177", "/dev/ttyS3");
    Link("com179", "/dev/ttyS4");
    CRunPorts run;
    std::string why;
    EXPECT_EQ(run.Assign(tty.path, why), 178) << why;
    PseudoTerminal other;
    EXPECT_EQ(run.Assign(other.path, why), 180) << why;
}

TEST_F(RunPortsTest, APathThatIsNoTtyIsRefusedWithoutBeingOpened) {
    const fs::path fifo = root / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(root / "gone", root / "nowhere");
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {FakeDevice("plain").string(), "a regular file, not a tty"},
        {"/dev/null", "a character device that is not a tty"},
        {"/dev/tty", "a console or the system's terminal, not a serial line"},
        {"/dev/ptmx", "a console or the system's terminal, not a serial line"},
        {(root / "nowhere").string(), "a link that leads nowhere"},
        // Opening a FIFO would wait for a writer: it is told by its type.
        {fifo.string(), "a FIFO, not a tty"},
        {root.string(), "a directory, not a tty"},
    };
    // A new object for each case, so that an empty Assigned() speaks for this path alone.
    for (const Case& c : cases) {
        CRunPorts run;
        std::string why;
        EXPECT_EQ(run.Assign(c.path, why), 0) << c.path;
        EXPECT_EQ(why, "'" + c.path + "' is not a port: " + c.reason);
        EXPECT_TRUE(run.Assigned().empty());
    }
}

TEST_F(RunPortsTest, TheNumbersOfTheLinksRangeRunOut) {
    // Keeps the terminals open to the end: a closed one could pass its /dev/pts/N on, and Assign
    // would answer with the earlier number. 177 to 199 takes 23 of them.
    std::vector<std::unique_ptr<PseudoTerminal>> ttys;
    CRunPorts run;
    std::string why;
    for (int number = kFirstRunComNumber; number <= kLastRunComNumber; ++number) {
        ttys.push_back(std::make_unique<PseudoTerminal>());
        ASSERT_EQ(run.Assign(ttys.back()->path, why), number) << why;
    }
    PseudoTerminal oneMore;
    EXPECT_EQ(run.Assign(oneMore.path, why), 0);
    EXPECT_EQ(why, "'" + oneMore.path + "' has no COM number: COM177 to COM199 are all taken");
}

}  // namespace
