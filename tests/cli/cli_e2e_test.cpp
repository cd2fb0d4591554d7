// varnel-cli against the simulated device on a pseudo-terminal, through
// the real POSIX serial back end: every command, every exit status, the
// time-out, and what a failing command reports. Each test has its own
// configuration directory, so its port links are its own.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/child_process.h"
#include "tests/cli/json_reader.h"
#include "tests/cli/profile_reader.h"
#include "tests/devsim/devsim_process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The port number used when a test names none: StartDevice, StopDevice, Port and ReadTableNow
// default to it. Several expected texts and usage cases spell it out as "COM5", among them the
// ERROR_ACCESS_DENIED lines and the "COM5-" prefix of a backup's name, so a change here has to be
// made there too.
constexpr int kCom = 5;
// Status 1 covers more than a wrong command line: the tests below also expect it for a parameter
// file that is missing or bad, a value that is refused, a backup that cannot be written and
// standard output that cannot take the result.
constexpr int kUsage = 1;
// Expected when the port itself is the trouble: no device under the number, a link to nothing,
// access denied, a lock held by another program, or a device that hangs up during the run.
constexpr int kPortUnavailable = 2;
// Expected when the port opened but an answer stayed away for the whole time-out. A line that was
// closed gives kPortUnavailable instead, so the two stay apart.
constexpr int kNoReply = 3;
// Expected when the device answered with a refusal, and also when it confirmed a write but the
// value read back is not the one written.
constexpr int kDeviceFailure = 4;
// What diff ends with when it lists a difference. import --dry-run prints the same lines but ends
// with 0.
constexpr int kDiffers = 5;
// Expected when the device's work is done but its journal record could not be closed, and when a
// journal listing cannot be had from its server. A journal that fails before the first write gives
// kUsage, as nothing was sent then.
constexpr int kJournalFailed = 6;

// Upper bounds, far above what a healthy run needs.
constexpr auto kDeviceStartLimit = 20s;
// RunProcess kills the tool after this time and sets timedOut. It has to stay above the longest
// --timeout a test passes (20 seconds) and above the transfers at 600 baud, or slow runs would be
// cut off and read as failures.
constexpr auto kCliRunLimit = 60s;
// Short reply time for the tests that wait for a silence from the start.
const std::string kShortTimeout = "0.5";
// Reply time for a test whose device answers the read before it goes quiet:
// long enough that a busy machine still gets those replies in.
const std::string kReadThenSilenceTimeout = "2";

// Kept without its newline so that it serves both ways: searched for as part of standard error,
// and put together with "\n" where a test compares the whole of it.
const std::string kNothingWritten = "varnel-cli: nothing was written to the device";
// The second and last line of every usage error in these tests; the tests add its newline
// themselves.
const char kTryHelp[] = "Try 'varnel-cli --help'.";

// Standard error without the line that names the backup written.
std::string WithoutBackupNote(const std::string& err) {
    // A backup's path differs from run to run, so a test that compares the whole of standard error
    // drops that line first. For example "backup: /x/a.ini\n参数已提交\n" becomes "参数已提交\n".
    std::istringstream lines(err);
    std::string line, kept;
    while (std::getline(lines, line)) {
        // rfind with position 0 can match only at the start of the line, so a line that merely
        // mentions a backup further on is kept. getline took the newline off; it is put back here.
        if (line.rfind("backup: ", 0) != 0) kept += line + "\n";
    }
    return kept;
}

// Gives the bytes as they are, CR LF included, since the parameter files are compared byte for
// byte. A file that cannot be opened gives "", the same as an empty one.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces what the file held. The stream is closed on return, so the content is complete before
// the tool is started. Directories are not created and a failed open is not reported; the
// directory has to be there already.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The text put behind a failed check, so that a failure in a child process can be understood from
// the test log alone: status, time-out and both outputs.
std::string Describe(const ProcessResult& run) {
    return "exit " + std::to_string(run.exitCode) + (run.timedOut ? " (timed out)" : "") +
           "\n--- stdout\n" + run.out + "--- stderr\n" + run.err;
}

// The fixture behind every test here. SetUp makes a directory under /tmp and an environment that
// points the tool's configuration, state and locks into it; StartDevice runs a simulated device
// that publishes its port in that configuration; Cli runs the tool with the same environment, so
// it finds that port. gtest makes a new fixture for each test, so no values, backups or links pass
// from one test to the next.
class CliEndToEnd : public ::testing::Test {
  protected:
    // A fatal failure here makes gtest skip the test body, so a test can rely on the directories
    // and on a profile that is not empty.
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be an array of our own and
        // not a pointer to a literal. The directory is made with mode 0700, which tests that play
        // another user have to open up.
        char pattern[] = "/tmp/varnel-cli-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
        config = scratch + "/config";
        fs::create_directories(config);
        // The path is only named, not created. The tool makes it when it needs it, one test puts a
        // plain file there to make backups fail, and Backups() has to cope with its absence.
        state = scratch + "/state";
        // Lock files go to the test's own directory, never the system's.
        locks = scratch + "/locks";
        fs::create_directories(locks);
        // LC_ALL outranks the other locale variables of the machine the tests run on, so the
        // messages come in the source language that the expected texts are written in. Tests that
        // need more variables append to env before they call Cli.
        env = EnvironmentWith({"XDG_CONFIG_HOME=" + config, "XDG_STATE_HOME=" + state,
                               "LC_ALL=C.UTF-8", "VARNEL_LOCK_DIR=" + locks});
        std::vector<std::string> problems;
        // The expected values are read from the very profile the device is started with, so the
        // tests follow the profile when it changes. A test that sets profilePath to a file of its
        // own can no longer compare with `profile`, which stays as read here.
        profile = ReadProfile(VARNEL_DEVSIM_PROFILE, problems);
        ASSERT_TRUE(problems.empty()) << problems.front();
        ASSERT_FALSE(profile.empty());
    }

    void TearDown() override {
        // The devices go first, so that their processes have ended before the directory with their
        // state files and links is removed.
        devices.clear();
        std::error_code ignored;
        // The overload with an error code: a leftover that cannot be removed does not turn a
        // passed test into a failed one.
        fs::remove_all(scratch, ignored);
    }

    // One state file for each COM number. It outlives StopDevice, which is how a test shows that a
    // value was stored: it stops the device, starts it again under the same number and reads.
    std::string StatePath(int com) const {
        return scratch + "/com" + std::to_string(com) + ".state";
    }

    // Starts the simulated device as COM<com>; its device path is kept in
    // devicePaths. Use with ASSERT_NO_FATAL_FAILURE.
    void StartDevice(int com = kCom, std::vector<std::string> faults = {}) {
        std::vector<std::string> args = {"--com",     std::to_string(com), "--profile",
                                         profilePath, "--state",           StatePath(com)};
        // The faults are further options of the simulated device, such as {"--fail-command",
        // "SAVE"}; they are appended as given.
        args.insert(args.end(), faults.begin(), faults.end());
        auto device = std::make_unique<devsim_test::DevsimProcess>(config, args);
        // The checks in here leave only this method when they fail, not the test. That is why
        // callers wrap the call in ASSERT_NO_FATAL_FAILURE: otherwise the test would run on
        // without a device.
        ASSERT_TRUE(device->Started());
        // Waits until the device says that it is ready, so the tool never runs before the port
        // exists. Without a ready line in time the optional is empty, and the && below keeps it
        // from being read; the device's own error output goes into the message.
        std::optional<devsim_test::ReadyLine> ready = device->WaitReady(kDeviceStartLimit);
        ASSERT_TRUE(ready && ready->comNumber == com) << "the simulated device did not come up:\n"
                                                      << device->ErrorOutput();
        devicePaths[com] = ready->devicePath;
        // A process already held under this number is ended by this assignment, which is after the
        // new one has come up. To restart a device, call StopDevice first, so that the two never
        // share a link and a state file.
        devices[com] = std::move(device);
    }

    // Dropping the object ends the process. The state file and the entry in devicePaths stay; a
    // number that is not running is no error.
    void StopDevice(int com = kCom) { devices.erase(com); }

    // Each call is a new process, so nothing carries over between two calls but what is on disk
    // and in the device. env is taken as it is at the time of the call. `program` lets a test run
    // a copy of the tool, or the simulated device, in the same way.
    ProcessResult Cli(const std::vector<std::string>& args,
                      const std::string& program = VARNEL_CLI_PATH) {
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProcess(argv, env, scratch, kCliRunLimit);
    }

    std::string Port(int com = kCom) const { return "COM" + std::to_string(com); }

    // As Cli, with standard output sent to a path. `out` in the result stays empty then, so a test
    // can look only at the status and at standard error.
    ProcessResult CliTo(const std::string& stdoutPath, const std::vector<std::string>& args) {
        std::vector<std::string> argv = {VARNEL_CLI_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProcess(argv, env, scratch, kCliRunLimit, stdoutPath);
    }

    // The backups written so far, by name.
    std::vector<std::string> Backups() const {
        std::vector<std::string> paths;
        // With an error code a directory that does not exist gives an empty loop and no exception.
        // An empty result therefore means "no backup", whether or not the directory was ever made.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(state + "/varnel/backups", error)) {
            // Hidden: the temporaries' directory and each port's index.
            if (entry.path().filename().string().front() == '.') continue;
            paths.push_back(entry.path().string());
        }
        // A directory is listed in no promised order; sorting makes results comparable with a
        // fixed list.
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    // The device's values as the tool reads them now.
    std::string ReadTableNow(int com = kCom) {
        // Uses the tool itself, so it needs a running device. A failed read is noted without
        // stopping: ASSERT cannot be used in a function that returns a value. The output is
        // returned all the same, and the caller's comparison then fails as well.
        ProcessResult run = Cli({"read", Port(com)});
        EXPECT_EQ(run.exitCode, 0) << Describe(run);
        return run.out;
    }

    std::string scratch;
    std::string config;
    std::string state;  // backups go below it
    std::string locks;
    std::vector<std::string> env;
    std::vector<ProfileParam> profile;
    std::string profilePath = VARNEL_DEVSIM_PROFILE;  // what StartDevice runs
    // Owns the running devices by COM number: taking an entry out ends its process.
    std::map<int, std::unique_ptr<devsim_test::DevsimProcess>> devices;
    // The pseudo-terminal's path as the device reported it. Entries stay after StopDevice, and a
    // restarted device may report another path, so read it again after StartDevice.
    std::map<int, std::string> devicePaths;
};

// ---- read -----------------------------------------------------------------

TEST_F(CliEndToEnd, ReadPrintsEveryParameterByteForByteAsTheProfileHoldsIt) {
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    ProcessResult run = Cli({"read", Port()});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    // The whole output is compared, so a row too many, a wrong order or a stray blank fails here.
    // The loop below then checks the two value columns on their own, which says which parameter is
    // wrong.
    EXPECT_EQ(run.out, TableText(profile));
    EXPECT_EQ(run.err, "");

    // Every value comes back exactly as the profile's bytes, also one that
    // holds 0x26, the byte that starts the next entry of the reply; the
    // fifth column gives it as text where it is text.
    std::istringstream lines(run.out);
    std::string line;
    for (const ProfileParam& param : profile) {
        ASSERT_TRUE(std::getline(lines, line));
        std::vector<std::string> fields;
        std::istringstream columns(line);
        for (std::string field; std::getline(columns, field, '\t');) fields.push_back(field);
        // getline gives no field for what follows the last tab when that is empty.
        // "note\t3\t16\t\t" splits into "note", "3", "16" and one empty field, four in all; the
        // missing fifth is added here.
        if (line.back() == '\t') fields.push_back("");
        ASSERT_EQ(fields.size(), 5u) << line;
        EXPECT_EQ(fields[3], LowerHex(param.bytes)) << param.name;
        EXPECT_EQ(fields[4], TextColumn(param.bytes)) << param.name;
    }
}

// libsqlite3 and libudev are loaded by the commands that use them, not at
// every start: a read and an export map neither, an import (its journal
// record, its port's identity) maps both. The dynamic loader names every
// library it maps on standard error with LD_DEBUG=files.
TEST_F(CliEndToEnd, OnlyTheCommandsThatUseThemLoadSqliteAndUdev) {
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    const std::string file = scratch + "/loaded.ini";
    // volume differs from the device's 0032, so the import really writes and does not end early
    // with nothing to do.
    WriteFile(file, "[PARAM]\r\nvolume=0064\r\n");
    struct Case {
        std::vector<std::string> args;
        bool loads;
    };
    const Case cases[] = {
        {{"read", Port()}, false},
        {{"export", Port(), scratch + "/exported.ini"}, false},
        {{"import", Port(), file}, true},
    };
    const std::vector<std::string> saved = env;
    // Appended to the environment the tool is started with, and taken out again below. The
    // loader's lines land on standard error among the tool's own, which is why the check searches
    // it and does not compare it whole.
    env.push_back("LD_DEBUG=files");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        ProcessResult run = Cli(c.args);
        ASSERT_EQ(run.exitCode, 0) << Describe(run);
        for (const char* library : {"file=libsqlite3.so", "file=libudev.so"}) {
            // Compares "was it found" with "should it be", so one line covers both directions: a
            // read must not name the library, and an import must.
            EXPECT_EQ(run.err.find(library) != std::string::npos, c.loads) << library;
        }
    }
    env = saved;
}

TEST_F(CliEndToEnd, ReadShowsTextValuesAsTextInTheFifthColumn) {
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    ProcessResult run = Cli({"read", Port()});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    // One row for each kind of value: plain text, text in GBK that is shown as UTF-8, two numbers
    // whose text column stays empty, and a parameter with no value, where both last columns are
    // empty.
    for (const char* line :
         {"devname\t3\t32\t5661726e656c2d5254552d3031\tVarnel-RTU-01\n",
          "location\t3\t32\tc9cfbaa3c6d6b6ab3131306b56d5be\t上海浦东110kV站\n",
          "baud\t3\t4\t0001c200\t\n", "addr\t3\t1\t07\t\n", "note\t3\t16\t\t\n"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
    }
}

TEST_F(CliEndToEnd, NoiseBeforeEveryReplyDoesNotChangeWhatIsRead) {
    // The stray bytes come ahead of each reply frame, so the tool has to find where the frame
    // starts. The result must equal the table read over a quiet line.
    ASSERT_NO_FATAL_FAILURE(StartDevice(kCom, {"--noise", "40"}));
    ProcessResult run = Cli({"read", Port()});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(run.out, TableText(profile));
}

TEST_F(CliEndToEnd, TraceLinesGoToStandardErrorAndNeverToStandardOutput) {
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    ProcessResult traced = Cli({"--trace", "read", Port()});
    ASSERT_EQ(traced.exitCode, 0) << Describe(traced);
    EXPECT_EQ(traced.out, TableText(profile));
    // Shows that tracing was really on. Without it the equal tables above and below would say
    // nothing about where the trace goes.
    EXPECT_NE(traced.err.find("cComCommand===="), std::string::npos) << traced.err;

    ProcessResult quiet = Cli({"read", Port()});
    ASSERT_EQ(quiet.exitCode, 0) << Describe(quiet);
    EXPECT_EQ(quiet.out, traced.out);
    EXPECT_EQ(quiet.err, "");
}

// ---- ports ----------------------------------------------------------------

TEST_F(CliEndToEnd, PortsListsEachDeviceWithItsPathInNumberOrder) {
    // Device 12 is started first and "COM12" also sorts before "COM7" as text. Listing by start
    // order or by name would both put it first; only the order by number passes.
    ASSERT_NO_FATAL_FAILURE(StartDevice(12));
    ASSERT_NO_FATAL_FAILURE(StartDevice(7));
    ProcessResult run = Cli({"ports"});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    const std::string com7 = "COM7\t" + devicePaths[7] + "\n";
    const std::string com12 = "COM12\t" + devicePaths[12] + "\n";
    // Searched for and not compared whole, because the machine that runs the test may have serial
    // ports of its own in the list.
    size_t at7 = run.out.find(com7);
    size_t at12 = run.out.find(com12);
    ASSERT_NE(at7, std::string::npos) << run.out;
    ASSERT_NE(at12, std::string::npos) << run.out;
    EXPECT_LT(at7, at12);

    // A device that has gone is no longer listed.
    StopDevice(12);
    // The fixture's devicePaths still holds the stopped device's path, so its absence is checked
    // by the port name.
    ProcessResult after = Cli({"ports"});
    EXPECT_EQ(after.out.find("COM12\t"), std::string::npos) << after.out;
    EXPECT_NE(after.out.find(com7), std::string::npos) << after.out;
}

// Root passes every file mode: a user without access to a port is played
// by running the tool as nobody, with the test's tree open to it.
constexpr const char* kAsNobody[] = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                     "--clear-groups"};

