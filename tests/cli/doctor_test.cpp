// varnel-cli doctor against a staged system: a /proc tree, group and
// passwd files, udev rule directories, a lock directory and a port
// directory of the test's own. Each finding the issue names, and none on a
// system that is in order.
#include "cli/doctor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "serial/port_lock_file.h"
#include "tests/os/scoped_env.h"

namespace {

namespace fs = std::filesystem;

// Calls DoctorFindings in this process. SetUp stages a system without findings; a test then stages
// its fault with Write, Self, Process or LinkPort before it asks Findings.
class DoctorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/varnel-doctor-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        // The port and lock directories are given by environment variables, the other paths
        // through system; all must be set before Findings is called.
        configHome.emplace("XDG_CONFIG_HOME", (root / "config").c_str());
        lockDir.emplace("VARNEL_LOCK_DIR", (root / "locks").c_str());
        fs::create_directories(root / "locks");
        fs::create_directories(Ports());
        system.procRoot = (root / "proc").string();
        system.groupFile = (root / "etc/group").string();
        system.passwdFile = (root / "etc/passwd").string();
        // As in udev, a file in /etc hides one of the same name in /usr/lib; the brltty test needs
        // both directories.
        system.rulesDirectories = {(root / "etc/udev/rules.d").string(),
                                   (root / "usr/lib/udev/rules.d").string()};
        // alice (1000) in dialout (20), and this login has it.
        Write("etc/passwd", "root:x:0:0::/root:/bin/sh\nalice:x:1000:1000::/home/alice:/bin/sh\n");
        Write("etc/group", "root:x:0:\ndialout:x:20:alice\nalice:x:1000:\n");
        Self("1000 20");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    void Write(const std::string& relative, const std::string& text) {
        fs::create_directories((root / relative).parent_path());
        // Opening the stream empties the file, so a test that changes a file from SetUp must write
        // it whole again.
        std::ofstream(root / relative) << text;
    }
    // The doctor's own credentials: uid and gid 1000, these groups.
    void Self(const std::string& groups) {
        // The whole status file is written anew, so groups must name every supplementary group of
        // the login: "1000 20" has dialout, "1000" does not.
        Write("proc/self/status",
              "Name:\tvarnel-cli\nUid:\t1000\t1000\t1000\t1000\nGid:\t1000\t1000\t1000\t1000\n"
              "Groups:\t" +
                  groups + "\n");
    }
    // A process of the staged tree, with descriptors leading to `opened`.
    void Process(int pid, const std::string& name, const std::vector<std::string>& opened = {}) {
        Write("proc/" + std::to_string(pid) + "/comm", name + "\n");
        fs::create_directories(root / "proc" / std::to_string(pid) / "fd");
        // Numbers start after the three standard streams, so minicom's two targets below become
        // fd/3 and fd/4. A link's target need not exist.
        int fd = 3;
        for (const std::string& target : opened) {
            fs::create_symlink(target,
                               root / "proc" / std::to_string(pid) / "fd" / std::to_string(fd++));
        }
    }
    fs::path Ports() const { return root / "config/varnel/ports"; }
    void LinkPort(int number, const std::string& target) {
        fs::create_symlink(target, Ports() / ("com" + std::to_string(number)));
    }
    // 0 asks about no port in particular: broken links and stale locks are still told, but not a
    // program that holds a port.
    std::vector<std::string> Findings(int comNumber = 0) {
        return DoctorFindings(system, comNumber);
    }

    fs::path root;
    std::optional<ScopedEnv> configHome;
    std::optional<ScopedEnv> lockDir;
    DoctorSystem system;
};

// One string compares the number, the order and the full text of the findings at once; no findings
// give an empty string.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

TEST_F(DoctorTest, ASystemInOrderHasNothingToSay) {
    LinkPort(60, "/dev/null");
    EXPECT_EQ(Joined(Findings()), "");
    EXPECT_EQ(Joined(Findings(60)), "");
    char* printed = nullptr;
    size_t size = 0;
    std::FILE* out = ::open_memstream(&printed, &size);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(RunDoctor(system, 60, out), 0u);
    // open_memstream brings printed and size up to date only on a flush or close, so the close
    // comes before they are read. The buffer is the caller's to free.
    std::fclose(out);
    EXPECT_EQ(std::string(printed, size), "nothing found that keeps COM60 from this user\n");
    std::free(printed);
}

TEST_F(DoctorTest, AUserOutsideTheGroupIsToldToJoinIt) {
    Write("etc/group", "root:x:0:\ndialout:x:20:bob\nalice:x:1000:\n");
    // The group file and the login must both lack dialout here: with alice still in the file, the
    // finding would be that of the next test.
    Self("1000");
    EXPECT_EQ(Joined(Findings()),
              "group: alice is not in the group dialout: sudo usermod -aG dialout alice, then log "
              "in again\n");
}

TEST_F(DoctorTest, AUserAddedButNotLoggedInAgainIsToldToLogIn) {
    Self("1000");  // the group file lists alice in dialout; this login does not have it
    EXPECT_EQ(Joined(Findings()),
              "group: alice is in the group dialout since this login began, which does not have "
              "it yet: log in again (or, in this shell only: newgrp dialout)\n");
}

