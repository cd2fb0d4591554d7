// Command line of varnel-devsim, read with getopt_long as varnel-cli's is.
// ParseDevsimOptions never exits or prints: it returns the options or an
// error text, and DevsimUsage gives the help.
#pragma once

#include <string>
#include <vector>

#include "devsim/sim_device.h"

namespace devsim {

inline constexpr int kDefaultComNumber = 9;

// After a bad command line, below the reason.
inline constexpr char kDevsimTryHelpLine[] = "Try 'varnel-devsim --help'.";
// A bad command line ends the program with this status, as it does the
// other two programs.
inline constexpr int kDevsimUsageStatus = 1;

struct DevsimOptions {
    int comNumber = kDefaultComNumber;
    std::string profilePath;  // empty: the default profile
    std::string statePath;    // empty: <config>/varnel/devsim/com<N>.state
    bool fresh = false;       // ignore a stored state at start
    DeviceFaults faults;
    int noiseBytes = 0;          // before every reply
    int chatterMs = 0;           // one noise byte this often between replies; 0 never
    long long hangupAfter = -1;  // bytes sent before the line drops; -1 never
    int reopenAfterMs = -1;      // after a hang-up: come back after this delay; -1 exit
    int baud = 0;                // 0: no pacing
    bool trace = false;
    bool help = false;
    bool version = false;
};

struct DevsimOptionsResult {
    DevsimOptions options;
    std::string error;  // empty when the command line is good
};

DevsimOptionsResult ParseDevsimOptions(const std::vector<std::string>& args);

std::string DevsimUsage();

}  // namespace devsim