TEST_F(CliEndToEnd, APortThisUserMayNotOpenIsMarkedAndItsCommandsSayWhy) {
    // Without root the file's owner could not be changed and the user could not be switched, so
    // the test is skipped and not failed.
    if (::geteuid() != 0 || ::access(kAsNobody[0], X_OK) != 0) {
        GTEST_SKIP() << "needs root and setpriv to run the tool as another user";
    }
    const group* dialout = ::getgrnam("dialout");
    if (dialout == nullptr) GTEST_SKIP() << "no dialout group";
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    // The device as a serial port usually is: root's, group dialout, 0660.
    const std::string device = devicePaths[kCom];
    ASSERT_EQ(::chown(device.c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(::chmod(device.c_str(), 0660), 0);
    // mkdtemp made the directory for its owner only. The other user needs search permission on
    // every directory down to the port links, or the tool would fail on the way and not at the
    // device. The port directory exists only once StartDevice has run, so this has to come after
    // it.
    for (const std::string& dir : {scratch, config, config + "/varnel", config + "/varnel/ports"}) {
        ASSERT_EQ(::chmod(dir.c_str(), 0755), 0) << dir;
    }
    // setpriv changes the user and then becomes the tool, so the exit status seen is the tool's
    // own.
    auto asNobody = [&](std::vector<std::string> args) {
        std::vector<std::string> argv(std::begin(kAsNobody), std::end(kAsNobody));
        argv.push_back(VARNEL_CLI_PATH);
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProcess(argv, env, scratch, kCliRunLimit);
    };

    // A port that may not be opened is a remark in the list, not an error of the command: the
    // status stays 0.
    ProcessResult listed = asNobody({"ports"});
    ASSERT_EQ(listed.exitCode, 0) << Describe(listed);
    EXPECT_NE(listed.out.find(Port() + "\t" + device +
                              "\tno access: add the user to the dialout group\n"),
              std::string::npos)
        << listed.out;

    ProcessResult read = asNobody({"read", Port()});
    EXPECT_EQ(read.exitCode, kPortUnavailable) << Describe(read);
    EXPECT_EQ(read.out, "");
    // 13 is EACCES on Linux, the reason the second message spells out as "Permission denied".
    EXPECT_NE(read.err.find("COM5 ERROR_ACCESS_DENIED,Error Code:13"), std::string::npos)
        << read.err;
    EXPECT_NE(read.err.find("varnel-cli: COM5 (" + config +
                            "/varnel/ports/com5) cannot be "
                            "opened: Permission denied; add the user to the dialout group\n"),
              std::string::npos)
        << read.err;

    // The user who may open it sees no remark.
    ProcessResult rootList = Cli({"ports"});
    // The newline straight after the path is the point: the same line without the "no access"
    // column.
    EXPECT_NE(rootList.out.find(Port() + "\t" + device + "\n"), std::string::npos) << rootList.out;
}

// The lock file other serial programs (minicom, picocom) make for a device.
std::string LockFileOf(const std::string& locks, const std::string& device) {
    // For example "/dev/pts/4" loses "/dev/" and becomes "pts/4", then "pts_4", and gives
    // "LCK..pts_4". The first five characters are cut without a look, so the path has to begin
    // with "/dev/".
    std::string name = device.substr(std::string("/dev/").size());
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    return locks + "/LCK.." + name;
}

TEST_F(CliEndToEnd, APortLockedByAnotherProgramIsRefusedAndFreeAgainOnceUnlocked) {
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    // This test's process is alive: its lock holds.
    const std::string lock = LockFileOf(locks, devicePaths[kCom]);
    char pid[16];
    // The usual form of such a lock: the process number right-aligned in ten columns and a
    // newline. That is 11 characters and the closing zero, which fit the 16 bytes.
    std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(::getpid()));
    WriteFile(lock, pid);

    ProcessResult refused = Cli({"read", Port()});
    EXPECT_EQ(refused.exitCode, kPortUnavailable) << Describe(refused);
    EXPECT_EQ(refused.out, "");
    // 16 is EBUSY on Linux, "Device or resource busy" in the message below. The first word is the
    // same as for missing rights, so only the number tells the two apart.
    EXPECT_NE(refused.err.find("COM5 ERROR_ACCESS_DENIED,Error Code:16"), std::string::npos)
        << refused.err;
    // The holder is named: this test's process, by its name in /proc.
    EXPECT_NE(refused.err.find("cannot be opened: Device or resource busy; another program "
                               "holds the port ("),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find(", pid " + std::to_string(::getpid()) + ")\n"), std::string::npos)
        << refused.err;
    // The refused run must leave the holder's file exactly as it was; a lock that was taken over
    // or rewritten would free the port for a third program.
    EXPECT_EQ(ReadFile(lock), pid);

    // Unlocked, the port works, and the tool leaves no lock of its own.
    fs::remove(lock);
    ProcessResult read = Cli({"read", Port()});
    EXPECT_EQ(read.exitCode, 0) << Describe(read);
    // An empty directory shows two things: the test's own lock is gone, and the lock the tool took
    // for its read was removed when it ended.
    EXPECT_TRUE(fs::is_empty(locks));
}

// ---- export ---------------------------------------------------------------

std::string ParamFileText(const std::vector<ProfileParam>& params) {
    // Builds what an export should hold: the section line, then one "name=value" line for each
    // parameter in the profile's order, with CR LF line ends. Backups have the same form and are
    // compared with it too.
    std::string text = "[PARAM]\r\n";
    for (const ProfileParam& param : params)
        text += param.name + "=" + ValueAsRead(param.bytes) + "\r\n";
    return text;
}

TEST_F(CliEndToEnd, ExportWritesEveryParameterToTheFileAndPrintsItsPath) {
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    const std::string file = scratch + "/device.ini";
    ProcessResult run = Cli({"export", Port(), file});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    // The path goes alone to standard output, where a script can pick it up; the remark that the
    // export is done goes to standard error.
    EXPECT_EQ(run.out, file + "\n");
    EXPECT_EQ(run.err, "参数导出完成\n");
    EXPECT_EQ(ReadFile(file), ParamFileText(profile));
}

TEST_F(CliEndToEnd, ExportWithoutFileWritesParamIniBesideTheProgram) {
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    // A copy of the program in a directory of its own, so the default path
    // is the test's.
    const std::string bin = scratch + "/bin";
    // The default target depends on where the program lies. Running the copy keeps param.ini out
    // of the build directory, where parallel runs would meet.
    fs::create_directories(bin);
    const std::string program = bin + "/varnel-cli";
    fs::copy_file(VARNEL_CLI_PATH, program);
    fs::permissions(program, fs::perms::owner_all);

    // Runs the copy by handing its path to Cli; the environment and so the port stay the test's
    // own.
    ProcessResult run = Cli({"export", Port()}, program);
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(run.out, bin + "/param.ini\n");
    EXPECT_EQ(ReadFile(bin + "/param.ini"), ParamFileText(profile));
}

TEST_F(CliEndToEnd, ExportToDashWritesTheFileContentToStandardOutput) {
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    ProcessResult run = Cli({"export", Port(), "-"});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    // The content and the closing remark travel on different streams, so a pipe behind the command
    // receives the file's bytes and nothing else.
    EXPECT_EQ(run.out, ParamFileText(profile));
    EXPECT_EQ(run.err, "参数导出完成\n");
    EXPECT_FALSE(fs::exists(scratch + "/-"));
}

// Only a regular file is replaced: a FIFO (here behind a link) is left as it
// is and the export says why.
TEST_F(CliEndToEnd, ExportOntoSomethingOtherThanARegularFileFailsAndLeavesIt) {
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    const std::string fifo = scratch + "/fifo";
    // Opening a FIFO for writing waits until someone reads it. A tool that tried would hang until
    // the run limit, so the type has to be found out first.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = scratch + "/device.ini";
    // The link's own name ends in .ini and looks harmless: what counts is the type of the thing it
    // leads to.
    fs::create_symlink(fifo, link);
    ProcessResult run = Cli({"export", Port(), link});
    EXPECT_EQ(run.exitCode, kUsage) << Describe(run);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("参数导出失败 " + link + " not a regular file (FIFO)"),
              std::string::npos)
        << run.err;
    // Both are checked because an export that replaced the target by renaming a new file over it
    // would leave the FIFO alone but turn the link into a regular file.
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(CliEndToEnd, ExportThatCannotWriteItsFileFailsAsABadFile) {
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    // The missing directory makes the write fail for root as well, which a file mode would not.
    const std::string file = scratch + "/no-such-dir/device.ini";
    ProcessResult run = Cli({"export", Port(), file});
    EXPECT_EQ(run.exitCode, kUsage) << Describe(run);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("参数导出失败"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(file));
}

// ---- import ---------------------------------------------------------------

TEST_F(CliEndToEnd, ImportWritesStoresAndPrintsTheTableReadBack) {
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    const std::string file = scratch + "/provision.ini";
    // fwver is read-only: its key is ignored. Letter case of keys does not
    // matter; the device reports its values in lower case.
    WriteFile(file, "[PARAM]\r\nVolume=0064\r\naddr=0A\r\nfwver=00\r\n[OTHER]\r\nip=00000000\r\n");
    // Two values change and nothing else: ip stands under [OTHER], and only keys of the [PARAM]
    // section count. addr was given as 0A and comes back as 0a.
    const std::string expected = TableText(profile, {{"volume", "0064"}, {"addr", "0a"}});

    ProcessResult run = Cli({"import", Port(), file});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    // What is printed is the table read again after the writes, not the file's content, so it also
    // shows that the values arrived.
    EXPECT_EQ(run.out, expected);
    EXPECT_NE(run.err.find("参数已提交"), std::string::npos) << run.err;

    // Stored: a device started again from its state file still has them.
    StopDevice();
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    EXPECT_EQ(ReadTableNow(), expected);
}

// What export writes, import gives back unchanged: every value of the
// device, zero bytes and 0x26 bytes included, is what it was before.
TEST_F(CliEndToEnd, ExportThenImportLeavesEveryValueOfTheDeviceUnchanged) {
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    const std::string file = scratch + "/round-trip.ini";
    // The exported file lists the read-only parameters too. Import passes over them, so the file
    // can go back as it is, without editing.
    ProcessResult exported = Cli({"export", Port(), file});
    ASSERT_EQ(exported.exitCode, 0) << Describe(exported);
    ProcessResult imported = Cli({"import", Port(), file});
    ASSERT_EQ(imported.exitCode, 0) << Describe(imported);
    EXPECT_EQ(imported.out, TableText(profile));

    // Stored as they were: a device started again from its state file.
    StopDevice();
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    // Read after a restart, so the comparison is with the state file and not with what the old
    // process still had in memory.
    EXPECT_EQ(ReadTableNow(), TableText(profile));
}

// A device that cannot fit every value into one values reply leaves some
// out: the tool names them, and import does not write them back.
TEST_F(CliEndToEnd, ParametersMissingFromTheValuesReplyAreNamedAndNotImported) {
    profilePath = scratch + "/big.profile";
    // Two hex digits make a byte: 5000 digits fill the declared 2500 bytes. Together with the 2000
    // bytes of the second parameter that is more than the simulated device puts into one reply.
    const std::string big(2 * 2500, 'a');
    const std::string after(2 * 2000, 'b');
    WriteFile(profilePath, "big 3 2500 " + big + "\nafter 3 2000 " + after + "\n");
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    const std::string named = "varnel-cli: the device sent no value for: after\n";

    ProcessResult read = Cli({"read", Port()});
    ASSERT_EQ(read.exitCode, 0) << Describe(read);
    // The parameter without a value keeps its row, with flags and maximum length but empty value
    // columns, and the read still ends with 0. Only the line on standard error tells it from a
    // parameter that is really empty.
    EXPECT_EQ(read.out, "big\t3\t2500\t" + big + "\t\nafter\t3\t2000\t\t\n");
    EXPECT_EQ(read.err, named);

    const std::string file = scratch + "/big.ini";
    // The file names nothing but the parameter whose value did not come. Once that is left out
    // there is nothing to write, so the import ends with "no parameters to import".
    WriteFile(file, "[PARAM]\r\nafter=" + std::string(2 * 2000, 'c') + "\r\n");
    ProcessResult imported = Cli({"import", Port(), file});
    EXPECT_EQ(imported.exitCode, kUsage) << Describe(imported);
    EXPECT_NE(imported.err.find(named), std::string::npos) << imported.err;
    EXPECT_NE(imported.err.find("无可以导入的参数"), std::string::npos) << imported.err;
}

// A device that lists 60 parameters: the table holds the first 50, and
// the tool says so on standard error and in --json; a set of one beyond
// the table says that, not that the device has no such parameter.
TEST_F(CliEndToEnd, ParametersBeyondTheTableOfFiftyAreTold) {
    profilePath = scratch + "/sixty.profile";
    std::string text;
    // Each value is two bytes written as the number itself, filled up to four digits: p7 gets 0007
    // and p60 gets 0060. The list has to be longer than 50 for this test to show anything.
    for (int i = 1; i <= 60; ++i)
        text +=
            "p" + std::to_string(i) + " 3 2 00" + (i < 10 ? "0" : "") + std::to_string(i) + "\n";
    WriteFile(profilePath, text);
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    const std::string told =
        "varnel-cli: the device lists 60 parameters; only the first 50 are read, exported and "
        "backed up; not p51, p52, p53, p54, p55, p56, p57, p58, p59, p60\n";

    ProcessResult read = Cli({"read", Port()});
    ASSERT_EQ(read.exitCode, 0) << Describe(read);
    EXPECT_EQ(read.err, told);
    // The rest is not read: one output line for each of the first 50 parameters and none for p51
    // to p60.
    EXPECT_EQ(std::count(read.out.begin(), read.out.end(), '\n'), 50);

    ProcessResult json = Cli({"--json", "read", Port()});
    ASSERT_EQ(json.exitCode, 0) << Describe(json);
    EXPECT_NE(json.out.find("{\"name\": \"p50\", \"flags\": 3"), std::string::npos) << json.out;
    // The parameters beyond the table stand at the end of the array with their name and a mark
    // instead of a value, so a program reading the JSON also learns that something is missing.
    EXPECT_NE(json.out.find("{\"name\": \"p60\", \"beyond_table\": true}\n]"), std::string::npos)
        << json.out;

    ProcessResult set = Cli({"set", Port(), "p55=0099"});
    EXPECT_EQ(set.exitCode, kUsage) << Describe(set);
    EXPECT_NE(set.err.find("varnel-cli: p55: listed by the device beyond the table of 50 "
                           "parameters; it cannot be read or set\n"),
              std::string::npos)
        << set.err;
    EXPECT_EQ(set.err.find("no such parameter"), std::string::npos) << set.err;

    // A parameter inside the table can still be set on such a device. The backup made before the
    // write holds only the table, and the run says which names it lacks.
    ProcessResult written = Cli({"set", Port(), "p1=0099"});
    ASSERT_EQ(written.exitCode, 0) << Describe(written);
    EXPECT_NE(written.err.find("varnel-cli: the backup lacks the parameters beyond the table: "
                               "p51, p52, p53, p54, p55, p56, p57, p58, p59, p60\n"),
              std::string::npos)
        << written.err;
}

// One way in which an import's file can be wrong. `name` becomes part of the test's name and
// `pathKind` says what IsReportedBeforeAnythingIsWritten puts at the path before the tool runs.
struct FileProblemCase {
    const char* name;
    const char* content;   // written to the file; null: the file is not created
    const char* pathKind;  // "file", "missing", "empty", "directory", "fifo"
    const char* message;   // expected on standard error
};

// gtest prints a parameter with this function when it finds one; without it the test output would
// show the bytes of the struct.
void PrintTo(const FileProblemCase& c, std::ostream* out) {
    *out << c.name;
}

// Joins the fixture with the case table: each case is a test of its own, with a new directory and
// a device fresh from the profile.
class ImportFileProblem : public CliEndToEnd,
                          public ::testing::WithParamInterface<FileProblemCase> {};

TEST_P(ImportFileProblem, IsReportedBeforeAnythingIsWritten) {
    const FileProblemCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    std::string path = scratch + "/import.ini";
    // An empty argument is not the same as a missing file: the tool is given "" as the path and
    // has its own message for it.
    if (std::string(c.pathKind) == "empty") path = "";
    if (std::string(c.pathKind) == "directory") fs::create_directories(path);
    if (std::string(c.pathKind) == "fifo") {
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    }
    if (std::string(c.pathKind) == "device") path = "/dev/zero";
    // For the kinds without content nothing is written here, so "missing" leaves the path without
    // a file and the special files stay as they were made.
    if (c.content != nullptr) WriteFile(path, c.content);

    ProcessResult run = Cli({"import", Port(), path});
    EXPECT_EQ(run.exitCode, kUsage) << Describe(run);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(kNothingWritten), std::string::npos) << run.err;
    // The message alone is not trusted: the device is read again and must hold the profile's
    // values.
    EXPECT_EQ(ReadTableNow(), TableText(profile));
}

// In NotHex and OddLength a good addr stands before the bad volume. Because the device must be
// unchanged afterwards, these cases also show that one bad value holds back the whole file, not
// only its own line. "064" fails because three digits do not make whole bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportFileProblem,
    ::testing::Values(FileProblemCase{"Missing", nullptr, "missing", "参数文件不存在"},
                      FileProblemCase{"EmptyPath", nullptr, "empty", "请选择导入参数路径"},
                      // Anything but a regular file is refused before it is opened.
                      FileProblemCase{"Directory", nullptr, "directory",
                                      "import.ini: not a regular file (directory)\n"},
                      FileProblemCase{"Fifo", nullptr, "fifo",
                                      "import.ini: not a regular file (FIFO)\n"},
                      FileProblemCase{"Device", nullptr, "device",
                                      "varnel-cli: /dev/zero: not a regular file (character "
                                      "device)\n"},
                      FileProblemCase{"NotHex", "[PARAM]\r\naddr=0a\r\nvolume=00zz\r\n", "file",
                                      "参数文件中的参数值无效:"},
                      FileProblemCase{"OddLength", "[PARAM]\r\naddr=0a\r\nvolume=064\r\n", "file",
                                      "参数文件中的参数值无效:"},
                      FileProblemCase{"OnlyReadOnlyKeys", "[PARAM]\r\nfwver=00\r\nsn=01\r\n",
                                      "file", "无可以导入的参数"},
                      FileProblemCase{"NoSection", "addr=0a\r\n", "file", "无可以导入的参数"}),
    [](const ::testing::TestParamInfo<FileProblemCase>& info) { return info.param.name; });

// ---- set ------------------------------------------------------------------