TEST_F(DoctorTest, ModemManagerRunningGivesTheRuleLine) {
    Process(812, "ModemManager");
    Process(900, "ModemManagerX");  // another name: not it
    std::vector<std::string> findings = Findings();
    ASSERT_EQ(findings.size(), 1u) << Joined(findings);
    EXPECT_EQ(findings[0].rfind("modemmanager: ModemManager (pid 812) opens new ttyACM", 0), 0u)
        << findings[0];
    EXPECT_NE(findings[0].find("'ACTION==\"add|change\", SUBSYSTEM==\"tty\", "
                               "ATTRS{idVendor}==\"VVVV\", ATTRS{idProduct}==\"PPPP\", "
                               "ENV{ID_MM_DEVICE_IGNORE}=\"1\"' in "
                               "/etc/udev/rules.d/99-varnel-modemmanager.rules"),
              std::string::npos)
        << findings[0];
}

TEST_F(DoctorTest, BrlttysRuleForTheAdaptersIsToldUnlessTurnedOff) {
    Write("usr/lib/udev/rules.d/85-brltty.rules",
          "ENV{PRODUCT}==\"1a86/7523/*\", ENV{BRLTTY_BRAILLE_DRIVER}=\"bm\", "
          "GOTO=\"brltty_usb_run\"\n");
    // This rule names vendor 1a86 too but nothing of brltty, so it must not add a second finding.
    Write("usr/lib/udev/rules.d/60-other.rules", "SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"1a86\"\n");
    EXPECT_EQ(Joined(Findings()),
              "brltty: " + (root / "usr/lib/udev/rules.d/85-brltty.rules").string() +
                  " takes CH340 and CP210x adapters (1a86, 10c4) as braille displays: turn it off "
                  "with sudo ln -s /dev/null " +
                  (root / "etc/udev/rules.d/85-brltty.rules").string() +
                  ", then: sudo udevadm control --reload (or: sudo apt remove brltty, without a "
                  "braille display)\n");
    // Turned off as udev has it: a link to /dev/null of the same name in /etc.
    fs::create_directories(root / "etc/udev/rules.d");
    // The rule itself stays in /usr/lib; this link alone must silence the finding.
    fs::create_symlink("/dev/null", root / "etc/udev/rules.d/85-brltty.rules");
    EXPECT_EQ(Joined(Findings()), "");
}

TEST_F(DoctorTest, AProgramHoldingThePortIsNamedWithItsPid) {
    LinkPort(60, "/dev/null");
    // The port is the second descriptor, so the search must go past the first; bash has only the
    // terminal and is not named.
    Process(4242, "minicom", {"/dev/pts/9", "/dev/null"});
    Process(4300, "bash", {"/dev/pts/9"});
    EXPECT_EQ(Joined(Findings(60)),
              "busy: /dev/null is open in minicom (pid 4242): close it there, or: kill 4242\n");
    EXPECT_EQ(Joined(Findings()), "");  // without a port, no port is looked at
}

TEST_F(DoctorTest, ALockOfALivingProgramNamesItAndAStaleOneIsToldToGo) {
    LinkPort(60, "/dev/null");
    // The test's parent lives; a PID this high does not.
    const pid_t living = ::getppid();
    // The file's name is LCK.. and the last part of the device path, so /dev/null gives LCK..null.
    // Neither PID has a directory in the staged proc tree, so which one lives is not decided
    // there; the name cutecom comes from the lock's own text.
    Write("locks/LCK..null", PortLockContent(living) + "cutecom\n");
    Write("locks/LCK..ttyUSB5", PortLockContent(4194303));
    const std::string lock = (root / "locks/LCK..null").string();
    const std::string stale = (root / "locks/LCK..ttyUSB5").string();
    EXPECT_EQ(Joined(Findings(60)),
              "busy: " + lock + " says cutecom (pid " + std::to_string(living) +
                  ") holds /dev/null: close it there, or: kill " + std::to_string(living) + "\n");
    // Without a port the living program's lock is left out and only the stale one is told; for
    // port 60 above it was the other way round.
    EXPECT_EQ(Joined(Findings()),
              "stale lock: " + stale + " names pid 4194303, which is gone: rm " + stale + "\n");
}

TEST_F(DoctorTest, ALinkToNowhereIsToldAsThePortsFault) {
    LinkPort(61, "/dev/ttyUSB99");
    LinkPort(60, "/dev/null");
    const std::string link = (Ports() / "com61").string();
    const std::string finding = "link: " + link +
                                " (COM61) leads to /dev/ttyUSB99, which is no device here: plug "
                                "the device in, or: rm " +
                                link + "\n";
    EXPECT_EQ(Joined(Findings()), finding);
    EXPECT_EQ(Joined(Findings(61)), finding);
    // COM61's broken link does not concern COM60. Port 177 below has no link at all, so it gets a
    // port finding and not a link finding.
    EXPECT_EQ(Joined(Findings(60)), "");
    EXPECT_EQ(Joined(Findings(177)),
              "port: COM177 names no device: plug the device in, or see: varnel-cli ports\n");
}

}  // namespace
