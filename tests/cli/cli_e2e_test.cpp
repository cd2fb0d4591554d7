// varnel-cli against the simulated device on a pseudo-terminal, through
// the real POSIX serial back end: every command, every exit status, the
// time-out, and what a failing command reports. Each test has its own
// configuration directory, so its port links are its own.
#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "tests/cli/profile_reader.h"
#include "tests/devsim/devsim_process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kCom = 5;
constexpr int kUsage = 1;
constexpr int kPortUnavailable = 2;
constexpr int kNoReply = 3;
constexpr int kDeviceFailure = 4;

// Upper bounds, far above what a healthy run needs.
constexpr auto kDeviceStartLimit = 20s;
constexpr auto kCliRunLimit = 60s;
// Short reply time for the tests that wait for a silence from the start.
const std::string kShortTimeout = "0.5";
// Reply time for a test whose device answers the read before it goes quiet:
// long enough that a busy machine still gets those replies in.
const std::string kReadThenSilenceTimeout = "2";

const std::string kNothingWritten = "varnel-cli: nothing was written to the device";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string Describe(const ProcessResult& run) {
    return "exit " + std::to_string(run.exitCode) + (run.timedOut ? " (timed out)" : "") +
           "\n--- stdout\n" + run.out + "--- stderr\n" + run.err;
}

class CliEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/varnel-cli-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
        config = scratch + "/config";
        fs::create_directories(config);
        // Lock files go to the test's own directory, never the system's.
        locks = scratch + "/locks";
        fs::create_directories(locks);
        env = EnvironmentWith(
            {"XDG_CONFIG_HOME=" + config, "LC_ALL=C.UTF-8", "VARNEL_LOCK_DIR=" + locks});
        std::vector<std::string> problems;
        profile = ReadProfile(VARNEL_DEVSIM_PROFILE, problems);
        ASSERT_TRUE(problems.empty()) << problems.front();
        ASSERT_FALSE(profile.empty());
    }

    void TearDown() override {
        devices.clear();
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
    }

    std::string StatePath(int com) const {
        return scratch + "/com" + std::to_string(com) + ".state";
    }

    // Starts the simulated device as COM<com>; its device path is kept in
    // devicePaths. Use with ASSERT_NO_FATAL_FAILURE.
    void StartDevice(int com = kCom, std::vector<std::string> faults = {}) {
        std::vector<std::string> args = {"--com",     std::to_string(com),
                                         "--profile", VARNEL_DEVSIM_PROFILE,
                                         "--state",   StatePath(com)};
        args.insert(args.end(), faults.begin(), faults.end());
        auto device = std::make_unique<devsim_test::DevsimProcess>(config, args);
        ASSERT_TRUE(device->Started());
        std::optional<devsim_test::ReadyLine> ready = device->WaitReady(kDeviceStartLimit);
        ASSERT_TRUE(ready && ready->comNumber == com) << "the simulated device did not come up:\n"
                                                      << device->ErrorOutput();
        devicePaths[com] = ready->devicePath;
        devices[com] = std::move(device);
    }

    void StopDevice(int com = kCom) { devices.erase(com); }

    ProcessResult Cli(const std::vector<std::string>& args,
                      const std::string& program = VARNEL_CLI_PATH) {
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProcess(argv, env, scratch, kCliRunLimit);
    }

    std::string Port(int com = kCom) const { return "COM" + std::to_string(com); }

    // The device's values as the tool reads them now.
    std::string ReadTableNow(int com = kCom) {
        ProcessResult run = Cli({"read", Port(com)});
        EXPECT_EQ(run.exitCode, 0) << Describe(run);
        return run.out;
    }

    std::string scratch;
    std::string config;
    std::string locks;
    std::vector<std::string> env;
    std::vector<ProfileParam> profile;
    std::map<int, std::unique_ptr<devsim_test::DevsimProcess>> devices;
    std::map<int, std::string> devicePaths;
};

// ---- read -----------------------------------------------------------------

TEST_F(CliEndToEnd, ReadPrintsEveryParameterByteForByteAsTheProfileHoldsIt) {
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    ProcessResult run = Cli({"read", Port()});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(run.out, TableText(profile));
    EXPECT_EQ(run.err, "");

    // Every value the values reply can carry comes back exactly as the
    // profile's bytes; only a 0x26 byte, which starts the next entry of the
    // reply, cuts a value short.
    std::istringstream lines(run.out);
    std::string line;
    for (const ProfileParam& param : profile) {
        ASSERT_TRUE(std::getline(lines, line));
        if (param.bytes.find('&') != std::string::npos) continue;
        EXPECT_EQ(line.substr(line.rfind('\t') + 1), LowerHex(param.bytes)) << param.name;
    }
}