TEST_F(CliEndToEnd, SetWritesEachValueStoresAndPrintsTheTableReadBack) {
    // Three spellings of a value in one command: plain hex, bytes parted by a blank, and a capital
    // letter. All three come back in the tool's own form: 0064, 4142 and 0a.
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    const std::string expected =
        TableText(profile, {{"volume", "0064"}, {"devname", "4142"}, {"addr", "0a"}});

    ProcessResult run = Cli({"set", Port(), "volume=0064", "devname=41 42", "addr=0A"});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(run.out, expected);
    // After the backup line is taken out the remark that the values were submitted must be all
    // that is left, so any extra warning on the normal path fails here.
    EXPECT_EQ(WithoutBackupNote(run.err), "参数已提交\n");

    StopDevice();
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    EXPECT_EQ(ReadTableNow(), expected);
}

TEST_F(CliEndToEnd, SetOfTheValueAlreadyHeldOnlyStores) {
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    // --trace puts the frames on standard error in hex, and the search below relies on that. The
    // value equals the profile's, so there is no write to send, yet the command succeeds and the
    // store is still confirmed.
    ProcessResult run = Cli({"--trace", "set", Port(), "addr=07"});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(run.out, TableText(profile));
    // No write command went out: "#SET_" is 235345545f on the wire.
    EXPECT_EQ(run.err.find("235345545f"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("参数已提交"), std::string::npos) << run.err;
}

// One pair that set must refuse. `message` is a part of the expected line, not the whole of it.
struct ValueProblemCase {
    const char* name;
    const char* pair;
    const char* message;
};

void PrintTo(const ValueProblemCase& c, std::ostream* out) {
    *out << c.name;
}

// As ImportFileProblem, for values given on the command line: a new device for each case.
class SetValueProblem : public CliEndToEnd,
                        public ::testing::WithParamInterface<ValueProblemCase> {};

TEST_P(SetValueProblem, IsReportedBeforeAnythingIsWritten) {
    const ValueProblemCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    // A good pair first: it must not reach the device either.
    ProcessResult run = Cli({"set", Port(), "addr=0a", c.pair});
    EXPECT_EQ(run.exitCode, kUsage) << Describe(run);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // Pairs are checked together before the first is sent. Were they handled one by one, addr=0a
    // would already be in the device when the second pair failed.
    EXPECT_NE(run.err.find(kNothingWritten), std::string::npos) << run.err;
    EXPECT_EQ(ReadTableNow(), TableText(profile));
}

// On the command line a name must match in letter case, so VOLUME is unknown, while keys of a
// parameter file match without regard to it. "volume=" and "volume=  " give the same message, as
// blanks do not count as digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetValueProblem,
    ::testing::Values(
        ValueProblemCase{"UnknownName", "nosuch=01", "the device has no such parameter"},
        ValueProblemCase{"NameCaseDiffers", "VOLUME=0064", "the device has no such parameter"},
        ValueProblemCase{"ReadOnly", "fwver=00", "read-only"},
        ValueProblemCase{"HiddenReadOnly", "factory=00", "read-only"},
        ValueProblemCase{"OddLength", "volume=064", "十六进制值长度错误"},
        ValueProblemCase{"NotHex", "volume=00zz",
                         "请输入有效的HEX字符组合,(\"0-9\",\"A-F\",\"a-f\",\" \")"},
        ValueProblemCase{"Empty", "volume=", "设置值不能为空"},
        ValueProblemCase{"OnlyBlanks", "volume=  ", "设置值不能为空"}),
    [](const ::testing::TestParamInfo<ValueProblemCase>& info) { return info.param.name; });

// ---- wrong usage ------------------------------------------------------------

class WrongUsage : public CliEndToEnd,
                   public ::testing::WithParamInterface<std::vector<std::string>> {};

// No device is started here. The status is 1 and not 2 although some cases name COM5, so the
// command line is judged before the port is looked for.
TEST_P(WrongUsage, EndsWithOneLineAndTheHintToHelpAndStatus1) {
    ProcessResult run = Cli(GetParam());
    EXPECT_EQ(run.exitCode, kUsage) << Describe(run);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("varnel-cli: ", 0), 0u) << run.err;
    // Everything after the first newline must be exactly the hint, so there are two lines and no
    // more. If there is no newline at all, npos + 1 is 0, the whole text is compared and the check
    // fails as it should.
    EXPECT_EQ(run.err.substr(run.err.find('\n') + 1), std::string(kTryHelp) + "\n") << run.err;
}

// Each entry is a whole command line, the empty one included. The last two show that read takes a
// single port, while import takes a list but refuses the same port twice.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrongUsage,
    ::testing::Values(
        std::vector<std::string>{}, std::vector<std::string>{"frob"},
        std::vector<std::string>{"read"}, std::vector<std::string>{"read", "tty5"},
        std::vector<std::string>{"read", "COM0"}, std::vector<std::string>{"read", "COM5", "extra"},
        std::vector<std::string>{"import", "COM5"}, std::vector<std::string>{"set", "COM5"},
        std::vector<std::string>{"set", "COM5", "volume"},
        std::vector<std::string>{"--timeout", "0", "read", "COM5"},
        std::vector<std::string>{"--frob", "ports"}, std::vector<std::string>{"-x", "ports"},
        std::vector<std::string>{"read", "COM5", "--timeout"},
        std::vector<std::string>{"--json", "export", "COM5"},
        std::vector<std::string>{"read", "COM5,COM6"},
        std::vector<std::string>{"import", "COM5,COM5", "f.ini"}));

// GNU habit: the first of a bad option, help and version wins in the order
// given, so that "diff COM9 -xh" never ends with 0, diff's "no difference".
// A long option given a value it does not take is named whole, in clean text.
struct OptionErrorCase {
    std::vector<std::string> args;
    // Without the "varnel-cli: " in front and without the hint behind; the test adds both.
    std::string firstLine;
};

void PrintTo(const OptionErrorCase& c, std::ostream* out) {
    for (const std::string& arg : c.args) *out << arg << " ";
}

// Runs the cases below as tests of their own. They need no device: the options are refused before
// a port matters.
class FirstOptionError : public CliEndToEnd,
                         public ::testing::WithParamInterface<OptionErrorCase> {};

TEST_P(FirstOptionError, IsReportedWithTheHintAndStatus1) {
    ProcessResult run = Cli(GetParam().args);
    EXPECT_EQ(run.exitCode, kUsage) << Describe(run);
    EXPECT_EQ(run.out, "");
    // The whole of standard error is compared, so a second complaint about the same command line
    // would fail too.
    EXPECT_EQ(run.err, "varnel-cli: " + GetParam().firstLine + "\n" + kTryHelp + "\n");
}

// The values given beside the misplaced options are well formed, so the refusal can only come from
// the command they are used with. The last five cases each name the commands that do take the
// option.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirstOptionError,
    ::testing::Values(
        OptionErrorCase{{"diff", "COM9", "-xh"}, "unknown option '-x'"},
        OptionErrorCase{{"--json=1", "read", "COM9"}, "option '--json' doesn't allow an argument"},
        OptionErrorCase{{"--trace=x", "read", "COM9"},
                        "option '--trace' doesn't allow an argument"},
        OptionErrorCase{{"set", "COM9", "a=01", "--no-backup=y"},
                        "option '--no-backup' doesn't allow an argument"},
        OptionErrorCase{{"--help=x"}, "option '--help' doesn't allow an argument"},
        // An option the command does not use is refused, not ignored.
        OptionErrorCase{{"import", "--unit-name", "sn", "COM9", "f.ini"},
                        "--present, --ports, --unit-name and --units are for station"},
        OptionErrorCase{{"read", "COM9", "--present"},
                        "--present, --ports, --unit-name and --units are for station"},
        OptionErrorCase{{"read", "--since", "2026-12-14", "COM9"},
                        "--since, --until, --host and --port are for journal and report"},
        OptionErrorCase{{"report", "--unit", "sn-1"},
                        "--unit, --result, --operation and --reason are for journal"},
        OptionErrorCase{{"journal", "--output", "r.csv"}, "--output is for report"}));

TEST_F(CliEndToEnd, HelpPrintsTheUsageOnStandardOutput) {
    ProcessResult run = Cli({"--help"});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    // Help that was asked for is a result: it goes to standard output with status 0, while the
    // hint after a wrong command line goes to standard error.
    EXPECT_EQ(run.out.rfind("Usage: varnel-cli", 0), 0u) << run.out;
    EXPECT_EQ(run.err, "");
    // Every command and every option the tool takes.
    for (const char* word : {"  ports",          "  read COM<n>",
                             "  export COM<n>",  "  import COM<n>",
                             "  set COM<n>",     "  diff COM<n>",
                             "  journal",        "  station RECIPE.ini",
                             "-t, --timeout",    "--json",
                             "--no-backup",      "--only",
                             "--dry-run",        "--keep",
                             "--journal STORE",  "--unit ID",
                             "--port COM<n>",    "--since DATE",
                             "--result R",       "--present",
                             "--unit-name NAME", "--unit-values FILE.csv",
                             "--units N",        "--trace",
                             "-q, --quiet",      "-h, --help",
                             "-V, --version",    "  doctor",
                             "  report",         "--format FORM",
                             "--output FILE"}) {
        // The blanks before a command and the argument behind an option are part of the words
        // searched for, so a mere mention in running text does not count.
        EXPECT_NE(run.out.find(word), std::string::npos) << word;
    }
}

// ---- port not available -----------------------------------------------------

struct CommandCase {
    const char* name;
    std::vector<std::string> args;  // after the command name: "PORT" stands for the port
};

void PrintTo(const CommandCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<std::string> WithPort(const std::string& command, const std::vector<std::string>& rest,
                                  const std::string& port) {
    // For example {"read", {"PORT"}} with COM8 gives "read COM8". Only an argument that is exactly
    // "PORT" is replaced.
    std::vector<std::string> args = {command};
    for (const std::string& arg : rest) args.push_back(arg == "PORT" ? port : arg);
    return args;
}

// Runs each port failure against read, export, import and set, because all four open the port and
// begin with the same exchange and so have to end alike.
class EveryDeviceCommand : public CliEndToEnd, public ::testing::WithParamInterface<CommandCase> {
  protected:
    std::vector<std::string> Args(const std::string& port) {
        const CommandCase& c = GetParam();
        std::vector<std::string> rest = c.args;
        for (std::string& arg : rest) {
            // import needs a valid file here, or it would fail on the file with status 1 before
            // the port's trouble shows. export gets the same path as its target. The file is
            // written again at each call.
            if (arg == "FILE") {
                arg = scratch + "/values.ini";
                WriteFile(arg, "[PARAM]\r\nvolume=0064\r\n");
            }
        }
        return WithPort(c.name, rest, port);
    }
};

TEST_P(EveryDeviceCommand, PortThatNamesNoDeviceEndsWithStatus2) {
    // No device is started and no link exists for the number, so the run ends at the port and does
    // not wait for a time-out.
    ProcessResult run = Cli(Args("COM150"));
    EXPECT_EQ(run.exitCode, kPortUnavailable) << Describe(run);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("COM150"), std::string::npos) << run.err;
}

TEST_P(EveryDeviceCommand, LinkToAMissingDeviceEndsWithStatus2) {
    // No device has run in this test, so the port directory has to be made by hand. The link
    // exists but leads to nothing, like that of an adapter that was pulled out.
    fs::create_directories(config + "/varnel/ports");
    fs::create_symlink(scratch + "/unplugged", config + "/varnel/ports/com8");
    ProcessResult run = Cli(Args("COM8"));
    EXPECT_EQ(run.exitCode, kPortUnavailable) << Describe(run);
    EXPECT_EQ(run.out, "");
    // The message names the link and not its target: the link is what the user can look at and
    // repair.
    EXPECT_NE(run.err.find("COM8 (" + config +
                           "/varnel/ports/com8) cannot be opened: No such file or directory\n"),
              std::string::npos)
        << run.err;
}

TEST_P(EveryDeviceCommand, SilentDeviceEndsWithNoReplyNamingTheCommand) {
    ASSERT_NO_FATAL_FAILURE(StartDevice(kCom, {"--silent"}));
    std::vector<std::string> args = {"--timeout", kShortTimeout};
    // The time-out option goes in front of the command, for example "--timeout 0.5 read COM5".
    for (const std::string& arg : Args(Port())) args.push_back(arg);
    ProcessResult run = Cli(args);
    EXPECT_EQ(run.exitCode, kNoReply) << Describe(run);
    EXPECT_EQ(run.out, "");
    // Each command starts by asking for the parameter list, so this is the request left without an
    // answer, whichever command was given.
    EXPECT_NE(run.err.find("设备无应答: #GET_PARAM.ITEMS\n"), std::string::npos) << run.err;
}

TEST_P(EveryDeviceCommand, DeviceThatHangsUpEndsWithStatus2) {
    // The far end closes the line while the tool is at work. That has to be told from silence at
    // once: status 2, not 3 after a time-out.
    ASSERT_NO_FATAL_FAILURE(StartDevice(kCom, {"--hangup-after", "0"}));
    ProcessResult run = Cli(Args(Port()));
    EXPECT_EQ(run.exitCode, kPortUnavailable) << Describe(run);
    EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(Commands, EveryDeviceCommand,
                         ::testing::Values(CommandCase{"read", {"PORT"}},
                                           CommandCase{"export", {"PORT", "FILE"}},
                                           CommandCase{"import", {"PORT", "FILE"}},
                                           CommandCase{"set", {"PORT", "volume=0064"}}),
                         [](const ::testing::TestParamInfo<CommandCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- device failures ----------------------------------------------------------

struct DeviceFailureCase {
    // A fault of the simulated device, the command to run against it and the lines that must come
    // of it. Each line in `reported` is given without its newline.
    const char* name;
    std::vector<std::string> deviceFaults;
    std::vector<std::string> args;      // "PORT" stands for the port, "FILE" for a file
    std::vector<std::string> reported;  // lines expected on standard error
};

void PrintTo(const DeviceFailureCase& c, std::ostream* out) {
    *out << c.name;
}

// One test for each fault, on a device started with it.
class DeviceFailure : public CliEndToEnd,
                      public ::testing::WithParamInterface<DeviceFailureCase> {};

TEST_P(DeviceFailure, EndsWithStatus4AndSaysWhatWasWritten) {
    const DeviceFailureCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartDevice(kCom, c.deviceFaults));
    const std::string file = scratch + "/values.ini";
    WriteFile(file, "[PARAM]\r\naddr=0a\r\nvolume=0064\r\n");
    std::vector<std::string> args;
    // The placeholders are filled in here because the port's name and the test's directory are not
    // known when the case table is built.
    for (const std::string& arg : c.args)
        args.push_back(arg == "PORT" ? Port() : arg == "FILE" ? file : arg);

    ProcessResult run = Cli(args);
    EXPECT_EQ(run.exitCode, kDeviceFailure) << Describe(run);
    // No table is printed after a failure, so a script that looks only at standard output never
    // takes a half-written device for a finished one.
    EXPECT_EQ(run.out, "");
    for (const std::string& line : c.reported) {
        // With the newline in the search a line must end where it is expected to: "written to the
        // device: addr" would not match "written to the device: addr, volume".
        EXPECT_NE(run.err.find(line + "\n"), std::string::npos) << line << "\n" << run.err;
    }
}

// In LaterSetRefused volume is given first, yet addr is reported as written when volume is
// refused: the order of the command line does not decide the order of the writes. FirstSetRefused
// fails on the first write, so nothing was written, and StoreRefused fails after the write, so the
// value is in the device but not confirmed as stored.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceFailure,
    ::testing::Values(
        DeviceFailureCase{
            "ItemsRefused", {"--fail-command", "ITEMS"}, {"read", "PORT"}, {"获取参数列表失败"}},
        DeviceFailureCase{"ValuesRefused",
                          {"--fail-command", "VALUE"},
                          {"export", "PORT", "FILE"},
                          {"获取参数信息失败"}},
        DeviceFailureCase{"FirstSetRefused",
                          {"--fail-command", "SET:addr"},
                          {"import", "PORT", "FILE"},
                          {"参数;SET_addr_设置失败", kNothingWritten}},
        DeviceFailureCase{"LaterSetRefused",
                          {"--fail-command", "SET:volume"},
                          {"set", "PORT", "volume=0064", "addr=0a"},
                          {"参数;SET_volume_设置失败", "varnel-cli: written to the device: addr",
                           "varnel-cli: not stored: the store command was not sent"}},
        DeviceFailureCase{"StoreRefused",
                          {"--fail-command", "SAVE"},
                          {"set", "PORT", "volume=0064"},
                          {"保存参数失败", "varnel-cli: written to the device: volume",
                           "varnel-cli: the store command was not confirmed"}}),
    [](const ::testing::TestParamInfo<DeviceFailureCase>& info) { return info.param.name; });

TEST_F(CliEndToEnd, LostSetReplyEndsWithNoReplyNamingTheSet) {
    // Replies to writes arrive with a broken checksum: the host never sees one.
    ASSERT_NO_FATAL_FAILURE(StartDevice(kCom, {"--bad-lrc", "SET"}));
    // The device answers the reads and only then seems silent, so the time-out must be long enough
    // for those replies and still short enough to wait through once.
    ProcessResult run =
        Cli({"--timeout", kReadThenSilenceTimeout, "set", Port(), "addr=0a", "volume=0064"});
    EXPECT_EQ(run.exitCode, kNoReply) << Describe(run);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("设备无应答: #SET_addr_\n"), std::string::npos) << run.err;
    // A write whose reply was lost may or may not have taken effect. The tool says so, and does
    // not claim either "written" or "nothing was written". volume is not named, as it was never
    // sent.
    EXPECT_NE(run.err.find("varnel-cli: sent but not confirmed: addr\n"), std::string::npos)
        << run.err;
}

