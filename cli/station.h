// varnel-cli station: the station engine (station/station_engine.h) on the
// command line. It prints one line per unit on standard output:
//   COM<n> TAB PASS TAB unit
//   COM<n> TAB FAIL TAB unit TAB reason
// and, when the run ends (after --units units, or on SIGINT, SIGTERM or
// SIGHUP once the units under way have finished), "station: P passed,
// F failed". The status is 0 only when every unit passed. The units' own
// messages go to standard error, each line prefixed with its port.
//
// Threads: main thread; the engine's units run on threads of their own in
// this process.
#pragma once

#include "cli/cli_options.h"
#include "cli/exit_status.h"
#include "station/station_engine.h"

ExitStatus RunStation(const CliOptions& options);