TEST_F(CliEndToEnd, NoiseBeforeEveryReplyDoesNotChangeWhatIsRead) {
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
    EXPECT_NE(traced.err.find("cComCommand===="), std::string::npos) << traced.err;

    ProcessResult quiet = Cli({"read", Port()});
    ASSERT_EQ(quiet.exitCode, 0) << Describe(quiet);
    EXPECT_EQ(quiet.out, traced.out);
    EXPECT_EQ(quiet.err, "");
}

// ---- ports ----------------------------------------------------------------

TEST_F(CliEndToEnd, PortsListsEachDeviceWithItsPathInNumberOrder) {
    ASSERT_NO_FATAL_FAILURE(StartDevice(12));
    ASSERT_NO_FATAL_FAILURE(StartDevice(7));
    ProcessResult run = Cli({"ports"});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    const std::string com7 = "COM7\t" + devicePaths[7] + "\n";
    const std::string com12 = "COM12\t" + devicePaths[12] + "\n";
    size_t at7 = run.out.find(com7);
    size_t at12 = run.out.find(com12);
    ASSERT_NE(at7, std::string::npos) << run.out;
    ASSERT_NE(at12, std::string::npos) << run.out;
    EXPECT_LT(at7, at12);

    // A device that has gone is no longer listed.
    StopDevice(12);
    ProcessResult after = Cli({"ports"});
    EXPECT_EQ(after.out.find("COM12\t"), std::string::npos) << after.out;
    EXPECT_NE(after.out.find(com7), std::string::npos) << after.out;
}

// Root passes every file mode: a user without access to a port is played
// by running the tool as nobody, with the test's tree open to it.
constexpr const char* kAsNobody[] = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                     "--clear-groups"};

TEST_F(CliEndToEnd, APortThisUserMayNotOpenIsMarkedAndItsCommandsSayWhy) {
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
    for (const std::string& dir : {scratch, config, config + "/varnel", config + "/varnel/ports"}) {
        ASSERT_EQ(::chmod(dir.c_str(), 0755), 0) << dir;
    }
    auto asNobody = [&](std::vector<std::string> args) {
        std::vector<std::string> argv(std::begin(kAsNobody), std::end(kAsNobody));
        argv.push_back(VARNEL_CLI_PATH);
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProcess(argv, env, scratch, kCliRunLimit);
    };

    ProcessResult listed = asNobody({"ports"});
    ASSERT_EQ(listed.exitCode, 0) << Describe(listed);
    EXPECT_NE(listed.out.find(Port() + "\t" + device +
                              "\tno access: add the user to the dialout group\n"),
              std::string::npos)
        << listed.out;

    ProcessResult read = asNobody({"read", Port()});
    EXPECT_EQ(read.exitCode, kPortUnavailable) << Describe(read);
    EXPECT_EQ(read.out, "");
    EXPECT_NE(read.err.find("COM5 ERROR_ACCESS_DENIED,Error Code:13"), std::string::npos)
        << read.err;
    EXPECT_NE(read.err.find("varnel-cli: COM5 (" + config +
                            "/varnel/ports/com5) cannot be "
                            "opened: Permission denied; add the user to the dialout group\n"),
              std::string::npos)
        << read.err;

    // The user who may open it sees no remark.
    ProcessResult rootList = Cli({"ports"});
    EXPECT_NE(rootList.out.find(Port() + "\t" + device + "\n"), std::string::npos) << rootList.out;
}

// The lock file other serial programs (minicom, picocom) make for a device.
std::string LockFileOf(const std::string& locks, const std::string& device) {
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
    std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(::getpid()));
    WriteFile(lock, pid);

    ProcessResult refused = Cli({"read", Port()});
    EXPECT_EQ(refused.exitCode, kPortUnavailable) << Describe(refused);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("COM5 ERROR_ACCESS_DENIED,Error Code:16"), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("cannot be opened: Device or resource busy; another program "
                               "holds the port\n"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(ReadFile(lock), pid);

    // Unlocked, the port works, and the tool leaves no lock of its own.
    fs::remove(lock);
    ProcessResult read = Cli({"read", Port()});
    EXPECT_EQ(read.exitCode, 0) << Describe(read);
    EXPECT_TRUE(fs::is_empty(locks));
}

// ---- export ---------------------------------------------------------------