// ---- several devices ------------------------------------------------------------

TEST_F(CliEndToEnd, OneFileProvisionsSeveralDevicesInTurn) {
    const std::vector<int> ports = {3, 4, 11};
    // All three devices run at the same time, so each import also has to pick the right one out of
    // several ports.
    for (int com : ports) ASSERT_NO_FATAL_FAILURE(StartDevice(com));
    const std::string file = scratch + "/line.ini";
    WriteFile(file, "[PARAM]\r\ninterval=0078\r\nnote=6f6b\r\n");
    const std::string expected = TableText(profile, {{"interval", "0078"}, {"note", "6f6b"}});
    for (int com : ports) {
        ProcessResult run = Cli({"import", Port(com), file});
        EXPECT_EQ(run.exitCode, 0) << Port(com) << "\n" << Describe(run);
        EXPECT_EQ(run.out, expected) << Port(com);
    }
}

// ---- version, standard output --------------------------------------------------

TEST_F(CliEndToEnd, VersionPrintsTheProgramNameAndVersion) {
    for (const char* option : {"--version", "-V"}) {
        ProcessResult run = Cli({option});
        EXPECT_EQ(run.exitCode, 0) << Describe(run);
        // The expected version comes from the build, so the test needs no change for a new one.
        EXPECT_EQ(run.out, std::string("varnel-cli ") + VARNEL_VERSION + "\n");
        EXPECT_EQ(run.err, "");
    }
}

TEST_F(CliEndToEnd, TheSimulatedDeviceTellsItsVersionToo) {
    for (const char* option : {"--version", "-V"}) {
        // The same helper with another program: this run is the simulated device itself, which
        // prints its version and ends.
        ProcessResult run = Cli({option}, VARNEL_DEVSIM_PATH);
        EXPECT_EQ(run.exitCode, 0) << Describe(run);
        EXPECT_EQ(run.out, std::string("varnel-devsim ") + VARNEL_VERSION + "\n");
        EXPECT_EQ(run.err, "");
    }
}

TEST_F(CliEndToEnd, AResultThatCannotBeWrittenToStandardOutputIsAnError) {
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    // Takes in a table, JSON, a port list and a plain line of text. For the short outputs the
    // failure shows only when the buffer is flushed, so a tool that never checked the flush would
    // end with 0.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"read", Port()}, std::vector<std::string>{"--version"},
          std::vector<std::string>{"ports"}, std::vector<std::string>{"--json", "read", Port()}}) {
        // Every write to /dev/full fails with ENOSPC, which gives "disk full" without filling one.
        ProcessResult run = CliTo("/dev/full", args);
        EXPECT_EQ(run.exitCode, kUsage) << args.front() << "\n" << Describe(run);
        EXPECT_NE(run.err.find("varnel-cli: standard output: No space left on device"),
                  std::string::npos)
            << run.err;
    }
}

TEST_F(CliEndToEnd, ShortTimeoutOptionIsTheLongOne) {
    ASSERT_NO_FATAL_FAILURE(StartDevice(kCom, {"--silent"}));
    // Here the option stands behind the command and its port; elsewhere it stands in front. Both
    // places are allowed.
    ProcessResult run = Cli({"read", Port(), "-t", kShortTimeout});
    EXPECT_EQ(run.exitCode, kNoReply) << Describe(run);
    EXPECT_NE(run.err.find("设备无应答: #GET_PARAM.ITEMS"), std::string::npos) << run.err;
}

// ---- --timeout counts silence ---------------------------------------------------

TEST_F(CliEndToEnd, AReplySlowerThanTheTimeoutThatKeepsComingIsNotCutOff) {
    // At 600 baud (60 bytes a second) the values reply of the profile, over
    // 400 bytes, takes several seconds to arrive; the device is never
    // silent for a whole second while it does.
    size_t valueBytes = 0;
    for (const ProfileParam& param : profile) valueBytes += param.name.size() + param.bytes.size();
    // Keeps the test from passing for nothing. The names and raw bytes are only a part of the
    // reply, so dividing them by 60 bytes a second gives a lower bound for its length: 400 bytes
    // would take at least 6 seconds. Should the profile shrink until the reply fits the one-second
    // time-out, this fails.
    ASSERT_GT(valueBytes / 60, 3u);
    ASSERT_NO_FATAL_FAILURE(StartDevice(kCom, {"--baud", "600"}));
    ProcessResult run = Cli({"--timeout", "1", "read", Port()});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(run.out, TableText(profile));
}

TEST_F(CliEndToEnd, APortThatChattersWithoutAFrameStillMeetsTheTimeout) {
    // A byte every 200 ms and never a frame, like a log console on the
    // wrong port: those bytes do not count as a reply arriving.
    ASSERT_NO_FATAL_FAILURE(StartDevice(kCom, {"--silent", "--chatter", "200"}));
    const auto start = std::chrono::steady_clock::now();
    ProcessResult run = Cli({"--timeout", "2", "read", Port()});
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Checked first: a run killed at the limit has no exit status of its own, and the checks below
    // would only hide the cause.
    ASSERT_FALSE(run.timedOut) << "still waiting after the test's limit";
    EXPECT_EQ(run.exitCode, kNoReply) << Describe(run);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("设备无应答: #GET_PARAM.ITEMS\n"), std::string::npos) << run.err;
    // Loosely, for a loaded machine: it ended on the time-out, not on the
    // test's own limit.
    EXPECT_LT(elapsed, 2s + 20s);
}

// ---- port arguments ------------------------------------------------------------

TEST_F(CliEndToEnd, APortMayBeNamedByItsDevicePathOrALinkToIt) {
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    const std::string byId = scratch + "/usb-Varnel_RTU_0001-if00-port0";
    fs::create_symlink(devicePaths[kCom], byId);
    // The path itself and a link with a name of its own must both lead to the same port and the
    // same table.
    for (const std::string& port : {devicePaths[kCom], byId}) {
        ProcessResult run = Cli({"read", port});
        EXPECT_EQ(run.exitCode, 0) << port << "\n" << Describe(run);
        EXPECT_EQ(run.out, TableText(profile)) << port;
    }
}

// A tty in no range and named by no link (the device's /dev/pts/N once its
// link is gone, as /dev/ttyTHS1 would be) is a port for the run: COM177,
// nothing written into the port directory; the journal keeps its path.
TEST_F(CliEndToEnd, AnyTtyGivenByPathIsAPortNumberedForTheRun) {
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    const fs::path link = config + "/varnel/ports/com" + std::to_string(kCom);
    // Without the link the path belongs to no COM number the tool knows, although the device still
    // answers on it. The assertion makes sure that there was a link to take away.
    ASSERT_TRUE(fs::remove(link));
    const std::string tty = devicePaths[kCom];
    const std::string byId = scratch + "/usb-Board_0001-if00";
    fs::create_symlink(tty, byId);

    ProcessResult run = Cli({"read", tty});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(run.out, TableText(profile));
    EXPECT_EQ(run.err, "varnel-cli: COM177 is " + tty + " for this run\n");
    // -q silences the remark about the number given for the run, so nothing at all is left on
    // standard error.
    EXPECT_EQ(Cli({"read", "-q", byId}).err, "");

    const std::string journal = scratch + "/journal.sqlite";
    run = Cli({"set", "--journal", journal, byId, "addr=0A"});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    run = Cli({"journal", "--json", "--journal", journal});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    std::string error;
    std::optional<JsonValue> records = ParseJson(run.out, error);
    ASSERT_TRUE(records) << error << "\n" << run.out;
    ASSERT_EQ(records->items.size(), 1u) << run.out;
    EXPECT_EQ((*records).items[0]["port"].text, "COM177");
    // The port was given through byId, but the record holds the terminal's own path: the link is
    // followed before the path is written down.
    EXPECT_EQ((*records).items[0]["device_path"].text, tty);

    // The tty and a link to it are one port; nothing went into the port directory.
    run = Cli({"set", tty + "," + byId, "addr=0B"});
    EXPECT_EQ(run.exitCode, kUsage) << Describe(run);
    EXPECT_EQ(run.err, std::string("varnel-cli: COM177 is given twice\n") + kTryHelp + "\n");
    for (const auto& entry : fs::directory_iterator(config + "/varnel/ports")) {
        // symlink_status looks at the entry and does not follow it, so a link left in the
        // directory would be seen even if its target were gone.
        EXPECT_FALSE(fs::is_symlink(entry.symlink_status())) << entry.path();
    }
}

// A server journal without libpq (varnel-cli only suggests libpq5): one
// line that names the package, before anything is written. A file that is
// no library, found first on the library path, stands for a missing one.
TEST_F(CliEndToEnd, AServerJournalWithoutLibpqNamesThePackageToInstall) {
    fs::create_directories(scratch + "/no-libpq");
    // The loader finds this file first and cannot use it, so the outcome is the same whether or
    // not the machine has the real library.
    WriteFile(scratch + "/no-libpq/libpq.so.5", "");
    env.push_back("LD_LIBRARY_PATH=" + scratch + "/no-libpq");
    const std::string line =
        "varnel-cli: journal: libpq.so.5 cannot be loaded; install the package libpq5 (sudo apt "
        "install libpq5)\n";
    ProcessResult run = Cli({"journal", "--journal", "postgresql://db.example/line"});
    EXPECT_EQ(run.exitCode, kUsage) << Describe(run);
    EXPECT_EQ(run.err, line);
    // No device is started in this test. Status 1 and not 2 shows that the journal is settled
    // before the port is opened.
    run = Cli({"set", "--journal", "postgresql://db.example/line", Port(), "addr=0A"});
    EXPECT_EQ(run.exitCode, kUsage) << Describe(run);
    EXPECT_EQ(run.err, line + kNothingWritten + "\n");
}

// A path that is no tty ends with one line, before anything is opened: a
// FIFO would otherwise wait for a writer.
TEST_F(CliEndToEnd, APathThatIsNoTtyIsRefusedWithOneLine) {
    const std::string plain = scratch + "/stray-device";
    WriteFile(plain, "");
    const std::string fifo = scratch + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string nowhere = scratch + "/usb-Gone-if00";
    // A link whose target does not exist gets a reason of its own, so that the user looks for a
    // device that was pulled out and not for a wrong file.
    fs::create_symlink(scratch + "/gone", nowhere);
    const std::pair<std::string, std::string> cases[] = {
        {plain, "a regular file, not a tty"},
        {"/dev/null", "a character device that is not a tty"},
        {nowhere, "a link that leads nowhere"},
        {fifo, "a FIFO, not a tty"},
    };
    for (const auto& [path, reason] : cases) {
        // Two commands with different work behind the same kind of argument: both must refuse it
        // with the same words.
        for (const char* command : {"read", "doctor"}) {
            ProcessResult run = Cli({command, path});
            EXPECT_EQ(run.exitCode, kUsage) << Describe(run);
            EXPECT_EQ(run.err, "varnel-cli: '" + path + "' is not a port: " + reason + "\n" +
                                   kTryHelp + "\n");
        }
    }
}

// ---- diff ------------------------------------------------------------------------

TEST_F(CliEndToEnd, DiffOfAFileEqualToTheDeviceIsSilentAndStatus0) {
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    const std::string file = scratch + "/same.ini";
    // Letter case and blanks around a value do not make a difference.
    WriteFile(file, "[PARAM]\r\naddr=07\r\nVOLUME = 0032 \r\nip=C0A80164\r\nfwver=00\r\n");
    // Like the Unix diff: no output and status 0 when nothing differs. fwver=00 does not count
    // because import would not write a read-only parameter either.
    ProcessResult run = Cli({"diff", Port(), file});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

TEST_F(CliEndToEnd, DiffListsWhatDiffersAndWhatImportWouldSkipWithStatus5) {
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    const std::string file = scratch + "/other.ini";
    // volume differs, addr is equal, interval is not hex (import would skip
    // it), note is empty and fwver read-only (neither listed), ip is absent.
    WriteFile(file, "[PARAM]\r\nvolume=0064\r\naddr=07\r\ninterval=00zz\r\nnote=\r\nfwver=00\r\n");
    ProcessResult run = Cli({"diff", Port(), file});
    EXPECT_EQ(run.exitCode, kDiffers) << Describe(run);
    // Columns: name, the device's value, the file's value. interval comes before volume although
    // the file has them the other way round, so the rows do not follow the file. A value that
    // import would skip is shown with "skipped:" in front.
    EXPECT_EQ(run.out, "interval\t003c\tskipped:00zz\nvolume\t0032\t0064\n");

    // Nothing was written.
    EXPECT_EQ(ReadTableNow(), TableText(profile));
    // diff is a reading command: no backup and no change, even though it found differences.
    EXPECT_TRUE(Backups().empty());

    ProcessResult json = Cli({"--json", "diff", Port(), file});
    EXPECT_EQ(json.exitCode, kDiffers) << Describe(json);
    std::string error;
    std::optional<JsonValue> parsed = ParseJson(json.out, error);
    ASSERT_TRUE(parsed) << error << "\n" << json.out;
    ASSERT_EQ(parsed->items.size(), 2u);
    // The entries come in the same order as the text lines: interval at 0, volume at 1.
    const JsonValue& volume = parsed->items[1];
    EXPECT_EQ(volume["name"].text, "volume");
    EXPECT_EQ(volume["device"].text, "0032");
    EXPECT_EQ(volume["file"].text, "0064");
    // The member is present only where it applies, so a reader tests for it and does not expect
    // false.
    EXPECT_FALSE(volume.Has("skipped"));
    EXPECT_EQ(parsed->items[0]["file"].text, "00zz");
    EXPECT_TRUE(parsed->items[0]["skipped"].boolean);
}

TEST_F(CliEndToEnd, DiffAgainstAMissingFileIsABadFile) {
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    // The device is running and answers, so the status can only come from the missing file.
    ProcessResult run = Cli({"diff", Port(), scratch + "/none.ini"});
    EXPECT_EQ(run.exitCode, kUsage) << Describe(run);
    EXPECT_NE(run.err.find("No such file or directory"), std::string::npos) << run.err;
}

// ---- JSON ------------------------------------------------------------------------

TEST_F(CliEndToEnd, ReadAsJsonGivesEveryParameterAndParsesBack) {
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    ProcessResult run = Cli({"read", "--json", Port()});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    std::string error;
    std::optional<JsonValue> parsed = ParseJson(run.out, error);
    ASSERT_TRUE(parsed) << error << "\n" << run.out;
    ASSERT_EQ(parsed->type, JsonValue::Type::Array);
    // Checked before the loop, so that a document with too few entries fails here with its text,
    // and not further down as a long comparison.
    ASSERT_EQ(parsed->items.size(), profile.size());
    std::string asText;
    for (const JsonValue& item : parsed->items) {
        // The table is built again from the JSON and compared with the expected text, so both
        // forms of output are held to the same values. The numbers are turned into int to be
        // printed as the table prints them.
        asText += item["name"].text + "\t" +
                  std::to_string(static_cast<int>(item["flags"].number)) + "\t" +
                  std::to_string(static_cast<int>(item["max_length"].number)) + "\t" +
                  item["value"].text + "\t" + item["text"].text + "\n";
    }
    EXPECT_EQ(asText, TableText(profile));
}

TEST_F(CliEndToEnd, PortsAsJsonNamesEachPortWithPathAndAccess) {
    ASSERT_NO_FATAL_FAILURE(StartDevice(7));
    ProcessResult run = Cli({"--json", "ports"});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    std::string error;
    std::optional<JsonValue> parsed = ParseJson(run.out, error);
    ASSERT_TRUE(parsed) << error << "\n" << run.out;
    // Points into `parsed`, which has to live as long as it is used. The entry is searched for
    // because the machine may have other ports in the list.
    const JsonValue* com7 = nullptr;
    for (const JsonValue& port : parsed->items) {
        if (port["port"].text == "COM7") com7 = &port;
    }
    ASSERT_NE(com7, nullptr) << run.out;
    EXPECT_EQ((*com7)["path"].text, devicePaths[7]);
    // The type is checked on its own, so that "true" written as a string would not pass for the
    // boolean.
    EXPECT_EQ((*com7)["access"].type, JsonValue::Type::Bool);
    EXPECT_TRUE((*com7)["access"].boolean);
    EXPECT_FALSE(com7->Has("usb"));  // a pseudo-terminal is no USB adapter
}

// ---- backups ----------------------------------------------------------------------

TEST_F(CliEndToEnd, SetKeepsABackupThatImportTurnsBackIntoTheOldValues) {
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    ProcessResult set = Cli({"set", Port(), "volume=0064", "addr=0a"});
    ASSERT_EQ(set.exitCode, 0) << Describe(set);
    std::vector<std::string> backups = Backups();
    ASSERT_EQ(backups.size(), 1u);
    // The line must be the very first on standard error: the backup is made and named before any
    // value is written, so the user knows its path even if the run is cut off later.
    EXPECT_EQ(set.err.rfind("backup: " + backups[0] + "\n", 0), 0u) << set.err;
    EXPECT_EQ(fs::path(backups[0]).filename().string().rfind("COM5-", 0), 0u) << backups[0];
    // A backup is an ordinary parameter file with the values from before the write, which is why
    // import can take it below without any special command.
    EXPECT_EQ(ReadFile(backups[0]), ParamFileText(profile));

    // --no-backup keeps the restore from making a second file, so the count below stays at 1.
    ProcessResult restore = Cli({"--no-backup", "import", Port(), backups[0]});
    ASSERT_EQ(restore.exitCode, 0) << Describe(restore);
    EXPECT_EQ(restore.out, TableText(profile));
    EXPECT_EQ(Backups().size(), 1u);  // --no-backup: none for the restore
    EXPECT_EQ(ReadTableNow(), TableText(profile));
}

TEST_F(CliEndToEnd, BackupsWithinOneSecondNeverOverwriteEachOther) {
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    const std::string file = scratch + "/v.ini";
    WriteFile(file, "[PARAM]\r\nvolume=0064\r\n");
    // From the second run on, the device already holds 0064. A backup is made all the same, so
    // three runs have to give three files.
    for (int i = 0; i < 3; ++i) {
        ProcessResult run = Cli({"import", Port(), file});
        ASSERT_EQ(run.exitCode, 0) << Describe(run);
    }
    // Three different files, whatever seconds the runs fell into.
    EXPECT_EQ(Backups().size(), 3u);
}

TEST_F(CliEndToEnd, KeepsTheNewestBackupsOfThePortAsTheOptionOrTheVariableSays) {
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    const std::string file = scratch + "/v.ini";
    WriteFile(file, "[PARAM]\r\nvolume=0064\r\n");
    // Cuts the path out of the first backup line. "backup: " has 8 characters: in "backup: /a\n"
    // the search gives 0, the newline is at 10, and 10 - 0 - 8 leaves the 2 characters of "/a".
    // Without such a line the result is empty.
    auto backupOf = [](const ProcessResult& run) {
        const size_t at = run.err.find("backup: ");
        return at == std::string::npos ? std::string()
                                       : run.err.substr(at + 8, run.err.find('\n', at) - at - 8);
    };
    std::string last;
    for (int i = 0; i < 3; ++i) {
        ProcessResult run = Cli({"import", "--keep-backups", "2", Port(), file});
        ASSERT_EQ(run.exitCode, 0) << Describe(run);
        last = backupOf(run);
    }
    std::vector<std::string> kept = Backups();
    EXPECT_EQ(kept.size(), 2u);
    // The number alone would also be right if the newest file had been dropped, so the last one
    // written must be among those kept.
    EXPECT_NE(std::find(kept.begin(), kept.end(), last), kept.end()) << last;

    // The form is COUNT,DAYS. With a count of 1 only the backup of the next run is left; both
    // files that the option kept above go.
    env.push_back("VARNEL_KEEP_BACKUPS=1,30");
    ProcessResult run = Cli({"set", Port(), "volume=0065"});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(Backups(), std::vector<std::string>{backupOf(run)});

    // The value is refused before the run begins.
    ProcessResult bad = Cli({"set", "--keep-backups", "some", Port(), "volume=0066"});
    EXPECT_EQ(bad.exitCode, kUsage) << Describe(bad);
    EXPECT_NE(bad.err.find("'some' is not COUNT or COUNT,DAYS for --keep-backups"),
              std::string::npos)
        << bad.err;
}

TEST_F(CliEndToEnd, ABackupThatCannotBeWrittenStopsBeforeAnythingIsWritten) {
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    // A plain file in the directory's place stops root as well, whom a directory without write
    // permission would not stop.
    WriteFile(state, "a file where the state directory should be");
    // The journal is kept elsewhere: only the backup is missing.
    const std::string journal = "--journal=" + scratch + "/journal.sqlite";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{journal, "set", Port(), "volume=0064"},
          std::vector<std::string>{journal, "import", Port(), scratch + "/v.ini"}}) {
        // Written inside the loop for the import case; the set case does not look at it.
        WriteFile(scratch + "/v.ini", "[PARAM]\r\nvolume=0064\r\n");
        ProcessResult run = Cli(args);
        EXPECT_EQ(run.exitCode, kUsage) << Describe(run);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("varnel-cli: backup not written: " + state), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find(kNothingWritten), std::string::npos) << run.err;
    }
    EXPECT_EQ(ReadTableNow(), TableText(profile));

    // --no-backup does not need the directory.
    ProcessResult run = Cli({journal, "--no-backup", "set", Port(), "volume=0064"});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(run.err.find("backup"), std::string::npos) << run.err;
}

