// varnel-cli's progress line: on a terminal (a pseudo-terminal stands for
// it) the step and the count overwrite each other in place and are gone at
// the end; not on a file; -q leaves only what went wrong.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/cli/child_process.h"
#include "tests/devsim/devsim_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Port() and the device's --com are built from this number, but the station test spells out
// "COM91" in its expected texts, so the two must change together.
constexpr int kProgressCom = 91;
// Carriage return to column one, then the terminal sequence that erases from the cursor to the end
// of the line. It is four characters long, which the station test relies on when it compares the
// last 4 characters.
constexpr char kEraseLine[] = "\r\x1b[K";

struct TerminalRun {
    // Stays -1 when the terminal or the child could not be made, or when a signal ended the child.
    // The child itself gives 126 if a file did not open and 127 if execve failed.
    int exitCode = -1;
    std::string terminal;  // what the program wrote on standard error
};

// Runs argv with standard error on a new pseudo-terminal and standard
// output into `stdoutPath`, reading the terminal until the program ends.
// `then` runs once, when the terminal first shows `when`.
TerminalRun RunWithStderrOnATerminal(const std::vector<std::string>& args,
                                     const std::vector<std::string>& env,
                                     const std::string& stdoutPath, const std::string& when = "",
                                     const std::function<void()>& then = {}) {
    TerminalRun run;
    // Cleared after the first match, which is what keeps `then` from running again.
    std::string awaited = when;
    // O_NOCTTY keeps this from becoming the test's controlling terminal; O_CLOEXEC keeps the
    // program under test from inheriting the master side.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return run;
    const std::string slave = ::ptsname(master);
    // execve wants pointers to writable, null-ended strings. They point into these copies, so the
    // copies must not change or go away before the fork; building them here also keeps allocation
    // out of the child.
    std::vector<std::string> argStrings = args;
    std::vector<char*> argv;
    for (std::string& arg : argStrings) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings = env;
    std::vector<char*> envp;
    for (std::string& entry : envStrings) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // Only calls that are safe between fork and exec.
        const int terminal = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
        const int out = ::open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = ::open("/dev/null", O_RDONLY);
        // _exit skips the exit handlers and the buffered output that the child copied from the
        // test process.
        if (terminal < 0 || out < 0 || in < 0) ::_exit(126);
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(terminal, STDERR_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (child < 0) {
        ::close(master);
        return run;
    }
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    int status = 0;
    bool ended = false;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd wait{master, POLLIN, 0};
        // Waits at most 50 ms, so a silent program is still checked for its end and for the
        // deadline. When no process holds the terminal open any more, the read fails and control
        // falls through to the same checks.
        if (::poll(&wait, 1, 50) > 0) {
            char buffer[4096];
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got > 0) {
                run.terminal.append(buffer, static_cast<size_t>(got));
                // Searches all the text so far, not just the new piece, so a match split between
                // two reads is found. The terminal is not read while `then` runs.
                if (then && !awaited.empty() && run.terminal.find(awaited) != std::string::npos) {
                    then();
                    awaited.clear();
                }
                // Goes on reading while there is output; the child is looked at only when none is
                // left.
                continue;
            }
        }
        // The terminal drained: once the program has ended, so is the run.
        if (ended) break;
        // WNOHANG returns 0 while the child runs. After it has ended, the loop takes at least one
        // more turn, which picks up what was written between the last read and the exit.
        ended = ::waitpid(child, &status, WNOHANG) == child;
    }
    // The deadline passed first: the child is killed and then waited for, so that no zombie is
    // left.
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ::close(master);
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}

class ProgressLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/varnel-progress-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        scratch = pattern;
        fs::create_directories(scratch + "/config");
        fs::create_directories(scratch + "/locks");
        // The program gets the same config directory as the device, and everything else it is
        // pointed at lies in the scratch directory. English is set because the tests compare
        // message texts.
        env = EnvironmentWith({"XDG_CONFIG_HOME=" + scratch + "/config",
                               "XDG_STATE_HOME=" + scratch + "/state",
                               "VARNEL_LOCK_DIR=" + scratch + "/locks", "VARNEL_LANG=en",
                               "VARNEL_JOURNAL=" + scratch + "/journal.sqlite"});
        // A failed ASSERT inside StartDevice returns only from that function; this wrapper makes
        // SetUp stop as well.
        ASSERT_NO_FATAL_FAILURE(StartDevice());
    }
    void StartDevice() {
        device = std::make_unique<devsim_test::DevsimProcess>(
            scratch + "/config",
            std::vector<std::string>{"--com", std::to_string(kProgressCom), "--fresh", "--state",
                                     scratch + "/device.state"});
        ASSERT_TRUE(device->WaitReady()) << device->ErrorOutput();
    }
    void TearDown() override {
        // The device goes before the directory that holds its state file. The error_code form of
        // remove_all keeps a failed removal from throwing.
        device.reset();
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
    }
    std::vector<std::string> Args(std::vector<std::string> words) const {
        // The path becomes argv[0], which is also what execve runs.
        words.insert(words.begin(), VARNEL_CLI_PATH);
        return words;
    }
    std::string Port() const { return "COM" + std::to_string(kProgressCom); }

    std::string scratch;
    std::vector<std::string> env;
    std::unique_ptr<devsim_test::DevsimProcess> device;
};

