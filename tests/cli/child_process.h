// Child processes for the end-to-end tests: run a program to its end with
// its output captured. (The simulated device is kept running by the
// device test kit.)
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
    bool signalled = false;
};

// The current environment with `overrides` ("NAME=value") put in.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides);

// Runs argv[0] with `env`, standard input from /dev/null, standard output
// and error into files under `scratchDir`; waits at most `limit`, then
// kills it. With `stdoutPath` standard output goes to that file instead
// (such as /dev/full), and `out` stays empty.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& scratchDir, std::chrono::milliseconds limit,
                         const std::string& stdoutPath = "");

// A signal sent to the program once its standard error holds `text`.
struct SignalWhen {
    int signal = 0;
    std::string text;
};

// As RunProcess, sending `when.signal` once `when.text` shows on standard
// error (looked for every few milliseconds while the program runs).
// `signalled` in the result says whether it was sent.
ProcessResult RunProcessSignalled(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& env,
                                  const std::string& scratchDir, std::chrono::milliseconds limit,
                                  const SignalWhen& when);