// ---- a journal that fails midway ---------------------------------------------------

// The journal's disk fills after the opening save, played by a trigger that
// fails the saves that come after it: the one naming the values to write,
// the one naming the backup (on the write's way out), or the closing one.
// Before the writes nothing is sent; once they are under way the device's
// work is named as done and the status says the record was not closed.
TEST_F(CliEndToEnd, AJournalThatFailsAfterTheOpeningSaveStopsTheWritesOrIsSaid) {
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    struct Case {
        const char* name;
        const char* table;       // where the trigger fails the save
        const char* failedSave;  // the trigger's condition
        const char* volume;      // the value set
        bool deviceWritten;
        int exitCode;
    };
    // The first case fails a save that comes before the writes, so the device is untouched and the
    // status is 1. The other two fail saves that come once the writes are under way, so the device
    // keeps its new value and the status is 6. Each case sets a value of its own, so a write that
    // should not have happened can be seen.
    const Case cases[] = {
        {"writes", "record_revision_params", "NEW.written_value <> ''", "0064", false, kUsage},
        {"backup", "record_revisions", "NEW.backup_path <> ''", "0065", true, kJournalFailed},
        {"close", "record_revisions", "NEW.result <> 'interrupted'", "0066", true, kJournalFailed},
    };
    // What the device should hold, carried from case to case: 0032 from the profile, still 0032
    // after the stopped write, then 0065, then 0066.
    std::string volume = "0032";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = scratch + "/" + c.name + ".sqlite";
        const std::string journal = "--journal=" + file;
        // The tables have to exist before a trigger can be put on them, so the journal is made
        // first by the tool itself. This also keeps its form out of the test.
        ProcessResult made = Cli({journal, "journal", "init"});
        ASSERT_EQ(made.exitCode, 0) << Describe(made);
        std::string sql;
        // A save may add a row or change one, so the trigger is made for both. RAISE(ABORT) makes
        // the statement fail with the text given, which then has to show up in the tool's message.
        for (const char* when : {"INSERT", "UPDATE"}) {
            sql += std::string("CREATE TRIGGER full_") + when + " BEFORE " + when + " ON " +
                   c.table + " WHEN " + c.failedSave +
                   " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;";
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        // Closed before the tool opens the same file, so that this connection cannot get in its
        // way. A handle from sqlite3_open is to be closed whether or not the statements worked.
        sqlite3_close(db);

        ProcessResult run = Cli({journal, "set", Port(), std::string("volume=") + c.volume});
        EXPECT_EQ(run.exitCode, c.exitCode) << Describe(run);
        EXPECT_NE(run.err.find("database or disk is full"), std::string::npos) << run.err;
        if (c.deviceWritten) {
            volume = c.volume;
            EXPECT_NE(run.err.find("varnel-cli: journal: the closing record was not saved"),
                      std::string::npos)
                << run.err;
            EXPECT_NE(run.err.find("the device's work is done"), std::string::npos) << run.err;
        } else {
            EXPECT_NE(run.err.find(kNothingWritten), std::string::npos) << run.err;
        }
        EXPECT_EQ(ReadTableNow(), TableText(profile, {{"volume", volume}}));
    }
}

// A journal server that cannot be reached: the set is done and its record
// kept in the local file, which is said once on standard error; listing
// from that server ends with the journal's own status, not the port's.
TEST_F(CliEndToEnd, AJournalServerThatCannotTakeTheRecordIsSaidOnceAndListingHasItsOwnStatus) {
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    // A host that begins with a slash is a directory for a Unix socket. This one does not exist,
    // so the connection fails at once and no network is needed.
    const std::string server = "postgresql:///varnel?host=" + scratch + "/no-server";
    ProcessResult run = Cli({"--journal", server, "set", Port(), "volume=0064"});
    // The device's work succeeded and its record is safe from loss in the local file, so an
    // unreachable server does not make the set a failure.
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    const std::string said = "varnel-cli: journal: record kept in " + state +
                             "/varnel/journal.sqlite, not sent to " + server + ": ";
    const size_t at = run.err.find(said);
    EXPECT_NE(at, std::string::npos) << run.err;
    // Searching on from just behind the first hit shows that the line is not repeated, although
    // the record is saved in several steps.
    EXPECT_EQ(run.err.find(said, at + 1), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("NOTICE"), std::string::npos) << run.err;

    // Here the journal is the whole task, so the same missing server is an error: status 6, which
    // cannot be taken for a port that is not available.
    ProcessResult listed = Cli({"--journal", server, "journal"});
    EXPECT_EQ(listed.exitCode, kJournalFailed) << Describe(listed);
    EXPECT_NE(listed.err.find("varnel-cli: journal: "), std::string::npos) << listed.err;
}

// Each way a write fails is on record with its stable code beside its text.
TEST_F(CliEndToEnd, AFailedWriteIsOnRecordWithItsReasonCode) {
    struct Case {
        int com;
        std::vector<std::string> device;  // the simulated device's faults
        std::vector<std::string> command;
        int status;
        const char* code;
    };
    // The rows follow a write from its end to its start: refused write, refused store, a confirmed
    // value that was not kept, no answer, a name the device does not have, and no device at all.
    // The last row has com 0, which means that no device is started for it.
    const Case cases[] = {
        {5,
         {"--fail-command", "SET:volume"},
         {"set", "COM5", "volume=0064"},
         kDeviceFailure,
         "write-refused"},
        {6,
         {"--fail-command", "SAVE"},
         {"set", "COM6", "volume=0064"},
         kDeviceFailure,
         "store-refused"},
        {7,
         {"--ignore-write", "volume"},
         {"set", "COM7", "volume=0064"},
         kDeviceFailure,
         "verify-mismatch"},
        {8, {"--silent"}, {"--timeout", "1", "set", "COM8", "volume=0064"}, kNoReply, "no-reply"},
        {9, {}, {"set", "COM9", "nosuch=01"}, kUsage, "bad-input"},
        {0, {}, {"set", "COM150", "volume=0064"}, kPortUnavailable, "port-unavailable"},
    };
    for (const Case& c : cases) {
        if (c.com != 0) {
            ASSERT_NO_FATAL_FAILURE(StartDevice(c.com, c.device));
        }
        // A journal for each case, so that the listing below holds exactly one record and needs no
        // filter.
        const std::string journal =
            "--journal=" + scratch + "/codes" + std::to_string(c.com) + ".sqlite";
        std::vector<std::string> args = {journal};
        args.insert(args.end(), c.command.begin(), c.command.end());
        ProcessResult run = Cli(args);
        EXPECT_EQ(run.exitCode, c.status) << c.code << "\n" << Describe(run);
        ProcessResult listed = Cli({journal, "journal", "--json"});
        ASSERT_EQ(listed.exitCode, 0) << Describe(listed);
        std::string error;
        std::optional<JsonValue> records = ParseJson(listed.out, error);
        ASSERT_TRUE(records) << error << "\n" << listed.out;
        // Even a run that never reached a device leaves one record, and only one.
        ASSERT_EQ(records->items.size(), 1u) << listed.out;
        const JsonValue& record = records->items[0];
        EXPECT_EQ(record["result"].text, "fail") << c.code;
        // The code is compared exactly, as programs sort by it. The text beside it may change with
        // wording or language and only has to be there.
        EXPECT_EQ(record["reason_code"].text, c.code) << record["reason"].text;
        EXPECT_FALSE(record["reason"].text.empty()) << c.code;
        if (c.com != 0) StopDevice(c.com);
    }
}

// ---- read-back check -------------------------------------------------------------

TEST_F(CliEndToEnd, AValueTheDeviceConfirmsButDoesNotKeepEndsWithStatus4) {
    ASSERT_NO_FATAL_FAILURE(StartDevice(kCom, {"--ignore-write", "volume"}));
    ProcessResult run = Cli({"set", Port(), "addr=0a", "volume=0064"});
    // The device confirmed the write and the store, so only the comparison of the values read back
    // can find this.
    EXPECT_EQ(run.exitCode, kDeviceFailure) << Describe(run);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("varnel-cli: volume: written 0064, read back 0032\n"), std::string::npos)
        << run.err;
    // addr was kept, so it must not be complained of beside the value that was lost.
    EXPECT_EQ(run.err.find("addr: written"), std::string::npos) << run.err;
    // volume is listed as well: the line says what was sent and confirmed, while the line above
    // says what the read-back found.
    EXPECT_NE(run.err.find("varnel-cli: written to the device and stored: addr, volume\n"),
              std::string::npos)
        << run.err;
}

// ---- several ports ---------------------------------------------------------------

TEST_F(CliEndToEnd, OneImportProvisionsThreeDevicesAtOnceAndNamesTheOneThatFailed) {
    ASSERT_NO_FATAL_FAILURE(StartDevice(3));
    ASSERT_NO_FATAL_FAILURE(StartDevice(4, {"--fail-command", "SET:note"}));
    ASSERT_NO_FATAL_FAILURE(StartDevice(11));
    const std::string file = scratch + "/line.ini";
    WriteFile(file, "[PARAM]\r\ninterval=0078\r\nnote=6f6b\r\n");
    const std::string expected = TableText(profile, {{"interval", "0078"}, {"note", "6f6b"}});

    ProcessResult run = Cli({"import", "COM3,COM4,COM11", file});
    // One port failed, so the whole run has that port's status, although the other two succeeded.
    EXPECT_EQ(run.exitCode, kDeviceFailure) << Describe(run);
    std::vector<std::string> lines;
    std::istringstream out(run.out);
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    // The ports are worked on at the same time and finish in any order. After sorting as text
    // COM11 stands before COM3, because '1' comes before '3'.
    std::sort(lines.begin(), lines.end());
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_EQ(lines[0], "COM11\tok");
    EXPECT_EQ(lines[1], "COM3\tok");
    EXPECT_EQ(lines[2], "COM4\tfailed\t参数;SET_note_设置失败");
    // Each port's messages carry its name; each has its own backup.
    EXPECT_NE(run.err.find("COM4: 参数;SET_note_设置失败\n"), std::string::npos) << run.err;
    // The device that failed has its backup too: it was made before the first write.
    EXPECT_EQ(Backups().size(), 3u);

    EXPECT_EQ(ReadTableNow(3), expected);
    EXPECT_EQ(ReadTableNow(11), expected);
    // interval was written before note was refused, and it stays: a failure stops the writes but
    // does not take back those already done.
    EXPECT_EQ(ReadTableNow(4), TableText(profile, {{"interval", "0078"}}));

    // The sessions share one journal connection; each port's run is on
    // record once, with its own result.
    ProcessResult journal = Cli({"journal"});
    ASSERT_EQ(journal.exitCode, 0) << Describe(journal);
    std::map<std::string, std::string> resultByPort;
    std::istringstream records(journal.out);
    for (std::string line; std::getline(records, line);) {
        std::vector<std::string> fields;
        std::istringstream columns(line);
        for (std::string field; std::getline(columns, field, '\t');) fields.push_back(field);
        // Needed before fields[10] is read below. Field 4 of a record is its port and field 10 its
        // result.
        ASSERT_GT(fields.size(), 10u) << line;
        // emplace does not replace an entry and gives false when the port is already there, so a
        // port recorded twice fails here.
        EXPECT_TRUE(resultByPort.emplace(fields[4], fields[10]).second) << "twice: " << line;
    }
    EXPECT_EQ(resultByPort, (std::map<std::string, std::string>{
                                {"COM11", "pass"}, {"COM3", "pass"}, {"COM4", "fail"}}));
}

