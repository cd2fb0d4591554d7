// The real varnel-cli doctor: its exit status and its output, on a staged
// system ($VARNEL_DOCTOR_ROOT) and port directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/cli/child_process.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh stage directory with config, locks and root in it, and Doctor() points
// the program there, so the test decides which ports, groups and processes it finds.
class DoctorProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/varnel-doctor-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        stage = pattern;
        fs::create_directories(stage / "config/varnel/ports");
        fs::create_directories(stage / "locks");
        fs::create_directories(stage / "root/proc/self");
        fs::create_directories(stage / "root/etc");
        // uid 1000 in dialout, as this login has it.
        std::ofstream(stage / "root/proc/self/status")
            << "Uid:\t1000\t1000\t1000\t1000\nGid:\t1000\t1000\t1000\t1000\nGroups:\t1000 20\n";
        std::ofstream(stage / "root/etc/passwd") << "alice:x:1000:1000::/home/alice:/bin/sh\n";
        // Gid 20 in the status file gets its name from this line, as uid 1000 gets alice from
        // passwd. The three files must agree, or a group finding could upset the tests that count
        // lines.
        std::ofstream(stage / "root/etc/group") << "dialout:x:20:alice\n";
    }
    void TearDown() override {
        // The overload with an error code does not throw, so a failed removal does not fail the
        // test.
        std::error_code ignored;
        fs::remove_all(stage, ignored);
    }
    ProcessResult Doctor(const std::vector<std::string>& words) {
        std::vector<std::string> argv = {VARNEL_CLI_PATH, "doctor"};
        argv.insert(argv.end(), words.begin(), words.end());
        return RunProcess(argv,
                          EnvironmentWith({"XDG_CONFIG_HOME=" + (stage / "config").string(),
                                           "VARNEL_LOCK_DIR=" + (stage / "locks").string(),
                                           "VARNEL_DOCTOR_ROOT=" + (stage / "root").string()}),
                          stage.string(), std::chrono::seconds(30));
    }
    fs::path stage;
};

TEST_F(DoctorProgramTest, NothingWrongIsStatusZeroAndOneLine) {
    // /dev/null is there on any Linux system, so the link leads to a device without any hardware.
    fs::create_symlink("/dev/null", stage / "config/varnel/ports/com60");
    ProcessResult run = Doctor({"COM60"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "nothing found that keeps COM60 from this user\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(DoctorProgramTest, EachFindingIsOneLineAndTheStatusIsOne) {
    fs::create_symlink("/dev/ttyUSB99", stage / "config/varnel/ports/com61");
    fs::create_directories(stage / "root/proc/812");
    std::ofstream(stage / "root/proc/812/comm") << "ModemManager\n";
    ProcessResult run = Doctor({});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2) << run.out;
    // rfind from position 0 can match only at the start, so this is the first line; the newline in
    // the search below puts the link finding at the start of the second.
    EXPECT_EQ(run.out.rfind("modemmanager: ModemManager (pid 812)", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("\nlink: " + (stage / "config/varnel/ports/com61").string()),
              std::string::npos)
        << run.out;
}

TEST_F(DoctorProgramTest, TakesAtMostOnePort) {
    ProcessResult run = Doctor({"COM1", "COM2"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "varnel-cli: doctor takes only a port\nTry 'varnel-cli --help'.\n");
}

}  // namespace
