// varnel --station RECIPE.ini [options]: the station window instead of the
// configuration window. The options are varnel-cli station's (the same
// parser reads them), and --fullscreen, the window's own, shows it on the
// whole screen for a panel PC; the window runs the same station engine.
//
// Errors: wrong options, a recipe or unit-values file that cannot be used
// or a journal that cannot be opened end the program with one line on
// standard error and status 1, before any window opens; a display that
// cannot be reached gives the window's two trace lines and status 1.
// Threads: main thread, which becomes the user-interface thread.
#pragma once

#include <string>
#include <vector>

// `stationArgs`: what follows --station (the recipe and the options).
// Returns the process's exit status: 0 when every unit passed, 4 when one
// failed, 1 when the station could not start.
int RunStationProgram(int& argc, char** argv, const std::vector<std::string>& stationArgs);