TEST_F(CliEndToEnd, SetOnSeveralPortsEndsWithTheHighestStatus) {
    ASSERT_NO_FATAL_FAILURE(StartDevice(3));
    ProcessResult run = Cli({"--timeout", "2", "set", "COM3,COM150", "volume=0064"});
    // COM3 ended with 0 and COM150 with 2; the run reports the higher. The good port is still
    // worked through and listed as ok.
    EXPECT_EQ(run.exitCode, kPortUnavailable) << Describe(run);
    EXPECT_NE(run.out.find("COM3\tok\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("COM150\tfailed\tCOM150: no device is known under this number\n"),
              std::string::npos)
        << run.out;
}

// ---- signals ---------------------------------------------------------------------

class StopSignal : public CliEndToEnd {
  protected:
    // `when` is a text the tool writes to standard error; the signal goes out once it shows. It
    // has to be one that appears while there is still work to do, or the program ends first,
    // `signalled` stays false and the test stops at its check.
    ProcessResult CliSignalled(const std::vector<std::string>& args, int signal,
                               const std::string& when) {
        std::vector<std::string> argv = {VARNEL_CLI_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProcessSignalled(argv, env, scratch, kCliRunLimit, {signal, when});
    }

    // One of the lines that tell what the device was given before a write
    // command ended.
    static bool HasWriteSummary(const std::string& err) {
        // Entries that end in a newline must be the whole end of a line; the others are followed
        // by names. Which of them appears depends on the moment the signal lands, so any one of
        // them will do.
        for (const char* line :
             {"varnel-cli: nothing was written to the device\n",
              "varnel-cli: written to the device", "varnel-cli: no value was changed\n",
              "varnel-cli: sent but not confirmed: ",
              "varnel-cli: the store command was not confirmed\n",
              "varnel-cli: not stored: the store command was not sent\n",
              "varnel-cli: the device confirmed the store\n"}) {
            if (err.find(line) != std::string::npos) return true;
        }
        return false;
    }
};

TEST_F(StopSignal, SigintDuringASlowReadReleasesThePortForTheNextRead) {
    // At 600 baud the reply takes seconds: the signal comes while it arrives.
    ASSERT_NO_FATAL_FAILURE(StartDevice(kCom, {"--baud", "600"}));
    // "[BeginReceive]" is a trace line, so --trace is needed here: without it the text would never
    // show and no signal would be sent.
    ProcessResult run = CliSignalled({"--trace", "read", Port()}, SIGINT, "[BeginReceive]");
    ASSERT_TRUE(run.signalled) << Describe(run);
    // As a shell reports a program ended by a signal: 128 + 2 gives 130.
    EXPECT_EQ(run.exitCode, 128 + SIGINT) << Describe(run);
    EXPECT_NE(run.err.find("varnel-cli: stopped by SIGINT\n"), std::string::npos) << run.err;
    // A table that did not arrive whole is not printed at all.
    EXPECT_EQ(run.out, "");
    // Exclusive use and the lock file went with the port: the next read
    // opens it at once.
    ProcessResult again = Cli({"--timeout", "20", "read", Port()});
    EXPECT_EQ(again.exitCode, 0) << Describe(again);
    EXPECT_EQ(again.out, TableText(profile));
}

TEST_F(StopSignal, SigtermDuringAPacedImportSaysWhatWasWrittenAndEndsWith143) {
    // The slow line gives the signal time to arrive between the backup and the last write.
    ASSERT_NO_FATAL_FAILURE(StartDevice(kCom, {"--baud", "1200"}));
    const std::string file = scratch + "/line.ini";
    WriteFile(file, "[PARAM]\r\ninterval=0078\r\nnote=6f6b\r\nvolume=0064\r\n");
    ProcessResult run = CliSignalled({"import", Port(), file}, SIGTERM, "backup: ");
    ASSERT_TRUE(run.signalled) << Describe(run);
    // 128 + 15 gives 143.
    EXPECT_EQ(run.exitCode, 128 + SIGTERM) << Describe(run);
    EXPECT_NE(run.err.find("varnel-cli: stopped by SIGTERM\n"), std::string::npos) << run.err;
    EXPECT_TRUE(HasWriteSummary(run.err)) << run.err;
    // Only the status is checked, not the values: how many of the three writes were done before
    // the signal is a matter of timing. The read shows that the port was released and the device
    // still answers.
    ProcessResult again = Cli({"--timeout", "20", "read", Port()});
    EXPECT_EQ(again.exitCode, 0) << Describe(again);
}

TEST_F(StopSignal, EverySessionOfSeveralPortsStopsAndReports) {
    ASSERT_NO_FATAL_FAILURE(StartDevice(3, {"--baud", "1200"}));
    ASSERT_NO_FATAL_FAILURE(StartDevice(4, {"--baud", "1200"}));
    const std::string file = scratch + "/line.ini";
    WriteFile(file, "[PARAM]\r\ninterval=0078\r\n");
    // The text is found as soon as one port names its backup, so the other may be at a different
    // point when the signal comes.
    ProcessResult run = CliSignalled({"import", "COM3,COM4", file}, SIGHUP, "backup: ");
    ASSERT_TRUE(run.signalled) << Describe(run);
    EXPECT_EQ(run.exitCode, 128 + SIGHUP) << Describe(run);
    for (const char* port : {"COM3", "COM4"}) {
        const std::string line = std::string(port) + "\tfailed\tstopped by SIGHUP\n";
        // A port may have finished before the signal reached its session; its "ok" is then right.
        // What must not happen is a port that is not reported at all.
        const bool finishedFirst = run.out.find(std::string(port) + "\tok\n") != std::string::npos;
        EXPECT_TRUE(finishedFirst || run.out.find(line) != std::string::npos) << Describe(run);
    }
}

// ---- completion --------------------------------------------------------------------

class Completion : public CliEndToEnd {
  protected:
    // The words bash would offer for the command line `words`, the last
    // being the one under the cursor.
    std::vector<std::string> Complete(const std::vector<std::string>& words) {
        // Outside a real completion compopt only complains: record what the
        // completion asks of readline instead.
        std::string script = "compopt() { printf '%s\\n' \"$*\" >>'" + scratch +
                             "/compopt.log'; }\nsource '" + std::string(VARNEL_CLI_COMPLETION) +
                             "'\nCOMP_WORDS=(";
        // Each word is put in single quotes, so backslashes and double quotes reach the completion
        // as typed and an empty word stays a word. A word must not itself hold a single quote.
        for (const std::string& word : words) script += "'" + word + "' ";
        // COMP_CWORD is the index of the word under the cursor: for {cli, "read", "COM"} it is 2.
        // The function leaves its offers in COMPREPLY, which the script prints one to a line.
        script += ")\nCOMP_CWORD=" + std::to_string(words.size() - 1) +
                  "\n_varnel_cli\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
        const std::string scriptPath = scratch + "/complete.sh";
        WriteFile(scriptPath, script);
        ProcessResult run =
            RunProcess({"/bin/bash", "--norc", scriptPath}, env, scratch, kCliRunLimit);
        EXPECT_EQ(run.exitCode, 0) << Describe(run);
        std::vector<std::string> offered;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) {
            // With nothing to offer, printf still prints one empty line; it is dropped, so that
            // "no offers" is an empty list.
            if (!line.empty()) offered.push_back(line);
        }
        // Sorted here, so the expected lists in the tests have to be written in sorted order too.
        std::sort(offered.begin(), offered.end());
        return offered;
    }
};

TEST_F(Completion, OffersCommandsOptionsAndThePortsPresent) {
    using Words = std::vector<std::string>;
    const std::string cli = VARNEL_CLI_PATH;
    EXPECT_EQ(Complete({cli, ""}), (Words{"describe", "diff", "doctor", "export", "import",
                                          "journal", "ports", "read", "report", "set", "station"}));
    EXPECT_EQ(Complete({cli, "report", "--format", "j"}), (Words{"json"}));
    EXPECT_EQ(Complete({cli, "report", "--f"}), (Words{"--format"}));
    EXPECT_EQ(Complete({cli, "--desc"}), (Words{"--describe"}));
    EXPECT_EQ(Complete({cli, "set", "--hex"}), (Words{"--hex"}));
    EXPECT_EQ(Complete({cli, "journal", "--result", "f"}), (Words{"fail"}));
    EXPECT_EQ(Complete({cli, "journal", "--format", ""}), (Words{"csv", "json", "tsv"}));
    EXPECT_EQ(Complete({cli, "--format", "t"}), (Words{"tsv"}));
    EXPECT_EQ(Complete({cli, "journal", "--form"}), (Words{"--format"}));
    // "csv" is the value of --format and not the command, so the next word is still completed as a
    // command. The --units and --timeout lines below check the same for other options.
    EXPECT_EQ(Complete({cli, "--format", "csv", "jo"}), (Words{"journal"}));
    EXPECT_EQ(Complete({cli, "journal", "--reason", "port-"}),
              (Words{"port-busy", "port-lost", "port-unavailable"}));
    EXPECT_EQ(Complete({cli, "--units", "3", "sta"}), (Words{"station"}));
    EXPECT_EQ(Complete({cli, "--timeout", "3", "re"}), (Words{"read", "report"}));
    EXPECT_EQ(Complete({cli, "--n"}), (Words{"--no-backup"}));
    EXPECT_EQ(Complete({cli, "read", "--js"}), (Words{"--json"}));

    ASSERT_NO_FATAL_FAILURE(StartDevice(7));
    ASSERT_NO_FATAL_FAILURE(StartDevice(12));
    Words ports = Complete({cli, "read", "COM"});
    EXPECT_NE(std::find(ports.begin(), ports.end(), "COM7"), ports.end());
    EXPECT_NE(std::find(ports.begin(), ports.end(), "COM12"), ports.end());
    // In a list only the part behind the last comma is completed, and the offer repeats the ports
    // before it, since the shell replaces the whole word.
    Words listed = Complete({cli, "import", "COM7,COM1"});
    EXPECT_NE(std::find(listed.begin(), listed.end(), "COM7,COM12"), listed.end());
    // Other ports of the machine may be offered too, but each must continue what was typed.
    for (const std::string& word : listed) EXPECT_EQ(word.rfind("COM7,COM1", 0), 0u) << word;
}

// Once the command is known, the options offered are exactly those
// varnel-cli takes with it: each option of the whole list is given to each
// command, and the completion offers it where it is not refused.
TEST_F(Completion, OffersEachCommandOnlyTheOptionsItTakes) {
    const std::string cli = VARNEL_CLI_PATH;
    // An argument for each option that needs one. Without it the tool could complain of the
    // missing value, and the check below would not learn whether the command takes the option.
    const std::map<std::string, std::string> values = {
        {"-t", "1"},
        {"--timeout", "1"},
        {"--keep-backups", "1"},
        {"--only", "a"},
        {"--keep", "a"},
        {"--journal", scratch + "/j.sqlite"},
        {"--unit", "u"},
        {"--port", "COM1"},
        {"--since", "2026-12-14"},
        {"--result", "pass"},
        {"--until", "2026-12-14"},
        {"--host", "h"},
        {"--operation", "set"},
        {"--reason", "no-reply"},
        {"--unit-name", "n"},
        {"--unit-values", scratch + "/v.csv"},
        {"--units", "1"},
        {"--ports", "COM3"},
        {"--retries", "1"},
        {"--reserve", "1"},
        {"--describe", scratch + "/d.json"},
        {"--format", "csv"},
        {"--output", scratch + "/r.csv"},
    };
    const std::vector<std::string> every = Complete({cli, "-"});
    // Guards against an empty or broken list, with which the loops below would pass without
    // checking anything.
    ASSERT_GT(every.size(), 20u);
    for (const char* command : {"ports", "read", "describe", "export", "import", "set", "diff",
                                "journal", "report", "station", "doctor"}) {
        const std::vector<std::string> offered = Complete({cli, command, "-"});
        for (const std::string& option : every) {
            std::vector<std::string> args = {command, option};
            if (auto value = values.find(option); value != values.end()) {
                args.push_back(value->second);
            }
            // Most of these command lines lack a port or a file and fail for that reason. That
            // does not matter here: only the words that say which commands an option "is for" or
            // "are for" count as a refusal.
            ProcessResult run = Cli(args);
            const bool refused =
                run.exitCode == kUsage && (run.err.find(" is for ") != std::string::npos ||
                                           run.err.find(" are for ") != std::string::npos);
            const bool isOffered =
                std::find(offered.begin(), offered.end(), option) != offered.end();
            // Checks both directions at once: an option offered but refused fails, and so does one
            // taken but not offered.
            EXPECT_EQ(isOffered, !refused) << command << " " << option << "\n" << Describe(run);
        }
    }
    // Before the command every option is offered; after one, only its own.
    EXPECT_EQ(Complete({cli, "--dry"}), (std::vector<std::string>{"--dry-run"}));
    EXPECT_EQ(Complete({cli, "read", "--dry"}), (std::vector<std::string>{}));
    EXPECT_EQ(Complete({cli, "--trace", "import", "COM7", "--dry"}),
              (std::vector<std::string>{"--dry-run"}));
}

// ---- a shared machine, other programs ---------------------------------------

// Another serial program's lock, in the form it writes: its living holder
// keeps the port, is named, and its file stays.
TEST_F(CliEndToEnd, AnotherProgramsLockWithProgramAndHostIsRespectedAndNamed) {
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    const std::string lock = LockFileOf(locks, devicePaths[kCom]);
    // Process number, program name and host, each on a line of its own. The number is this test's,
    // so the holder is alive; the name is not this test's, so the message below shows that it was
    // taken from the file.
    const std::string content = std::to_string(::getpid()) + "\ncutecom\nbench-host\n";
    WriteFile(lock, content);

    ProcessResult refused = Cli({"read", Port()});
    EXPECT_EQ(refused.exitCode, kPortUnavailable) << Describe(refused);
    EXPECT_NE(refused.err.find("another program holds the port (cutecom, pid " +
                               std::to_string(::getpid()) + ")\n"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(ReadFile(lock), content);
}

// A backup directory another user made is not used: the write that needed
// it stops before anything reaches the device.
TEST_F(CliEndToEnd, ABackupDirectoryOfAnotherUserStopsTheWrite) {
    // The other user is needed to own the directory, and making one as that user takes root.
    if (::geteuid() != 0 || ::access(kAsNobody[0], X_OK) != 0) {
        GTEST_SKIP() << "needs root and setpriv to play another user";
    }
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    // The state directory is shared, as /tmp is; nobody gets there first.
    fs::create_directories(state + "/varnel");
    for (const std::string& dir : {scratch, state}) ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    // Mode 1777 as on /tmp: anyone may create entries, but not remove another user's.
    ASSERT_EQ(::chmod((state + "/varnel").c_str(), 01777), 0);
    const std::string backups = state + "/varnel/backups";
    std::vector<std::string> mkdirAsNobody(std::begin(kAsNobody), std::end(kAsNobody));
    // Mode 0777 makes the directory writable for everyone, so the refusal can only be due to its
    // owner and not to a missing right.
    mkdirAsNobody.insert(mkdirAsNobody.end(), {"/bin/mkdir", "-m", "0777", backups});
    ProcessResult made = RunProcess(mkdirAsNobody, env, scratch, kCliRunLimit);
    ASSERT_EQ(made.exitCode, 0) << Describe(made);

    // The journal lives elsewhere: the backup directory is what is tried.
    ProcessResult run =
        Cli({"--journal=" + scratch + "/journal.sqlite", "set", Port(), "volume=0064"});
    EXPECT_EQ(run.exitCode, kUsage) << Describe(run);
    EXPECT_NE(run.err.find("varnel-cli: backup not written: " + backups +
                           ": not used for backups: another user owns it\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(kNothingWritten), std::string::npos) << run.err;
    // Nothing may be left in the foreign directory either, not even a temporary file.
    EXPECT_TRUE(fs::is_empty(backups));
    EXPECT_EQ(ReadTableNow(), TableText(profile));
}

// Names from the device go to the terminal with their stray bytes escaped,
// in the table and in error lines alike; JSON keeps its own escapes. (The
// simulated device refuses C0 control bytes in names; 0x9b, the 8-bit
// control sequence introducer, is no UTF-8 and drives many terminals all
// the same.)
TEST_F(CliEndToEnd, StrayBytesInNamesAreEscapedOnTheTerminal) {
    profilePath = scratch + "/odd.profile";
    // The first name is written as two literals because a hex escape takes every hex digit that
    // follows: "\x9b31" would be read as one number too large for a char. The last two names
    // differ only in the letter case of the letters around the stray byte.
    WriteFile(profilePath,
              "red\x9b"
              "31m 3 1 01\nbell\xff 3 1 02\nE\x9bx 3 1 03\ne\x9bX 3 1 04\n");
    ASSERT_NO_FATAL_FAILURE(StartDevice());

    ProcessResult read = Cli({"read", Port()});
    ASSERT_EQ(read.exitCode, 0) << Describe(read);
    // Each stray byte appears as four visible characters, a backslash, an x and two hex digits, so
    // the columns stay in place and the terminal receives no control byte.
    EXPECT_EQ(read.out,
              "red\\x9b31m\t3\t1\t01\t\nbell\\xff\t3\t1\t02\t\n"
              "E\\x9bx\t3\t1\t03\t\ne\\x9bX\t3\t1\t04\t\n");

    ProcessResult json = Cli({"--json", "read", Port()});
    ASSERT_EQ(json.exitCode, 0) << Describe(json);
    EXPECT_NE(json.out.find("\"red\\u009b31m\""), std::string::npos) << json.out;

    // The two names one key would stand for are named in the error line.
    ProcessResult exported = Cli({"export", Port(), scratch + "/odd.ini"});
    EXPECT_EQ(exported.exitCode, kUsage) << Describe(exported);
    EXPECT_NE(exported.err.find("cannot be kept apart in a parameter file: E"), std::string::npos)
        << exported.err;
    // An error line quotes names from the device as well, so the raw bytes must not get through
    // there either.
    EXPECT_EQ(exported.err.find('\xff'), std::string::npos) << exported.err;
    EXPECT_EQ(read.out.find('\x9b'), std::string::npos);
}

// Keys match without regard to case: a device with "Mode" and "mode" cannot
// keep both in a file. Export names them; import writes neither.
TEST_F(CliEndToEnd, NamesEqualWithoutRegardToCaseAreNeitherExportedNorImported) {
    profilePath = scratch + "/case.profile";
    WriteFile(profilePath, "Mode 3 1 01\nmode 3 1 02\naddr 3 1 07\n");
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    const std::string file = scratch + "/case.ini";

    ProcessResult exported = Cli({"export", Port(), file});
    EXPECT_EQ(exported.exitCode, kUsage) << Describe(exported);
    EXPECT_NE(exported.err.find("cannot be kept apart in a parameter file: Mode, mode\n"),
              std::string::npos)
        << exported.err;
    // The status is 1, yet the file is written with what can be kept: the clash costs only the two
    // names and not the rest of the export.
    EXPECT_EQ(ReadFile(file), "[PARAM]\r\naddr=07\r\n");

    const std::string before = ReadTableNow();
    // The key matches both Mode and mode. Writing either would be a guess, so nothing is left to
    // import and the device stays as it was.
    WriteFile(file, "[PARAM]\r\nmode=05\r\n");
    ProcessResult imported = Cli({"import", Port(), file});
    EXPECT_EQ(imported.exitCode, kUsage) << Describe(imported);
    EXPECT_NE(imported.err.find("无可以导入的参数"), std::string::npos) << imported.err;
    EXPECT_EQ(ReadTableNow(), before);
}

// Files: a directory gets its "/", a name with blanks stays one word, and
// readline is asked to treat the words as file names (it quotes them).
TEST_F(Completion, OffersFilesWholeAndDirectoriesWithASlash) {
    using Words = std::vector<std::string>;
    const std::string cli = VARNEL_CLI_PATH;
    fs::create_directory(scratch + "/my dir");
    WriteFile(scratch + "/my file.ini", "");
    const std::string dir = scratch + "/";
    // The directory and the file both begin with "my"; the blank inside each must not split it
    // into two offers.
    EXPECT_EQ(Complete({cli, "import", "COM7", dir + "my"}),
              (Words{dir + "my dir/", dir + "my file.ini"}));
    // What was typed escaped or quoted is read as the shell reads it.
    EXPECT_EQ(Complete({cli, "diff", "COM7", dir + "my\\ d"}), (Words{dir + "my dir/"}));
    // The quote is open and not closed, as it is while the word is still being typed.
    EXPECT_EQ(Complete({cli, "export", "COM7", "\"" + dir + "my f"}), (Words{dir + "my file.ini"}));
    EXPECT_NE(ReadFile(scratch + "/compopt.log").find("-o filenames"), std::string::npos);
}

// set COMn NAME=: the names of the port's latest backup, by time stamp and
// then by the number a backup of the same second gets; none without one.
TEST_F(Completion, SetOffersTheNamesOfThePortsLatestBackup) {
    using Words = std::vector<std::string>;
    const std::string cli = VARNEL_CLI_PATH;
    const std::string backups = state + "/varnel/backups";
    // The backups are made by hand, so that their names, and with them their order, are fixed. No
    // device is needed.
    fs::create_directories(backups);
    WriteFile(backups + "/COM7-20261213-235959.ini", "[PARAM]\r\nyesterday=01\r\n");
    WriteFile(backups + "/COM7-20261214-101010.ini", "[PARAM]\r\nfirst=01\r\n");
    WriteFile(backups + "/COM7-20261214-101010-2.ini", "[PARAM]\r\nsecond=01\r\n");
    WriteFile(backups + "/COM7-20261214-101010-10.ini",
              "[PARAM]\r\nvolume=0032\r\nvoltage=01\r\nnote=\r\n");
    WriteFile(backups + "/COM17-20261215-000000.ini", "[PARAM]\r\nother=01\r\n");
    // Of the three backups with the same time stamp the one numbered 10 is the latest. Compared as
    // text, "-2" would come after "-10", so the numbers have to be compared as numbers. COM17 has
    // a newer file, but it must not be taken for COM7.
    EXPECT_EQ(Complete({cli, "set", "COM7", ""}), (Words{"note=", "voltage=", "volume="}));
    EXPECT_EQ(Complete({cli, "set", "com7", "volume=01", "vo"}), (Words{"voltage=", "volume="}));
    // For a list of ports the names come from COM7's backup, as COM8 has none here.
    EXPECT_EQ(Complete({cli, "set", "COM7,COM8", "n"}), (Words{"note="}));
    // After the "=" a value follows, and the completion has none to offer.
    EXPECT_EQ(Complete({cli, "set", "COM7", "volume="}), (Words{}));
    EXPECT_EQ(Complete({cli, "set", "COM8", ""}), (Words{}));
    // With nospace readline adds no blank after "volume=", so the value can be typed straight on.
    EXPECT_NE(ReadFile(scratch + "/compopt.log").find("-o nospace"), std::string::npos);
}

}  // namespace

// ---- import --only and --dry-run --------------------------------------------

namespace {

// Write frames the device received, from its --trace lines ("rx 0007 #SET_...").
int SetFramesReceived(const std::string& deviceTrace) {
    // Counts what reached the device and not what the tool says it sent, so it can show that a run
    // wrote nothing. The device has to be started with --trace, or the count is 0 whatever
    // happened.
    std::istringstream lines(deviceTrace);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        if (line.find("rx ") != std::string::npos && line.find("#SET_") != std::string::npos) {
            ++count;
        }
    }
    return count;
}

// Three values that differ from the device's, one it holds already.
const char kThreeChanges[] =
    "[PARAM]\r\nvolume=0099\r\ninterval=0078\r\naddr=08\r\nbaud=0001C200\r\n";

}  // namespace

TEST_F(CliEndToEnd, ImportOnlyWritesTheNamedParameters) {
    ASSERT_NO_FATAL_FAILURE(StartDevice(kCom, {"--trace"}));
    const std::string file = scratch + "/changes.ini";
    WriteFile(file, kThreeChanges);
    ProcessResult run = Cli({"import", "--only", "volume,addr", Port(), file});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    const std::string expected = TableText(profile, {{"volume", "0099"}, {"addr", "08"}});
    EXPECT_EQ(run.out, expected);
    // Two names were given, so two write frames: interval differs as well but was not named, and
    // must not have been sent.
    EXPECT_EQ(SetFramesReceived(devices[kCom]->ErrorOutput()), 2) << devices[kCom]->ErrorOutput();
    EXPECT_EQ(ReadTableNow(), expected);
}

TEST_F(CliEndToEnd, ImportOnlyANameTheFileCannotWriteWritesNothing) {
    ASSERT_NO_FATAL_FAILURE(StartDevice(kCom, {"--trace"}));
    const std::string file = scratch + "/changes.ini";
    WriteFile(file, kThreeChanges);
    struct Case {
        const char* only;
        const char* line;
    };
    // An unknown name, a read-only parameter the file does not hold, and a writable one the file
    // leaves out. In the first case volume could be written, but one bad name stops the whole
    // import.
    const Case cases[] = {
        {"volume,nosuch", "varnel-cli: nosuch: the device has no such parameter\n"},
        {"fwver", "varnel-cli: fwver: the file gives it no value to write\n"},
        {"ip", "varnel-cli: ip: the file gives it no value to write\n"},
    };
    for (const Case& one : cases) {
        ProcessResult run = Cli({"import", "--only", one.only, Port(), file});
        EXPECT_EQ(run.exitCode, kUsage) << Describe(run);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, one.line + kNothingWritten + "\n") << one.only;
    }
    // Counted over all three runs, since the device kept running and its trace goes on growing.
    EXPECT_EQ(SetFramesReceived(devices[kCom]->ErrorOutput()), 0);
    EXPECT_TRUE(Backups().empty());
    EXPECT_EQ(ReadTableNow(), TableText(profile));
}

TEST_F(CliEndToEnd, ImportDryRunPrintsTheDiffLinesOfWhatWouldBeWrittenAndWritesNothing) {
    ASSERT_NO_FATAL_FAILURE(StartDevice(kCom, {"--trace"}));
    const std::string file = scratch + "/changes.ini";
    WriteFile(file, kThreeChanges);
    struct Case {
        std::vector<std::string> options;
        const char* out;
    };
    // The rows come out as addr, interval, volume, while the file begins with volume. baud is in
    // the file with the value the device already holds, so the first case does not list it.
    const Case cases[] = {
        {{"--dry-run"}, "addr\t07\t08\ninterval\t003c\t0078\nvolume\t0032\t0099\n"},
        {{"--dry-run", "--only", "volume"}, "volume\t0032\t0099\n"},
        // The equal value would be written, but changes nothing: no line.
        {{"--only", "baud", "--dry-run"}, ""},
    };
    for (const Case& one : cases) {
        std::vector<std::string> args = {"import"};
        args.insert(args.end(), one.options.begin(), one.options.end());
        args.insert(args.end(), {Port(), file});
        ProcessResult run = Cli(args);
        EXPECT_EQ(run.exitCode, 0) << Describe(run);
        EXPECT_EQ(run.out, one.out) << Describe(run);
        EXPECT_EQ(run.err, "");
    }
    // diff says the same of the file.
    ProcessResult diff = Cli({"diff", Port(), file});
    // The same text for both commands, so a dry run can be checked against diff; only their
    // statuses differ, 0 here and 5 for diff.
    EXPECT_EQ(diff.out, cases[0].out);
    EXPECT_EQ(SetFramesReceived(devices[kCom]->ErrorOutput()), 0);
    EXPECT_TRUE(Backups().empty());
    EXPECT_EQ(ReadTableNow(), TableText(profile));
}

TEST_F(CliEndToEnd, OnlyAndDryRunAreForImportAndTakeNames) {
    // No device is started: these are errors of the command line. An empty name between two commas
    // is refused and not passed over, and the message quotes the argument as it was given.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"read", "--dry-run", "COM5"}, "--only and --dry-run are for import"},
        {{"set", "--only", "volume", "COM5", "volume=01"}, "--only and --dry-run are for import"},
        {{"import", "--only", "volume,,addr", "COM5", "f.ini"},
         "--only takes parameter names separated by commas, not 'volume,,addr'"},
        {{"import", "--only", "", "COM5", "f.ini"},
         "--only takes parameter names separated by commas, not ''"},
    };
    for (const auto& [args, why] : cases) {
        ProcessResult run = Cli(args);
        EXPECT_EQ(run.exitCode, kUsage) << Describe(run);
        EXPECT_EQ(run.err, "varnel-cli: " + why + "\n" + kTryHelp + "\n") << Describe(run);
    }
}

// ---- language ---------------------------------------------------------------

namespace {

bool HasCjk(const std::string& text) {
    // U+2E80..U+9FFF and U+F900..U+FFEF in UTF-8: lead bytes E2 BA.. to E9,
    // EF A4.. to EF BF (the full-width forms).
    for (size_t i = 0; i + 2 < text.size(); ++i) {
        // Looks at a lead byte and the one after it. "参" is E5 8F 82 and is found by its lead
        // byte; an ellipsis, E2 80 A6, is not, because 80 is below BA. Continuation bytes are 80
        // to BF and can never be taken for a lead byte. The bytes are made unsigned first, as a
        // plain char may be negative.
        const auto lead = static_cast<unsigned char>(text[i]);
        const auto next = static_cast<unsigned char>(text[i + 1]);
        if ((lead == 0xE2 && next >= 0xBA) || (lead >= 0xE3 && lead <= 0xE9) ||
            (lead == 0xEF && next >= 0xA4 && next <= 0xBF)) {
            return true;
        }
    }
    return false;
}

// ---- descriptions ------------------------------------------------------------

// The shipped description of the simulated device, where the tool looks for
// descriptions (the test's own configuration directory).
void InstallShippedDescription(const std::string& config) {
    // Call it once in a test: copy_file without options throws when the target is already there.
    // It takes effect with the next run of the tool, so a test may read first without it and then
    // with it.
    fs::create_directories(config + "/varnel/descriptions");
    fs::copy_file(VARNEL_SHIPPED_DESCRIPTION, config + "/varnel/descriptions/varnel-rtu-01.json");
}

TEST_F(CliEndToEnd, ReadWithADescriptionShowsTypedValuesInASixthColumn) {
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    InstallShippedDescription(config);
    ProcessResult run = Cli({"read", Port()});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(run.err, "");
    // The sixth column is the value in the description's terms: 0001c200 is 115200 with its unit.
    // In relaymap each relay takes two bytes, so the pair 2602 gives channel 38 and the mode named
    // for 2. A parameter with no value keeps an empty column.
    for (const char* line :
         {"baud\t3\t4\t0001c200\t\t115200 bd\n", "ip\t3\t4\tc0a80164\t\t192.168.1.100\n",
          "interval\t3\t2\t003c\t\t60 s\n",
          "devname\t3\t32\t5661726e656c2d5254552d3031\tVarnel-RTU-01\tVarnel-RTU-01\n",
          "relaymap\t3\t6\t010026020003\t\tr1={channel=1; mode=关}; "
          "r2={channel=38; mode=脉冲}; r3={channel=0; mode=跟随}\n",
          "note\t3\t16\t\t\t\n"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
    }
    // The hex and text columns are as without a description.
    std::istringstream lines(run.out);
    std::string line;
    for (const ProfileParam& param : profile) {
        ASSERT_TRUE(std::getline(lines, line));
        std::vector<std::string> fields;
        std::istringstream columns(line);
        for (std::string field; std::getline(columns, field, '\t');) fields.push_back(field);
        // An empty typed value leaves the line ending in a tab, and getline gives no field for it.
        if (line.back() == '\t') fields.push_back("");
        ASSERT_EQ(fields.size(), 6u) << line;
        EXPECT_EQ(fields[3], LowerHex(param.bytes)) << param.name;
        EXPECT_EQ(fields[4], TextColumn(param.bytes)) << param.name;
    }

    run = Cli({"--json", "read", Port()});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    std::string error;
    std::optional<JsonValue> document = ParseJson(run.out, error);
    ASSERT_TRUE(document) << error << run.out;
    std::map<std::string, std::string> typed;
    for (const JsonValue& item : document->items) {
        const JsonValue& value = item["typed"];
        // Null is kept apart from an empty text, so that a failed comparison below shows which of
        // the two it was.
        typed[item["name"].text] = value.type == JsonValue::Type::Null ? "null" : value.text;
    }
    EXPECT_EQ(typed["baud"], "115200 bd");
    EXPECT_EQ(typed["ip"], "192.168.1.100");
    // The volume of the profile is 0032, which is 50.
    EXPECT_EQ(typed["volume"], "50 %");
}

TEST_F(CliEndToEnd, DescribeSaysWhatTheDescriptionNamedOnTheCommandLineSaysOfEachParameter) {
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    const std::string named = scratch + "/mine.json";
    // One parameter for each outcome: interval fits the device, addr is given a two-byte type
    // although the device allows one byte, and gone does not exist there. The newline in longDesc
    // has to come out as a blank, since each parameter has its fixed lines.
    WriteFile(named, R"({"version": 1, "parameters": [
        {"name": "interval", "type": "uint16", "units": "s", "min": 1, "max": 3600,
         "default": 60, "rebootRequired": true, "group": "Reporting",
         "shortDesc": {"zh": "上报间隔", "en": "Report interval"},
         "longDesc": "Seconds between\ntwo reports."},
        {"name": "addr", "type": "uint16"},
        {"name": "gone", "type": "uint8"}]})");
    ProcessResult run = Cli({"--describe", named, "describe", Port()});
    // Entries that do not fit are warnings: the command still ends with 0 and describes the rest.
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_NE(run.out.find("interval\t上报间隔\tuint16\t1 to 3600 s\t60 s\treboot "
                           "required\tReporting\t60 s\n\tSeconds between two reports.\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("baud\t\t(not described)\n"), std::string::npos) << run.out;
    // What does not fit the device is told once, and that parameter is not described.
    EXPECT_NE(run.out.find("addr\t\t(not described)\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("description: " + named + "\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(named + ": parameter 'addr': uint16 takes 2 bytes, the device's "
                                   "maximum length is 1 byte; its description is not used\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(named + ": parameter 'gone': the device has no such parameter; its "
                                   "description is not used\n"),
              std::string::npos)
        << run.err;
}

TEST_F(CliEndToEnd, ADescriptionNamedThatCannotBeUsedIsOneLineAndStatusOne) {
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    const std::string broken = scratch + "/broken.json";
    // The text stops after the comma and is 14 characters long, which is where the position 1:14
    // in the message comes from.
    WriteFile(broken, "{\"version\": 1,");
    ProcessResult run = Cli({"--describe", broken, "read", Port()});
    EXPECT_EQ(run.exitCode, kUsage) << Describe(run);
    EXPECT_EQ(run.out, "");
    // The whole of standard error: the read does not go on without the description, because the
    // user asked for that one by name.
    EXPECT_EQ(run.err, broken +
                           ":1:14: not valid JSON: syntax error while parsing object key - "
                           "unexpected end of input; expected string literal\n");
}

TEST_F(CliEndToEnd, DescribeWithoutADescriptionThatFitsSaysSoAndStatusOne) {
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    // The test's configuration has no descriptions and none is named. For read that is normal; for
    // describe there is nothing to show, so it is an error.
    ProcessResult run = Cli({"describe", Port()});
    EXPECT_EQ(run.exitCode, kUsage) << Describe(run);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "no description applies to this device (see --describe)\n");
}

TEST_F(CliEndToEnd, AValueOutsideItsDescriptionIsWrittenNeitherBySetNorByImport) {
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    InstallShippedDescription(config);
    const std::string before = ReadTableNow();
    // 1b58 is 7000 s; the description allows 1 to 3600 s.
    ProcessResult run = Cli({"--no-backup", "set", Port(), "addr=09", "interval=1b58"});
    EXPECT_EQ(run.exitCode, kUsage) << Describe(run);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("varnel-cli: interval: 7000 s is outside 1 to 3600 s\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(kNothingWritten), std::string::npos) << run.err;

    const std::string file = scratch + "/values.ini";
    WriteFile(file, "[PARAM]\r\nvolume=0021\r\nip=c0a80165\r\n");  // 33 %: not on steps of 5
    run = Cli({"--no-backup", "import", Port(), file});
    EXPECT_EQ(run.exitCode, kUsage) << Describe(run);
    EXPECT_NE(run.err.find("varnel-cli: volume: 33 % is not on the steps of 5 from 0; its range "
                           "is 0 to 100 %\n"),
              std::string::npos)
        << run.err;
    // A dry run makes the same checks as the import it stands for, so it does not promise a write
    // that would be refused.
    run = Cli({"import", "--dry-run", Port(), file});
    EXPECT_EQ(run.exitCode, kUsage) << Describe(run);
    EXPECT_NE(run.err.find("varnel-cli: volume: 33 %"), std::string::npos) << run.err;
    EXPECT_EQ(ReadTableNow(), before);

    // Within the description the same commands write.
    run = Cli({"--no-backup", "set", Port(), "interval=0e10"});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_NE(ReadTableNow().find("interval\t3\t2\t0e10\t\t3600 s\n"), std::string::npos);
}

// set with a description: typed values, hex where only hex may be meant,
// 0x and --hex for hex, and a value that reads both ways refused. Each case
// starts from the device's default values; `line` is the row of `read` the
// case must leave ("" where nothing may be written).
struct TypedSetCase {
    const char* name;
    std::vector<std::string> args;  // after "set PORT" ("--hex" stands first)
    // Where this is not 0 the test also expects the line that nothing was written, and an
    // unchanged table.
    int exitCode;
    const char* err;   // a line standard error must hold; "" for none
    const char* line;  // a line of `read` after the run
};

class TypedSetEndToEnd : public CliEndToEnd, public ::testing::WithParamInterface<TypedSetCase> {};

TEST_P(TypedSetEndToEnd, ReadsTheValueAsTheRuleSays) {
    const TypedSetCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    InstallShippedDescription(config);
    // Taken after the description is in place, so it has the typed column just like the table it
    // is compared with.
    const std::string before = ReadTableNow();
    std::vector<std::string> args = {"--no-backup", "set", Port()};
    for (const std::string& arg : c.args) {
        // The option goes to the front of the command line: {"--hex", "addr=10"} gives "--hex
        // --no-backup set COM5 addr=10".
        if (arg == "--hex") {
            args.insert(args.begin(), arg);
        } else {
            args.push_back(arg);
        }
    }
    ProcessResult run = Cli(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << Describe(run);
    if (*c.err != '\0') {
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
    const std::string after = ReadTableNow();
    if (c.exitCode != 0) {
        EXPECT_NE(run.err.find(kNothingWritten), std::string::npos) << run.err;
        EXPECT_EQ(after, before);
    }
    // Looked up in a new read and not in the output of set, so it shows what the device holds now.
    if (*c.line != '\0') {
        EXPECT_NE(after.find(c.line), std::string::npos) << after;
    }
}

// "10" for addr fits both ways, as 0a typed and as 10 in hex, so it is refused, while 0x10 or
// --hex settles it. "0e10" is no decimal number and is read as hex. 9600 typed is stored as
// 00002580, and "70 s" as 0046. --hex changes only how a value is read: 1b58 is 7000 and still out
// of range.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypedSetEndToEnd,
    ::testing::Values(
        TypedSetCase{"TypedValues",
                     {"baud=9600", "ip=192.168.1.101", "interval=70", "devname=Pump 3"},
                     0,
                     "",
                     "ip\t3\t4\tc0a80165\t\t192.168.1.101\n"},
        TypedSetCase{"TypedBaud", {"baud=9600"}, 0, "", "baud\t3\t4\t00002580\t\t9600 bd\n"},
        TypedSetCase{"TypedWithUnits", {"interval=70 s"}, 0, "", "interval\t3\t2\t0046\t\t70 s\n"},
        TypedSetCase{"HexAsBefore", {"interval=0e10"}, 0, "", "interval\t3\t2\t0e10\t\t3600 s\n"},
        TypedSetCase{"ZeroXIsHex", {"addr=0x10"}, 0, "", "addr\t3\t1\t10\t\t16\n"},
        TypedSetCase{"HexOption", {"--hex", "addr=10"}, 0, "", "addr\t3\t1\t10\t\t16\n"},
        TypedSetCase{"BothReadingsRefused",
                     {"volume=50", "addr=10"},
                     1,
                     "varnel-cli: addr: '10' is 10 typed (0x0a) and 16 in hex (0x10); write the "
                     "one meant as 0x0a or 0x10\n",
                     ""},
        TypedSetCase{"OutOfRange",
                     {"interval=70000"},
                     1,
                     "varnel-cli: interval: 70000 s is outside 1 to 3600 s\n",
                     ""},
        TypedSetCase{"HexOptionStillChecked",
                     {"--hex", "interval=1b58"},
                     1,
                     "varnel-cli: interval: 7000 s is outside 1 to 3600 s\n",
                     ""}),
    [](const ::testing::TestParamInfo<TypedSetCase>& info) { return info.param.name; });

// An enum is set by its label, from a description named on the line.
TEST_F(CliEndToEnd, SetTakesAnEnumLabelFromADescriptionNamed) {
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    const std::string named = scratch + "/modes.json";
    WriteFile(named, R"({"version": 1, "parameters": [{"name": "addr", "type": "enum",
        "values": [{"value": 7, "description": "auto"}, {"value": 9, "description": "manual"}]}]})");
    // "manual" stands for 9, which is written as 09 and shown by its label again.
    ProcessResult run = Cli({"--describe", named, "--no-backup", "set", Port(), "addr=manual"});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_NE(run.out.find("addr\t3\t1\t09\t\tmanual\n"), std::string::npos) << run.out;
    run = Cli({"--describe", named, "--no-backup", "set", Port(), "addr=off"});
    EXPECT_EQ(run.exitCode, kUsage) << Describe(run);
    // The refusal lists the labels with their numbers, so the user need not open the description
    // to find the right one.
    EXPECT_NE(run.err.find("varnel-cli: addr: 'off' is none of its values: auto (7), manual (9)\n"),
              std::string::npos)
        << run.err;
}

// journal --describe: the typed values beside the hex the journal keeps;
// without it the listing is as before.
TEST_F(CliEndToEnd, JournalWithADescriptionShowsTypedValues) {
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    const std::string journal = "--journal=" + scratch + "/journal.sqlite";
    ProcessResult run = Cli({journal, "--no-backup", "set", Port(), "interval=0046", "addr=09"});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);

    run = Cli({journal, "journal"});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    // Each change is "name=before>written", so 07>09 shows both what was replaced and what was
    // sent.
    EXPECT_NE(run.out.find("\taddr=07>09,interval=003c>0046\n"), std::string::npos) << run.out;
    // The journal keeps hex only. The typed form is worked out when it is listed, from the
    // description given then, so it also works for records made without one.
    run = Cli({journal, "journal", "--describe", VARNEL_SHIPPED_DESCRIPTION});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_NE(run.out.find("\taddr=07>09,interval=003c>0046\taddr=7>9; interval=60 s>70 s\n"),
              std::string::npos)
        << run.out;
    run = Cli({journal, "--json", "journal", "--describe", VARNEL_SHIPPED_DESCRIPTION});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_NE(run.out.find("{\"name\": \"interval\", \"before\": \"003c\", \"written\": \"0046\", "
                           "\"after\": \"0046\", \"before_typed\": \"60 s\", \"written_typed\": "
                           "\"70 s\", \"after_typed\": \"70 s\"}"),
              std::string::npos)
        << run.out;
    // The table forms: params_typed last, in the header and in the row.
    run = Cli({journal, "journal", "--format", "csv", "--describe", VARNEL_SHIPPED_DESCRIPTION});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_NE(run.out.find(",retry_of,params,params_typed\r\n"), std::string::npos) << run.out;
    // The hex column holds a comma and is therefore quoted in CSV. The typed column parts its
    // entries with a semicolon and needs no quotes.
    EXPECT_NE(run.out.find(",\"addr=07>09,interval=003c>0046\",addr=7>9; interval=60 s>70 s\r\n"),
              std::string::npos)
        << run.out;
    const std::string broken = scratch + "/broken.json";
    WriteFile(broken, "[");
    // A description that cannot be read stops the listing before the first line, so no half of it
    // reaches standard output.
    run = Cli({journal, "journal", "--describe", broken});
    EXPECT_EQ(run.exitCode, kUsage) << Describe(run);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind(broken + ":1:", 0), 0u) << run.err;
}

