// The station's command line: "station RECIPE.ini [OPTIONS]", as varnel-cli
// station and the window's --station take it. The options may stand before
// or after the recipe; "--" ends them.
//
// Errors: ParseStationArguments never exits and never prints; a line it
// cannot use comes back with `error` set (the front end prints it with its
// own program prefix and hint and ends with the usage status).
// StationSettingsFromOptions loads and checks the files and the journal
// before any device is touched. Threads: main thread only (getopt_long's
// state is global).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "editing/backup_retention.h"
#include "station/station_engine.h"

inline constexpr double kDefaultTimeoutSeconds = 5.0;

struct StationOptions {
    std::string recipe;
    bool present = false;           // also serve the ports present at start
    std::string ports;              // --ports as given; empty: the ports the window lists
    std::string unitName;           // parameter that names the unit
    std::string unitValues;         // CSV of per-unit values
    long units = 0;                 // stop after this many units; 0: run until a signal
    int retries = 0;                // --retries: attempts after a passing failure
    int reserve = 0;                // --reserve: unit rows claimed ahead
    std::vector<std::string> keep;  // parameters never written
    std::string journal;            // empty: VARNEL_JOURNAL, else the default file
    // --describe: the description of the devices' parameters, checked
    // against the recipe at start; empty: the first that fits each device.
    std::string describeFile;
    double timeoutSeconds = kDefaultTimeoutSeconds;
    bool noBackup = false;
    // --keep-backups: how many backups of each port are kept; none: the default.
    std::optional<BackupRetention> keepBackups;
    bool trace = false;
    bool quiet = false;    // the units print only what went wrong
    bool help = false;     // -h: the front end shows its help
    bool version = false;  // -V
    std::string error;     // non-empty: wrong usage, and why
};

// `args`: the words of the station's line, the word "station" among them
// (the window puts it first), without the program name.
StationOptions ParseStationArguments(const std::vector<std::string>& args);

// The engine's settings from the station's options: the unit-values file
// loaded, the recipe readable and the journal opened once. False with the
// reason (no program prefix) otherwise. `program` names the front end in
// the units' message lines ("varnel-cli", "varnel").
bool StationSettingsFromOptions(const StationOptions& options, const std::string& program,
                                StationSettings& settings, std::string& error);

// The option values every front end checks alike. Each returns false with
// the reason when the text is not one it takes.
bool ParseTimeoutOption(const std::string& text, double& seconds, std::string& why);
bool ParseUnitsOption(const std::string& text, long& units, std::string& why);
// More attempts than this are no longer retries of a passing fault.
inline constexpr int kMaxRetries = 9;
bool ParseRetriesOption(const std::string& text, int& retries, std::string& why);
// More rows ahead than a line's outage needs, and than a pool should lose
// to one station.
inline constexpr int kMaxReserve = 1000;
bool ParseReserveOption(const std::string& text, int& reserve, std::string& why);
// "a,b,,c": the names, empty ones left out.
std::vector<std::string> SplitNames(const std::string& text);

// What getopt_long refused: `code` is optopt, `arg` the word just read.
std::string RefusedOptionText(const struct option* options, const std::string& arg, int code);