TEST_F(ProgressLineTest, OnATerminalEachStepOverwritesTheLastAndNoneIsLeft) {
    // The words name volume first, yet the steps expected below are "1/2 addr" and "2/2 volume":
    // the count does not follow the order of the command line.
    TerminalRun run = RunWithStderrOnATerminal(Args({"set", Port(), "volume=0064", "addr=0b"}), env,
                                               scratch + "/out.txt");
    ASSERT_EQ(run.exitCode, 0) << run.terminal;
    for (const char* step : {"varnel-cli: reading the parameter list",
                             "varnel-cli: reading the values", "varnel-cli: writing 1/2 addr",
                             "varnel-cli: writing 2/2 volume", "varnel-cli: storing"}) {
        // Each step must come directly after an erase. Only its presence is checked, not the order
        // of the steps.
        EXPECT_NE(run.terminal.find(std::string(kEraseLine) + step), std::string::npos)
            << step << " in " << ::testing::PrintToString(run.terminal);
    }
    // The messages stand on lines of their own, and the terminal is left
    // with no step on it.
    EXPECT_NE(run.terminal.find(std::string(kEraseLine) + "Parameters submitted\r\n"),
              std::string::npos)
        << ::testing::PrintToString(run.terminal);
    // From the last text that carries the program's name, an erase must still follow, or that step
    // would stay on the screen.
    const size_t lastStep = run.terminal.rfind("varnel-cli: ");
    ASSERT_NE(lastStep, std::string::npos);
    EXPECT_NE(run.terminal.find(kEraseLine, lastStep), std::string::npos)
        << ::testing::PrintToString(run.terminal);
    // Standard output, a file, holds the table alone.
    std::ifstream out(scratch + "/out.txt");
    const std::string table((std::istreambuf_iterator<char>(out)), {});
    EXPECT_EQ(table.find('\x1b'), std::string::npos);
    EXPECT_NE(table.find("volume\t"), std::string::npos) << table;
}

TEST_F(ProgressLineTest, TheStationShowsEachUnitsStepAndTheCounts) {
    // The temporary stream closes at the end of this statement, so the recipe is complete on disk
    // before the station starts.
    std::ofstream(scratch + "/recipe.ini") << "[Param]\r\nvolume=0041\r\naddr=0c\r\n";
    // The device appears once the station waits.
    device.reset();
    // The device starts only once "waiting for devices" shows on the terminal, so the station is
    // sure to begin without one. With one unit asked for, it must end by itself with status 0.
    TerminalRun run = RunWithStderrOnATerminal(
        Args({"station", "--units", "1", scratch + "/recipe.ini"}), env, scratch + "/out.txt",
        "waiting for devices", [this] { StartDevice(); });
    ASSERT_EQ(run.exitCode, 0) << ::testing::PrintToString(run.terminal);
    for (const std::string step :
         {"varnel-cli: station: COM91 reading the values; 0 passed, 0 failed",
          "varnel-cli: station: COM91 writing 2/2 volume; 0 passed, 0 failed",
          "varnel-cli: station: waiting; 1 passed, 0 failed"}) {
        EXPECT_NE(run.terminal.find(kEraseLine + step), std::string::npos)
            << step << " in " << ::testing::PrintToString(run.terminal);
    }
    // The line is gone at the end; the unit's line is on standard output.
    EXPECT_EQ(run.terminal.substr(run.terminal.size() - 4), kEraseLine)
        << ::testing::PrintToString(run.terminal);
    std::ifstream out(scratch + "/out.txt");
    const std::string lines((std::istreambuf_iterator<char>(out)), {});
    EXPECT_NE(lines.find("COM91\tPASS"), std::string::npos) << lines;
    EXPECT_EQ(lines.find('\x1b'), std::string::npos) << lines;
}

TEST_F(ProgressLineTest, NotATerminalShowsNoProgress) {
    // The same command as in the first test, but with standard error captured by RunProcess, so
    // what differs is the kind of output, and the closing message must still appear.
    ProcessResult run =
        RunProcess(Args({"set", Port(), "volume=0065"}), env, scratch, std::chrono::seconds(60));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("varnel-cli: writing"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Parameters submitted"), std::string::npos) << run.err;
}

TEST_F(ProgressLineTest, QuietLeavesOnlyWhatWentWrong) {
    TerminalRun quiet = RunWithStderrOnATerminal(Args({"-q", "set", Port(), "volume=0066"}), env,
                                                 scratch + "/out.txt");
    EXPECT_EQ(quiet.exitCode, 0);
    // Even "Parameters submitted", which a run without -q prints, must be missing here.
    EXPECT_EQ(quiet.terminal, "");
    TerminalRun exported = RunWithStderrOnATerminal(
        Args({"--quiet", "export", Port(), scratch + "/x.ini"}), env, scratch + "/out.txt");
    EXPECT_EQ(exported.exitCode, 0);
    EXPECT_EQ(exported.terminal, "");
    // What goes wrong is still said.
    TerminalRun failed = RunWithStderrOnATerminal(Args({"-q", "set", Port(), "nosuch=01"}), env,
                                                  scratch + "/out.txt");
    // A run that never started would also pass this check with its -1; the text looked for next
    // rules that out.
    EXPECT_NE(failed.exitCode, 0);
    EXPECT_NE(failed.terminal.find("nosuch: the device has no such parameter"), std::string::npos)
        << ::testing::PrintToString(failed.terminal);
}

}  // namespace
