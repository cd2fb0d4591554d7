/*
 * Runs a child program with posix_spawn and gathers its end and its output into a ProcessResult.
 * Both public runners go through Run, which sends the child's standard output and error to
 * numbered files in the scratch directory, waits in WaitForPid against a single deadline and reads
 * the files back at the end. Files instead of pipes mean that a child with much to say does not
 * block on a full pipe. The signalled variant also rereads the error file while the child runs, to
 * see when the awaited text has appeared.
 */
#include "tests/cli/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The pointers lead into `strings`, which must stay alive and unchanged while they are in use.
// posix_spawn takes the closing null as the end of argv or envp.
std::vector<char*> CPointers(const std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// A child killed by a signal has no exit code and gives -1. One that catches SIGINT and then exits
// by itself with 130 gives 130.
int ExitCodeOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits for `pid` to end, at most `limit`; true with its status when it did.
// A pidfd makes the wait an event rather than a poll of waitpid.
bool WaitForPid(pid_t pid, std::chrono::milliseconds limit, int& status) {
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    const auto deadline = Clock::now() + limit;
    for (;;) {
        // Asked before the deadline is looked at, so a child that has already ended is reported
        // even when no time is left.
        pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            if (pidfd >= 0) close(pidfd);
            return true;
        }
        if (ended < 0 && errno != EINTR) {
            if (pidfd >= 0) close(pidfd);
            return false;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            if (pidfd >= 0) close(pidfd);
            return false;
        }
        if (pidfd >= 0) {
            pollfd ready{pidfd, POLLIN, 0};
            // The result of poll is not needed: readiness, time-out and interruption all lead back
            // to waitpid, which decides.
            poll(&ready, 1, static_cast<int>(left.count()));
        } else {
            usleep(2000);  // no pidfd on this kernel: look again shortly
        }
    }
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::atomic<int> runCounter{0};

}  // namespace

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const std::string& over : overrides) {
            // Whole names are compared, up to the "=". An override "NAME=" leaves the variable
            // present with an empty value; it does not remove it.
            if (over.substr(0, over.find('=')) == name) replaced = true;
        }
        if (!replaced) env.push_back(text);
    }
    env.insert(env.end(), overrides.begin(), overrides.end());
    return env;
}

namespace {

ProcessResult Run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const std::string& scratchDir, std::chrono::milliseconds limit,
                  const std::string& stdoutPath, const SignalWhen* when) {
    ProcessResult result;
    int run = runCounter++;
    std::string outPath = scratchDir + "/run" + std::to_string(run) + ".out";
    std::string errPath = scratchDir + "/run" + std::to_string(run) + ".err";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const std::string& stdoutTarget = stdoutPath.empty() ? outPath : stdoutPath;
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutTarget.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    auto args = CPointers(argv);
    auto envp = CPointers(env);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        result.startFailed = true;
        // posix_spawn returns its error number and does not report through errno.
        result.err = std::strerror(spawned);
        return result;
    }
    int status = 0;
    const auto deadline = Clock::now() + limit;
    bool ended = false;
    if (when != nullptr) {
        // The program's own words say when it has reached the point.
        constexpr std::chrono::milliseconds kLookAgain{5};
        while (!ended && Clock::now() < deadline) {
            if (ReadWholeFile(errPath).find(when->text) != std::string::npos) {
                kill(pid, when->signal);
                result.signalled = true;
                break;
            }
            // This wait is also the pause between two looks at the error file. A child that ends
            // before it prints the text leaves `signalled` false.
            ended = WaitForPid(pid, kLookAgain, status);
        }
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (!ended && !WaitForPid(pid, std::max(left, std::chrono::milliseconds(1)), status)) {
        result.timedOut = true;
        kill(pid, SIGKILL);
        // SIGKILL cannot be caught, so this wait without a limit comes back and reaps the child;
        // exitCode keeps its -1.
        waitpid(pid, &status, 0);
    } else {
        result.exitCode = ExitCodeOf(status);
    }
    if (stdoutPath.empty()) result.out = ReadWholeFile(outPath);
    result.err = ReadWholeFile(errPath);
    return result;
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& scratchDir, std::chrono::milliseconds limit,
                         const std::string& stdoutPath) {
    return Run(argv, env, scratchDir, limit, stdoutPath, nullptr);
}

ProcessResult RunProcessSignalled(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& env,
                                  const std::string& scratchDir, std::chrono::milliseconds limit,
                                  const SignalWhen& when) {
    return Run(argv, env, scratchDir, limit, "", &when);
}
