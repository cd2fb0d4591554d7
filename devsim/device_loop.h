// The running device: loads the profile and the stored state, opens the
// pseudo-terminal, links it as com<N>, prints the ready line and answers
// until SIGINT, SIGTERM or SIGHUP (or a hang-up it does not come back from).
// The link is removed on the way out, and while the line is down after a
// hang-up.
//
// The ready line, printed and flushed once the device answers (again after
// every come-back):  "varnel-devsim ready: COM<N> <device path>"
//
// Runs on the calling thread; returns the process exit code (0 stopped,
// 1 the system refused a resource, 2 a bad profile).
#pragma once

#include <string>

#include "devsim/options.h"

namespace devsim {

inline constexpr char kReadyLinePrefix[] = "varnel-devsim ready: ";

// Where the device looks for its profile when none is given:
// default.profile beside the program, else the one in the installed data
// directory (share/varnel), else the one in the source tree.
std::string DefaultProfilePath();

// Where the device keeps its state when no --state is given.
std::string DefaultStatePath(int comNumber);

int RunDevsim(const DevsimOptions& options);

}  // namespace devsim