// diff and import --dry-run: the typed values follow the hex columns where
// a description applies, and --json names them.
TEST_F(CliEndToEnd, DiffAndDryRunShowTypedValuesBesideHex) {
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    const std::string file = scratch + "/values.ini";
    WriteFile(file, "[PARAM]\r\ninterval=0046\r\nip=c0a80165\r\n");
    ProcessResult plain = Cli({"diff", Port(), file});
    // Two tabs and no more where no description applies. ip stands before interval although the
    // file lists them the other way round.
    EXPECT_EQ(plain.out, "ip\tc0a80164\tc0a80165\ninterval\t003c\t0046\n") << Describe(plain);

    // The device and the file stay the same, so the added columns in the next run come from the
    // description alone.
    InstallShippedDescription(config);
    ProcessResult run = Cli({"diff", Port(), file});
    EXPECT_EQ(run.exitCode, kDiffers) << Describe(run);
    EXPECT_EQ(run.out,
              "ip\tc0a80164\tc0a80165\t192.168.1.100\t192.168.1.101\n"
              "interval\t003c\t0046\t60 s\t70 s\n");
    run = Cli({"--json", "diff", Port(), file});
    EXPECT_NE(run.out.find("{\"name\": \"interval\", \"device\": \"003c\", \"file\": \"0046\", "
                           "\"device_typed\": \"60 s\", \"file_typed\": \"70 s\"}"),
              std::string::npos)
        << run.out;
    run = Cli({"import", "--dry-run", Port(), file});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(run.out,
              "ip\tc0a80164\tc0a80165\t192.168.1.100\t192.168.1.101\n"
              "interval\t003c\t0046\t60 s\t70 s\n");
}

}  // namespace

