// Child processes for the end-to-end tests: run a program to its end with
// its output captured, or keep one running in the background (the
// simulated device) and wait, with an upper bound, for a line it prints.
//
// Errors: a program that cannot be started, or that outlives its limit, is
// reported in the result (startFailed, timedOut); nothing throws.
// Threads: one test thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

struct ProcessResult {
    int exitCode = -1;  // -1 when the program did not end normally
    std::string out;
    std::string err;
    bool startFailed = false;
    bool timedOut = false;
};

// The current environment with `overrides` ("NAME=value") put in.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides);

// Runs argv[0] with `env`, standard input from /dev/null, standard output
// and error into files under `scratchDir`; waits at most `limit`, then
// kills it.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& scratchDir, std::chrono::milliseconds limit);

class CBackgroundProcess {
  public:
    CBackgroundProcess() = default;
    CBackgroundProcess(const CBackgroundProcess&) = delete;
    CBackgroundProcess& operator=(const CBackgroundProcess&) = delete;
    ~CBackgroundProcess() { Stop(); }

    // Standard output comes through a pipe (for WaitForLine), standard
    // error goes to `stderrPath`.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& stderrPath);
    // Reads standard output until a line starting with `prefix` has come
    // (returned in `line`, without its line break); false when the process
    // ends or `limit` passes first.
    bool WaitForLine(const std::string& prefix, std::chrono::milliseconds limit, std::string& line);
    // Whether it ends on its own within `limit`; its exit code in `exitCode`.
    bool WaitForExit(std::chrono::milliseconds limit, int& exitCode);
    // Asks it to end (SIGTERM), waits a bounded time, then kills it.
    void Stop();

  private:
    pid_t pid = -1;
    int stdoutFd = -1;
    std::string pending;
};
