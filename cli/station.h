// varnel-cli station: configures every device that appears on a port with
// a recipe, one unit per appearance, and prints one line per unit:
//   COM<n> TAB PASS TAB unit
//   COM<n> TAB FAIL TAB unit TAB reason
// Each unit also leaves one journal record (operation "station").
//
// Ports are learnt from the same notices the window uses (udev and the port
// directory); --present also takes the ports there at the start. Devices on
// different ports are served at the same time, each unit in a process of
// its own with its own serial link, session and journal connection (the
// serial link keeps its ports per process): the station runs this program
// again with its own arguments and --station-unit=N, a fresh process (no
// fork of a process that runs threads), which reports the unit and the
// reason on its standard output. A port that leaves and comes
// back is a new unit; one that leaves while its unit runs makes it fail.
//
// The run ends after --units units, or on SIGINT or SIGTERM (units under
// way are finished first); it then prints "station: P passed, F failed".
// The status is 0 only when every unit passed.
//
// Threads: main thread; the port notices run on their own thread and only
// hand their news over through a pipe.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/exit_status.h"

// `args`: the command line as given, handed on to each unit's process.
ExitStatus RunStation(const CliOptions& options, const std::vector<std::string>& args,
                      std::FILE* results);