// The tool speaks the language of the locale, as gettext programs do, and
// VARNEL_LANG overrides it; C and POSIX keep the source texts, a language
// without a catalog gets English.
TEST_F(CliEndToEnd, MessagesFollowTheLocaleAndVarnelLang) {
    // The message for a missing parameter file serves as the sample: it needs no device, and it
    // has a text in both languages.
    const std::string english = "The parameter file does not exist\n";
    const std::string source = "参数文件不存在\n";
    struct Case {
        std::vector<std::string> environment;
        const std::string& first;
    };
    // The order the cases show: VARNEL_LANG wins where it is "en" or "zh"; then LANGUAGE, read
    // from left to right, unless the locale is C or POSIX; then LC_ALL, LC_MESSAGES and LANG, in
    // that order. In "fr:zh_CN:en" French has no catalog and is passed over, so Chinese is used.
    const Case cases[] = {
        {{"LANG=en_US.UTF-8"}, english},
        {{"LANG=zh_CN.UTF-8"}, source},
        {{"LANG=C.UTF-8"}, source},
        {{"LANG=C"}, source},
        {{"LANG=POSIX"}, source},
        {{"LANG="}, source},
        {{"LANG=de_DE.UTF-8"}, english},  // generated here, no catalog
        {{"LANG=fr_FR.UTF-8"}, english},  // no such locale here, and no catalog
        {{"LANG=de_DE.UTF-8", "LANGUAGE=de:fr"}, english},
        {{"LANG=de_DE.UTF-8", "LANGUAGE=fr:zh_CN:en"}, source},  // Chinese asked first
        {{"LANG=zh_CN.UTF-8", "LANGUAGE=de:en"}, english},
        {{"LANG=zh_TW.UTF-8"}, source},
        {{"LANG=C.UTF-8", "LANGUAGE=de"}, source},
        {{"LANG=de_DE.UTF-8", "LC_MESSAGES=C"}, source},
        {{"LANG=zh_CN.UTF-8", "LC_MESSAGES=en_US.UTF-8"}, english},
        {{"LANG=zh_CN.UTF-8", "LC_ALL=en_US.UTF-8"}, english},
        {{"LANG=en_US.UTF-8", "LC_ALL=zh_CN.UTF-8"}, source},
        {{"LANG=zh_CN.UTF-8", "LANGUAGE=en"}, english},
        {{"LANG=C", "LANGUAGE=en"}, source},  // gettext ignores LANGUAGE in C
        {{"LANG=C", "VARNEL_LANG=en"}, english},
        {{"LANG=", "VARNEL_LANG=en"}, english},
        {{"LANG=zh_CN.UTF-8", "VARNEL_LANG=en"}, english},
        {{"LANG=en_US.UTF-8", "VARNEL_LANG=zh"}, source},
        {{"LANG=en_US.UTF-8", "LANGUAGE=en", "VARNEL_LANG=zh"}, source},
        {{"LANG=en_US.UTF-8", "VARNEL_LANG=fr"}, english},  // not looked at
    };
    for (const Case& one : cases) {
        // Built anew and not from env, whose LC_ALL would decide every case. The empty entries
        // push aside what the machine's own environment may hold for the same names.
        std::vector<std::string> overrides = {"XDG_CONFIG_HOME=" + config,
                                              "XDG_STATE_HOME=" + state,
                                              "VARNEL_LOCK_DIR=" + locks,
                                              std::string("LOCPATH=") + VARNEL_TEST_LOCPATH,
                                              "LC_ALL=",
                                              "LC_MESSAGES=",
                                              "LANGUAGE=",
                                              "VARNEL_LANG="};
        // The case's own settings replace the defaults above.
        for (const std::string& setting : one.environment) {
            // The "=" is kept as part of the name. Without it "LANG" would also match "LANGUAGE="
            // in the list, and a case that sets only LANG would remove that entry and let the
            // machine's value through.
            const std::string name = setting.substr(0, setting.find('=') + 1);
            overrides.erase(
                std::remove_if(overrides.begin(), overrides.end(),
                               [&](const std::string& other) { return other.rfind(name, 0) == 0; }),
                overrides.end());
            overrides.push_back(setting);
        }
        // No device is started. The missing file is reported before the port is looked for, so the
        // status is 1 and the text is the one under test.
        std::vector<std::string> argv = {VARNEL_CLI_PATH, "import", Port(),
                                         scratch + "/missing.ini"};
        ProcessResult run = RunProcess(argv, EnvironmentWith(overrides), scratch, kCliRunLimit);
        std::string shown;
        for (const std::string& setting : one.environment) shown += setting + " ";
        EXPECT_EQ(run.exitCode, kUsage) << shown << Describe(run);
        // The whole text is compared, so a line that stayed in another language beside the
        // translated one would be found.
        EXPECT_EQ(run.err, one.first + kNothingWritten + "\n") << shown;
    }
}

// In English, nothing the tool itself says holds a Chinese character: the
// main paths and the failures of every command against the device.
TEST_F(CliEndToEnd, EnglishLocaleGivesNoChineseTextFromTheToolItself) {
    // Replaces the fixture's environment, which fixes the C locale. The directories are the same,
    // so the device and its port are found as before.
    env = EnvironmentWith(
        {"XDG_CONFIG_HOME=" + config, "XDG_STATE_HOME=" + state, "VARNEL_LOCK_DIR=" + locks,
         std::string("LOCPATH=") + VARNEL_TEST_LOCPATH,
         "LC_ALL=", "LC_MESSAGES=", "LANGUAGE=", "VARNEL_LANG=", "LANG=en_US.UTF-8"});
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    const std::string changes = scratch + "/changes.ini";
    WriteFile(changes, kThreeChanges);
    const std::string empty = scratch + "/empty.ini";
    WriteFile(empty, "[PARAM]\r\n");
    const std::string invalid = scratch + "/invalid.ini";
    WriteFile(invalid, "[PARAM]\r\nvolume=zz\r\n");
    const std::string exported = scratch + "/exported.ini";
    // The location value holds Chinese text in GBK: it is the device's, so
    // the tables' text column, which shows it, stays out of what is looked at.
    const auto withoutTextColumn = [](const std::string& out) {
        // Cuts each line behind its fourth tab: "addr\t3\t1\t07\tx" becomes "addr\t3\t1\t07\t". A
        // line with fewer tabs is kept whole, so messages and the rows of diff stay in what is
        // looked at.
        std::istringstream lines(out);
        std::string line;
        std::string kept;
        while (std::getline(lines, line)) {
            size_t tabs = 0;
            size_t at = 0;
            while (tabs < 4 && (at = line.find('\t', at)) != std::string::npos) {
                ++tabs;
                ++at;
            }
            kept += (tabs == 4 ? line.substr(0, at) : line) + "\n";
        }
        return kept;
    };
    // The order matters. The import of changes.ini alters the device for the runs after it, and
    // "volume=0011" is the last write, which the faults below build on.
    const std::vector<std::vector<std::string>> runs = {
        {"read", Port()},
        {"export", Port(), exported},
        {"export", Port(), scratch + "/no-such-dir/x.ini"},
        {"diff", Port(), changes},
        {"import", "--dry-run", Port(), changes},
        {"import", Port(), changes},
        {"import", Port(), empty},
        {"import", Port(), invalid},
        {"import", Port(), scratch + "/missing.ini"},
        {"import", Port(), ""},
        {"set", Port(), "volume="},
        {"set", Port(), "volume= "},
        {"set", Port(), "volume=zz"},
        {"set", Port(), "volume=123"},
        {"set", Port(), "volume=0011"},
        {"read", "COM49"},
        {"--help"},
    };
    std::string all;
    for (const std::vector<std::string>& args : runs) {
        ProcessResult run = Cli(args);
        // Statuses are not checked here: most of these runs are meant to fail, and only the
        // language of what they say counts.
        EXPECT_FALSE(HasCjk(withoutTextColumn(run.out) + run.err)) << Describe(run);
        all += run.err;
    }
    StopDevice();
    // The device is started again with one fault at a time. 0022 is not the value set last above,
    // so there is something to write and the run reaches the write and the store, where two of the
    // faults strike; the other two strike while the tool is still reading.
    for (const char* fault : {"SAVE", "SET", "ITEMS", "VALUE"}) {
        ASSERT_NO_FATAL_FAILURE(StartDevice(kCom, {"--fail-command", fault}));
        ProcessResult run = Cli({"set", Port(), "volume=0022"});
        EXPECT_FALSE(HasCjk(withoutTextColumn(run.out) + run.err)) << Describe(run);
        all += run.err;
        StopDevice();
    }
    ASSERT_NO_FATAL_FAILURE(StartDevice(kCom, {"--silent"}));
    ProcessResult silent = Cli({"--timeout", kShortTimeout, "read", Port()});
    EXPECT_FALSE(HasCjk(silent.out + silent.err)) << Describe(silent);
    all += silent.err;
    // The tool's texts were there, in English.
    for (const char* text :
         {"Parameters submitted", "No parameters to import", "The value cannot be empty",
          "Invalid parameter values in the file:", "The parameter file does not exist",
          "Please choose the parameter file to import", "Exporting the parameters failed",
          "Storing the parameters failed", "Reading the parameter list failed",
          "Reading the parameter values failed", "No reply from the device"}) {
        // Without this the test would also pass if the tool said nothing at all. Each text must
        // have been printed by at least one of the runs above.
        EXPECT_NE(all.find(text), std::string::npos) << text << "\n" << all;
    }
}
