// The command line of the window program: --help, --version, where the
// journal is kept (--journal) and the device's description (--describe), read before anything of
// the toolkit starts, so that none needs a display, and --station, which hands every word after it
// to the station window (app/station_app.h). Words that are not options are left to the toolkit as
// before.
//
// Errors: ParseAppOptions never prints; a bad option comes back as the
// error text (the caller prints it with the hint and ends with status 1).
// Threads: any.
#pragma once

#include <string>
#include <vector>

enum class AppAction { RunWindow, RunStation, Help, Version, Error };

struct AppOptions {
    AppAction action = AppAction::RunWindow;
    std::string error;    // Error: why, in one line
    std::string journal;  // --journal: the journal's file or server; empty: the default
    // --describe: the device's description file; empty: the one whose match
    // fits the device, from the description directories.
    std::string describe;
    // RunStation: the words after --station (the recipe and its options).
    std::vector<std::string> stationArgs;
};

// `args` without the program name. The first of help, version and a bad
// option wins, in the order given; "--" ends the options. "--station"
// ends them too: what follows is the station's ("--station=RECIPE.ini"
// gives the recipe as its first word).
AppOptions ParseAppOptions(const std::vector<std::string>& args);

const char* AppUsageText();

inline constexpr char kAppTryHelpLine[] = "Try 'varnel --help'.";