std::string ParamFileText(const std::vector<ProfileParam>& params) {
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
    EXPECT_EQ(run.out, file + "\n");
    EXPECT_EQ(run.err, "参数导出完成\n");
    EXPECT_EQ(ReadFile(file), ParamFileText(profile));
}

TEST_F(CliEndToEnd, ExportWithoutFileWritesParamIniBesideTheProgram) {
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    // A copy of the program in a directory of its own, so the default path
    // is the test's.
    const std::string bin = scratch + "/bin";
    fs::create_directories(bin);
    const std::string program = bin + "/varnel-cli";
    fs::copy_file(VARNEL_CLI_PATH, program);
    fs::permissions(program, fs::perms::owner_all);

    ProcessResult run = Cli({"export", Port()}, program);
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(run.out, bin + "/param.ini\n");
    EXPECT_EQ(ReadFile(bin + "/param.ini"), ParamFileText(profile));
}

TEST_F(CliEndToEnd, ExportThatCannotWriteItsFileFailsAsABadFile) {
    ASSERT_NO_FATAL_FAILURE(StartDevice());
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
    const std::string expected = TableText(profile, {{"volume", "0064"}, {"addr", "0a"}});

    ProcessResult run = Cli({"import", Port(), file});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(run.out, expected);
    EXPECT_NE(run.err.find("参数已提交"), std::string::npos) << run.err;

    // Stored: a device started again from its state file still has them.
    StopDevice();
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    EXPECT_EQ(ReadTableNow(), expected);
}

struct FileProblemCase {
    const char* name;
    const char* content;   // written to the file; null: the file is not created
    const char* pathKind;  // "file", "missing", "empty", "directory"
    const char* message;   // expected on standard error
};

void PrintTo(const FileProblemCase& c, std::ostream* out) {
    *out << c.name;
}

class ImportFileProblem : public CliEndToEnd,
                          public ::testing::WithParamInterface<FileProblemCase> {};

TEST_P(ImportFileProblem, IsReportedBeforeAnythingIsWritten) {
    const FileProblemCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    std::string path = scratch + "/import.ini";
    if (std::string(c.pathKind) == "empty") path = "";
    if (std::string(c.pathKind) == "directory") fs::create_directories(path);
    if (c.content != nullptr) WriteFile(path, c.content);

    ProcessResult run = Cli({"import", Port(), path});
    EXPECT_EQ(run.exitCode, kUsage) << Describe(run);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(kNothingWritten), std::string::npos) << run.err;
    EXPECT_EQ(ReadTableNow(), TableText(profile));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportFileProblem,
    ::testing::Values(FileProblemCase{"Missing", nullptr, "missing", "参数文件不存在"},
                      FileProblemCase{"EmptyPath", nullptr, "empty", "请选择导入参数路径"},
                      FileProblemCase{"Directory", nullptr, "directory", "is a directory"},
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
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    const std::string expected =
        TableText(profile, {{"volume", "0064"}, {"devname", "4142"}, {"addr", "0a"}});

    ProcessResult run = Cli({"set", Port(), "volume=0064", "devname=41 42", "addr=0A"});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, "参数已提交\n");

    StopDevice();
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    EXPECT_EQ(ReadTableNow(), expected);
}

TEST_F(CliEndToEnd, SetOfTheValueAlreadyHeldOnlyStores) {
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    ProcessResult run = Cli({"--trace", "set", Port(), "addr=07"});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(run.out, TableText(profile));
    // No write command went out: "#SET_" is 235345545f on the wire.
    EXPECT_EQ(run.err.find("235345545f"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("参数已提交"), std::string::npos) << run.err;
}

struct ValueProblemCase {
    const char* name;
    const char* pair;
    const char* message;
};

void PrintTo(const ValueProblemCase& c, std::ostream* out) {
    *out << c.name;
}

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
    EXPECT_NE(run.err.find(kNothingWritten), std::string::npos) << run.err;
    EXPECT_EQ(ReadTableNow(), TableText(profile));
}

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

TEST_P(WrongUsage, EndsWithTheUsageTextAndStatus1) {
    ProcessResult run = Cli(GetParam());
    EXPECT_EQ(run.exitCode, kUsage) << Describe(run);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("varnel-cli: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("Usage: varnel-cli"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WrongUsage,
    ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"frob"},
                      std::vector<std::string>{"read"}, std::vector<std::string>{"read", "tty5"},
                      std::vector<std::string>{"read", "COM0"},
                      std::vector<std::string>{"read", "COM5", "extra"},
                      std::vector<std::string>{"import", "COM5"},
                      std::vector<std::string>{"set", "COM5"},
                      std::vector<std::string>{"set", "COM5", "volume"},
                      std::vector<std::string>{"--timeout", "0", "read", "COM5"},
                      std::vector<std::string>{"--frob", "ports"}));

