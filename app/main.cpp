// varnel: the main window program.
#include <cstdio>
#include <string>
#include <vector>

#include "app/app_options.h"
#include "app/station_app.h"
#include "app/varnel_app.h"

#ifndef VARNEL_VERSION
// Used when the build defines no VARNEL_VERSION; a definition must be a string literal, since
// printf prints it with %s.
#define VARNEL_VERSION "unknown"
#endif

// A global, so its constructor runs before main, for help, version and station runs too.
CVarnelApp theApp;

// Skips the program name when parsing; with argc 0 the word list is empty.
int main(int argc, char** argv) {
    // Help and version are answered before the toolkit starts: no display
    // is needed for them.
    const AppOptions options =
        ParseAppOptions(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    // Only RunWindow leaves the switch; help and version return 1 if flushing their output fails.
    switch (options.action) {
        case AppAction::Help:
            std::fputs(AppUsageText(), stdout);
            return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
        case AppAction::Version:
            std::printf("varnel %s\n", VARNEL_VERSION);
            return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
        case AppAction::Error:
            std::fprintf(stderr, "varnel: %s\n%s\n", options.error.c_str(), kAppTryHelpLine);
            return 1;
        case AppAction::RunStation:
            return RunStationProgram(argc, argv, options.stationArgs);
        case AppAction::RunWindow:
            break;
    }
    // InitInstance gets only argc and argv, so the parsed options are set first.
    theApp.SetJournal(options.journal);
    theApp.SetDescribe(options.describe);
    theApp.InitInstance(argc, argv);
    return theApp.ExitCode();
}
