// The command line of varnel-cli: which command, on which ports, with what.
//
// Every option belongs to the commands that use it; given to another, it
// is refused, not ignored. The station's line is the station's own parser's
// (station/station_options.h).
//
// Errors: ParseCommandLine never exits and never prints; a line it cannot
// use comes back with `error` set (the caller prints it as one line with a
// hint to --help and ends with the usage status). Threads: main thread only
// (options are read with getopt_long, whose state is global); a port given
// as a device path is looked up in the file system.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "editing/backup_retention.h"
#include "serial/discovery/run_ports.h"
#include "station/station_options.h"

enum class CliCommand {
    None,
    Help,
    Version,
    Ports,
    Read,
    Describe,
    Export,
    Import,
    Set,
    Diff,
    Journal,
    Report,
    Station,
    Doctor
};

struct CliOptions {
    CliCommand command = CliCommand::None;
    int comNumber = 0;            // read, export, import, set, diff: the first port
    std::vector<int> comNumbers;  // every port given (import and set take several)
    std::string file;             // export (optional), import, diff
    bool fileGiven = false;
    // set: NAME=HEX pairs in the order given; the value may be empty.
    std::vector<std::pair<std::string, std::string>> assignments;
    double timeoutSeconds = kDefaultTimeoutSeconds;
    bool trace = false;
    // -q: only what went wrong on standard error (no progress line, no
    // backup path, no message that all went well).
    bool quiet = false;
    bool json = false;
    bool noBackup = false;
    // --keep-backups COUNT[,DAYS]; empty: as VARNEL_KEEP_BACKUPS says.
    std::optional<BackupRetention> keepBackups;
    // import: write only these parameters (empty: every one the file sets).
    std::vector<std::string> onlyNames;
    // import: print what would be written, write nothing.
    bool dryRun = false;
    // The program's own directory (descriptions beside it), given by main
    // from its one look-up of the running program; not an option.
    std::string programDirectory;
    // Where records of writes go: a SQLite file or a postgresql:// URI;
    // empty: VARNEL_JOURNAL, else the default file.
    std::string journal;
    // journal init: make or upgrade the journal's tables instead of listing.
    bool journalInit = false;
    // journal: which records are listed (empty: all).
    std::string unitFilter;
    std::string portFilter;  // "COM3"
    std::string since;       // UTC, "2026-12-14" or "2026-12-14T10:30[:05]"
    std::string resultFilter;
    std::string until;  // as since; records started at or before it
    std::string hostFilter;
    std::string operationFilter;
    std::string reasonFilter;  // a reason code (journal/reason_code.h)
    // journal: tsv, csv or json (--json is json); empty: the listing's own
    // line form, without a header. report: text (the default), csv, json
    // or html. Empty: the command's default.
    std::string format;
    // report: the file the report is written to; empty: standard output.
    std::string output;
    // report: unit-values files (--unit-values, any number), whose rows no
    // claim holds are counted as the pools' rows left.
    std::vector<std::string> unitValueFiles;
    // import: parameters never written.
    std::vector<std::string> keep;
    // station: the recipe and its options.
    StationOptions station;
    // The description file that applies (--describe); empty: the first that
    // fits the device in the description directories.
    std::string describeFile;
    // set --hex: every value is hex, whatever a description says.
    bool hexValues = false;
    // The ttys given by path that no range and no link names, with the
    // number each has for this run (COM177 up).
    CRunPorts ports;
    std::string error;  // non-empty: wrong usage, and why
};

inline constexpr char kJournalFormatTsv[] = "tsv";
inline constexpr char kJournalFormatCsv[] = "csv";
inline constexpr char kJournalFormatJson[] = "json";

CliOptions ParseCommandLine(const std::vector<std::string>& args);

// The COM number a port argument names: "COM<n>" (any letter case), or a
// device path or /dev/serial/by-id link that maps to a COM number (a fixed
// range or a link in the port directory), or any other tty, which `ports`
// gives a number of its own for the run. 0 with `why` set otherwise (also
// for a path that is no tty: a regular file, /dev/null, a link to nowhere).
int ComNumberOfPortArgument(const std::string& text, CRunPorts& ports, std::string& why);
// The same with a table of its own, thrown away.
int ComNumberOfPortArgument(const std::string& text, std::string& why);

// The usage text printed by --help.
const char* UsageText();

// The line that follows an error message on the command line.
inline constexpr char kTryHelpLine[] = "Try 'varnel-cli --help'.";