TEST_F(CliEndToEnd, HelpPrintsTheUsageOnStandardOutput) {
    ProcessResult run = Cli({"--help"});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(run.out.rfind("Usage: varnel-cli", 0), 0u) << run.out;
    EXPECT_EQ(run.err, "");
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
    std::vector<std::string> args = {command};
    for (const std::string& arg : rest) args.push_back(arg == "PORT" ? port : arg);
    return args;
}

class EveryDeviceCommand : public CliEndToEnd, public ::testing::WithParamInterface<CommandCase> {
  protected:
    std::vector<std::string> Args(const std::string& port) {
        const CommandCase& c = GetParam();
        std::vector<std::string> rest = c.args;
        for (std::string& arg : rest) {
            if (arg == "FILE") {
                arg = scratch + "/values.ini";
                WriteFile(arg, "[PARAM]\r\nvolume=0064\r\n");
            }
        }
        return WithPort(c.name, rest, port);
    }
};

TEST_P(EveryDeviceCommand, PortThatNamesNoDeviceEndsWithStatus2) {
    ProcessResult run = Cli(Args("COM150"));
    EXPECT_EQ(run.exitCode, kPortUnavailable) << Describe(run);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("COM150"), std::string::npos) << run.err;
}

TEST_P(EveryDeviceCommand, LinkToAMissingDeviceEndsWithStatus2) {
    fs::create_directories(config + "/varnel/ports");
    fs::create_symlink(scratch + "/unplugged", config + "/varnel/ports/com8");
    ProcessResult run = Cli(Args("COM8"));
    EXPECT_EQ(run.exitCode, kPortUnavailable) << Describe(run);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("COM8 (" + config +
                           "/varnel/ports/com8) cannot be opened: No such file or directory\n"),
              std::string::npos)
        << run.err;
}

TEST_P(EveryDeviceCommand, SilentDeviceEndsWithNoReplyNamingTheCommand) {
    ASSERT_NO_FATAL_FAILURE(StartDevice(kCom, {"--silent"}));
    std::vector<std::string> args = {"--timeout", kShortTimeout};
    for (const std::string& arg : Args(Port())) args.push_back(arg);
    ProcessResult run = Cli(args);
    EXPECT_EQ(run.exitCode, kNoReply) << Describe(run);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("设备无应答: #GET_PARAM.ITEMS\n"), std::string::npos) << run.err;
}

TEST_P(EveryDeviceCommand, DeviceThatHangsUpEndsWithStatus2) {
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
    const char* name;
    std::vector<std::string> deviceFaults;
    std::vector<std::string> args;      // "PORT" stands for the port, "FILE" for a file
    std::vector<std::string> reported;  // lines expected on standard error
};

void PrintTo(const DeviceFailureCase& c, std::ostream* out) {
    *out << c.name;
}

class DeviceFailure : public CliEndToEnd,
                      public ::testing::WithParamInterface<DeviceFailureCase> {};

TEST_P(DeviceFailure, EndsWithStatus4AndSaysWhatWasWritten) {
    const DeviceFailureCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartDevice(kCom, c.deviceFaults));
    const std::string file = scratch + "/values.ini";
    WriteFile(file, "[PARAM]\r\naddr=0a\r\nvolume=0064\r\n");
    std::vector<std::string> args;
    for (const std::string& arg : c.args)
        args.push_back(arg == "PORT" ? Port() : arg == "FILE" ? file : arg);

    ProcessResult run = Cli(args);
    EXPECT_EQ(run.exitCode, kDeviceFailure) << Describe(run);
    EXPECT_EQ(run.out, "");
    for (const std::string& line : c.reported) {
        EXPECT_NE(run.err.find(line + "\n"), std::string::npos) << line << "\n" << run.err;
    }
}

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
    ProcessResult run =
        Cli({"--timeout", kReadThenSilenceTimeout, "set", Port(), "addr=0a", "volume=0064"});
    EXPECT_EQ(run.exitCode, kNoReply) << Describe(run);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("设备无应答: #SET_addr_\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("varnel-cli: sent but not confirmed: addr\n"), std::string::npos)
        << run.err;
}

// ---- several devices ------------------------------------------------------------

TEST_F(CliEndToEnd, OneFileProvisionsSeveralDevicesInTurn) {
    const std::vector<int> ports = {3, 4, 11};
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

}  // namespace
