/*
 * Turns the argument words of varnel-cli into one CliOptions, or into a refusal text in its error
 * field. ParseCommandLine lets getopt_long sort options from plain words, and TakeOption stores
 * each option before the command is known. Once the command word is read, the codes collected on
 * the way are checked against the table of which command uses what, and then the command's own
 * words are checked. The scan works through getopt's global variables (optind, optarg, optopt), so
 * two parses must not run at the same time. Port words become COM numbers through
 * ComNumberOfPortArgument, which can also be called by itself.
 */
#include "cli/cli_options.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "cli/date_option.h"
#include "journal/reason_code.h"
#include "os/com_names.h"
#include "serial/discovery/com_ports.h"

namespace {

// Kept by hand: nothing here is derived from kLongOptions, OptionUses or CommandOfName, so a new
// command or option, or a changed default or limit, has to be written here as well.
const char kUsage[] =
    "Usage: varnel-cli [OPTIONS] COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  ports                    list the ports, one line each: COM<n> TAB device path\n"
    "                           [TAB vendor:product TAB serial TAB manufacturer\n"
    "                           TAB product TAB by-id link] (USB adapters)\n"
    "                           [TAB no access: ...] (a port this user may not open)\n"
    "  read COM<n>              read the device's parameters and print one line\n"
    "                           each: name TAB flags TAB max length TAB hex value\n"
    "                           TAB text [TAB typed value, when a description applies]\n"
    "  describe COM<n>          read, then print what the device's description says\n"
    "                           of each parameter: name TAB label TAB type TAB range\n"
    "                           TAB default TAB marks TAB group TAB typed value\n"
    "  export COM<n> [FILE]     read, then write all values to the parameter file\n"
    "                           (default: param.ini beside the program, or in the\n"
    "                           documents folder when installed; - : standard output);\n"
    "                           print its path\n"
    "  import COM<n>[,COM<m>...] FILE\n"
    "                           read, take FILE's values for the settable parameters,\n"
    "                           write and store them, read again and print the table\n"
    "                           (--only NAME,NAME...: only those; --dry-run: print\n"
    "                           the diff lines of what would be written, write nothing,\n"
    "                           then the typed values where a description applies)\n"
    "  set COM<n>[,COM<m>...] NAME=VALUE...\n"
    "                           read, set each NAME to the value, write and store\n"
    "                           them, read again and print the table; the value is\n"
    "                           hex, or typed where a description names NAME (0x..\n"
    "                           or --hex: hex; a value both ways differing is refused)\n"
    "  diff COM<n> FILE         read, then print name TAB device hex TAB file hex for\n"
    "                           each settable parameter whose values differ\n"
    "                           [TAB device typed TAB file typed, with a description]\n"
    "  doctor [COM<n>]          say what keeps this user from the ports (group,\n"
    "                           ModemManager, brltty, a program holding the port,\n"
    "                           a stale lock, a link to nowhere) and how to mend it\n"
    "  journal                  list the journal's records of writes, one line each\n"
    "                           (--unit, --port, --since, --until, --result, --host,\n"
    "                           --operation, --reason choose which; --format: how);\n"
    "                           nothing is made or written in the journal\n"
    "  report                   the line's figures over the journal's records of a\n"
    "                           period (--since, --until, --host, --port): per station\n"
    "                           and per hour units, passed, failed, first-pass and\n"
    "                           final yield, retests, median and 95th-percentile unit\n"
    "                           time; failures by reason code; unit-values pools with\n"
    "                           rows used and left; each station's last record and\n"
    "                           the stations gone quiet (--format, --output); nothing\n"
    "                           is made or written in the journal\n"
    "  station RECIPE.ini       serve every device that appears on a port: read, back\n"
    "                           up, write RECIPE.ini's values where they differ,\n"
    "                           store and check; one line per unit:\n"
    "                           COM<n> TAB PASS|FAIL TAB unit [TAB reason]\n"
    "A port is COM<n>, or a tty's path or a /dev/serial/by-id link to one (a tty\n"
    "that no range and no port link names is COM177 up for that run).\n"
    "With several ports the devices are served at the same time and each ends\n"
    "with one line: COM<n> TAB ok, or COM<n> TAB failed TAB reason.\n"
    "\n"
    "Options:\n"
    "  -t, --timeout SECONDS    how long the device may stay silent while a reply\n"
    "                           is awaited (default 5)\n"
    "                           (read, describe, export, import, set, diff, station)\n"
    "      --json               read, ports, diff, journal: print one JSON document\n"
    "      --format FORM        journal: tsv or csv (a header row, then every field\n"
    "                           of the JSON document; CSV as RFC 4180) or json;\n"
    "                           default: one line per record, no header\n"
    "                           report: text (the default), csv, json or html\n"
    "      --output FILE        report: write the report to FILE (replaced whole)\n"
    "      --no-backup          import, set, station: do not keep the values read\n"
    "                           before writing (default: a backup file under\n"
    "                           ${XDG_STATE_HOME:-~/.local/state}/varnel/backups)\n"
    "      --keep-backups COUNT[,DAYS]\n"
    "                           import, set, station: keep the newest COUNT backups\n"
    "                           of each port and none older than DAYS (0: no bound;\n"
    "                           default: $VARNEL_KEEP_BACKUPS, else 100,365)\n"
    "      --only NAME[,NAME...] import: write only these parameters\n"
    "      --dry-run            import: print what would be written; write nothing\n"
    "      --keep NAME[,NAME...] import, station: never write these parameters\n"
    "      --journal STORE      import, set, station, journal, report: the journal,\n"
    "                           a SQLite file or a postgresql:// server (default:\n"
    "                           $VARNEL_JOURNAL, else\n"
    "                           ${XDG_STATE_HOME:-~/.local/state}/varnel/journal.sqlite)\n"
    "      --unit ID            journal: only the records of this unit\n"
    "      --port COM<n>        journal, report: only the records of this port\n"
    "      --since DATE         journal, report: only records from this time on: a\n"
    "                           UTC date (2026-12-14 or 2026-12-14T10:30[:05]) or a\n"
    "                           time with Z or its offset (2026-12-14T10:30Z,\n"
    "                           ...T10:30+01:00, ...T10:30:05-0530)\n"
    "      --until DATE         journal, report: only records up to this time, as\n"
    "                           --since (the whole day, minute or second given)\n"
    "      --result R           journal: only records with this result (pass, fail,\n"
    "                           interrupted)\n"
    "      --host H             journal, report: only the records of this station's\n"
    "                           host\n"
    "      --operation OP       journal: only records of this operation (import,\n"
    "                           set, station, submit)\n"
    "      --reason CODE        journal: only failures with this reason code\n"
    "      --present            station: also serve the devices present at the start\n"
    "      --ports SLOTS        station: serve only these slots, COM names or device\n"
    "                           paths such as /dev/serial/by-path/... (default: the\n"
    "                           ports the window would list)\n"
    "      --unit-name NAME     station: the parameter whose value names the unit\n"
    "      --unit-values FILE.csv station: each unit's own values, one row per unit;\n"
    "                           report: a pool's file, whose rows left are counted\n"
    "                           (may be given more than once)\n"
    "      --units N            station: stop after N units (default: at a signal)\n"
    "      --retries N          station: try a unit again up to N times (0-9) when it\n"
    "                           got no reply or lost its port before any write\n"
    "      --reserve N          station: keep N unit rows claimed ahead (0-1000), so\n"
    "                           that units go on while the journal server is away;\n"
    "                           the rows left are given back at a clean end\n"
    "      --trace              print the serial trace lines on standard error\n"
    "                           (read, describe, export, import, set, diff, station)\n"
    "  -q, --quiet              only what went wrong on standard error: no progress\n"
    "                           (shown on a terminal for import, set, export and\n"
    "                           station),\n"
    "                           no backup path, no message that all went well\n"
    "      --describe FILE      read, describe, import, set, diff, station, journal:\n"
    "                           the description of the device's parameters (default:\n"
    "                           the first in ~/.config/varnel/descriptions, then the\n"
    "                           installed ones, whose match fits the device; journal\n"
    "                           shows typed values only with this option)\n"
    "      --hex                set: every value is hex, as without a description\n"
    "  -h, --help               show this text\n"
    "  -V, --version            show the version\n"
    "\n"
    "An option a command does not use is refused.\n"
    "\n"
    "Messages go to standard error. Exit status: 0 success, 1 wrong usage or a bad\n"
    "file or value (nothing written), 2 port not available, 3 no reply in time\n"
    "or values that would not read the same twice, 4 the device refused, reported\n"
    "a failure or did not keep a value written, 5 diff found differences.\n";

// Codes for options that have no short letter. They start at 256, above the value of any
// character, so they cannot collide with 't', 'h', 'V' or 'q', nor with the ':' and '?' that
// getopt_long returns for errors.
enum LongOnly {
    kJsonOption = 256,
    kNoBackupOption,
    kTraceOption,
    kJournalOption,
    kUnitOption,
    kPortOption,
    kSinceOption,
    kResultOption,
    kUntilOption,
    kHostOption,
    kOperationOption,
    kReasonOption,
    kKeepOption,
    kUnitNameOption,
    kUnitValuesOption,
    kUnitsOption,
    kPresentOption,
    kPortsOption,
    kRetriesOption,
    kReserveOption,
    kOnlyOption,
    kDryRunOption,
    kKeepBackupsOption,
    kDescribeOption,
    kHexOption,
    kFormatOption,
    kOutputOption,
};

// The third field is null in each row, so getopt_long returns the fourth field as the code.
// --timeout, --help, --version and --quiet return their short letter, which lets one case and one
// table row serve both spellings. getopt_long finds the end of the table by the closing row of
// zeros.
const option kLongOptions[] = {
    {"timeout", required_argument, nullptr, 't'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"quiet", no_argument, nullptr, 'q'},
    {"json", no_argument, nullptr, kJsonOption},
    {"no-backup", no_argument, nullptr, kNoBackupOption},
    {"trace", no_argument, nullptr, kTraceOption},
    {"only", required_argument, nullptr, kOnlyOption},
    {"dry-run", no_argument, nullptr, kDryRunOption},
    {"journal", required_argument, nullptr, kJournalOption},
    {"unit", required_argument, nullptr, kUnitOption},
    {"port", required_argument, nullptr, kPortOption},
    {"since", required_argument, nullptr, kSinceOption},
    {"result", required_argument, nullptr, kResultOption},
    {"until", required_argument, nullptr, kUntilOption},
    {"host", required_argument, nullptr, kHostOption},
    {"operation", required_argument, nullptr, kOperationOption},
    {"reason", required_argument, nullptr, kReasonOption},
    {"keep", required_argument, nullptr, kKeepOption},
    {"unit-name", required_argument, nullptr, kUnitNameOption},
    {"unit-values", required_argument, nullptr, kUnitValuesOption},
    {"units", required_argument, nullptr, kUnitsOption},
    {"present", no_argument, nullptr, kPresentOption},
    {"ports", required_argument, nullptr, kPortsOption},
    {"retries", required_argument, nullptr, kRetriesOption},
    {"reserve", required_argument, nullptr, kReserveOption},
    {"keep-backups", required_argument, nullptr, kKeepBackupsOption},
    {"describe", required_argument, nullptr, kDescribeOption},
    {"hex", no_argument, nullptr, kHexOption},
    {"format", required_argument, nullptr, kFormatOption},
    {"output", required_argument, nullptr, kOutputOption},
    {nullptr, 0, nullptr, 0},
};
// Leading ':' so that a missing argument is told apart from an unknown option.
const char kShortOptions[] = ":t:hVq";

// Which commands use an option, and what the refusal says of the others.
struct OptionUse {
    // The getopt codes that share this rule. RefuseUnused needs only one of them to match the
    // option given.
    std::vector<int> codes;
    std::vector<CliCommand> commands;
    // The whole message, with the commands spelled out in words. It is not built from the list of
    // commands, so the two have to be changed together.
    const char* refusal;
};

// The table is built on the first call and lives until the program ends, so the reference stays
// valid. Each option code stands in exactly one row. -h and -V have none, because ReadOptions ends
// the scan at them before their code is noted.
const std::vector<OptionUse>& OptionUses() {
    using C = CliCommand;
    // Shared by the rows of --timeout, --trace and --quiet, so a command added here gains all
    // three options; their refusal texts name the commands too.
    const std::vector<C> device = {C::Read, C::Describe, C::Export, C::Import,
                                   C::Set,  C::Diff,     C::Station};
    static const std::vector<OptionUse> uses = {
        {{'t'}, device, "--timeout is for read, describe, export, import, set, diff and station"},
        {{kTraceOption},
         device,
         "--trace is for read, describe, export, import, set, diff and station"},
        {{'q'}, device, "--quiet is for read, describe, export, import, set, diff and station"},
        {{kJsonOption},
         {C::Read, C::Ports, C::Diff, C::Journal},
         "--json is for read, ports, diff and journal"},
        {{kKeepBackupsOption},
         {C::Import, C::Set, C::Station},
         "--keep-backups is for import, set and station"},
        {{kDescribeOption},
         {C::Read, C::Describe, C::Import, C::Set, C::Diff, C::Station, C::Journal},
         "--describe is for read, describe, import, set, diff, station and journal"},
        {{kHexOption}, {C::Set}, "--hex is for set"},
        {{kNoBackupOption},
         {C::Import, C::Set, C::Station},
         "--no-backup is for import, set and station"},
        {{kOnlyOption, kDryRunOption}, {C::Import}, "--only and --dry-run are for import"},
        {{kKeepOption}, {C::Import, C::Station}, "--keep is for import and station"},
        {{kJournalOption},
         {C::Import, C::Set, C::Station, C::Journal, C::Report},
         "--journal is for import, set, station, journal and report"},
        {{kSinceOption, kUntilOption, kHostOption, kPortOption},
         {C::Journal, C::Report},
         "--since, --until, --host and --port are for journal and report"},
        {{kUnitOption, kResultOption, kOperationOption, kReasonOption},
         {C::Journal},
         "--unit, --result, --operation and --reason are for journal"},
        {{kFormatOption}, {C::Journal, C::Report}, "--format is for journal and report"},
        {{kOutputOption}, {C::Report}, "--output is for report"},
        {{kPresentOption, kPortsOption, kRetriesOption, kReserveOption, kUnitNameOption,
          kUnitsOption},
         {C::Station},
         "--present, --ports, --unit-name and --units are for station"},
        {{kUnitValuesOption}, {C::Station, C::Report}, "--unit-values is for station and report"},
    };
    return uses;
}

// The first option given that `command` does not use, as its refusal;
// empty when every one is used.
std::string RefuseUnused(CliCommand command, const std::vector<int>& given) {
    // The outer loop follows the command line, so the user hears of the first misplaced option he
    // typed, whatever the order of the table. With "ports --hex --json" the first code is that of
    // --hex, whose row lists only set, and its refusal is returned.
    for (int code : given) {
        for (const OptionUse& use : OptionUses()) {
            // A code that no row holds falls through to the end and counts as used by every
            // command. A new option therefore needs a row before it can be refused anywhere.
            if (std::find(use.codes.begin(), use.codes.end(), code) == use.codes.end()) continue;
            if (std::find(use.commands.begin(), use.commands.end(), command) ==
                use.commands.end()) {
                return use.refusal;
            }
        }
    }
    return "";
}

// "name1,name2": every name once, none empty.
bool ParseNameList(const std::string& text, std::vector<std::string>& names) {
    // Names are added to what the list already holds, so a repeated --only adds up. "A,B,A" gives
    // A and B. "A,,B" fails at the empty middle name, with A already in the list, so the list
    // means nothing after false.
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        // Without a further comma the length is npos, which makes substr take the rest of the
        // text.
        std::string name = text.substr(start, comma == std::string::npos ? comma : comma - start);
        if (name.empty()) return false;
        bool seen = false;
        for (const std::string& earlier : names) seen = seen || earlier == name;
        if (!seen) names.push_back(name);
        if (comma == std::string::npos) return true;
        // A comma at the very end leads to one more round with an empty name, so "A," is refused
        // as well.
        start = comma + 1;
    }
}

// journal --format: one of its forms; --json is --format json, and the two
// given differing are refused. Empty: the refusal's text is none.
std::string CheckJournalFormat(CliOptions& options) {
    // Other commands pass unchecked: report has forms of its own, and its --format value is not
    // judged here.
    if (options.command != CliCommand::Journal) return "";
    const std::string given = options.format;
    // Afterwards options.format holds the form whichever spelling was used: --json alone sets it
    // to the JSON form, and --json with --format csv is refused. TakeArguments relies on this when
    // it turns down a format for "journal init".
    if (options.json) {
        if (!given.empty() && given != kJournalFormatJson) {
            return "--json is --format json; it differs from --format " + given;
        }
        options.format = kJournalFormatJson;
        return "";
    }
    if (given.empty() || given == kJournalFormatTsv || given == kJournalFormatCsv ||
        given == kJournalFormatJson) {
        return "";
    }
    return "--format takes tsv, csv or json for journal, not '" + given + "'";
}

// Names match exactly, in lower case and without abbreviations. None stands for an unknown word,
// which ParseCommandLine refuses. Help and Version are not found here, since they come from
// options and not from a command word.
CliCommand CommandOfName(const std::string& name) {
    if (name == "ports") return CliCommand::Ports;
    if (name == "read") return CliCommand::Read;
    if (name == "describe") return CliCommand::Describe;
    if (name == "export") return CliCommand::Export;
    if (name == "import") return CliCommand::Import;
    if (name == "set") return CliCommand::Set;
    if (name == "diff") return CliCommand::Diff;
    if (name == "journal") return CliCommand::Journal;
    if (name == "report") return CliCommand::Report;
    if (name == "station") return CliCommand::Station;
    if (name == "doctor") return CliCommand::Doctor;
    return CliCommand::None;
}

// The copy keeps whatever was parsed up to the refusal, so the other fields may be half filled. A
// non-empty error is what marks the result as refused, and it has to be looked at first.
CliOptions Fail(CliOptions options, std::string why) {
    options.error = std::move(why);
    return options;
}

// "COM3" or "COM3,COM4,/dev/ttyUSB0": every port once.
bool ParsePortList(const std::string& text, bool allowSeveral, CRunPorts& ports,
                   std::vector<int>& numbers, std::string& why) {
    // For "COM3,/dev/ttyUSB0" the first comma is at 4, so the first word is "COM3" and the next
    // search starts at 5. The rest is then the last word. All words share the one CRunPorts, which
    // belongs to the options in the end.
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        std::string word = text.substr(start, comma == std::string::npos ? comma : comma - start);
        int number = ComNumberOfPortArgument(word, ports, why);
        // 0 is the failure value of ComNumberOfPortArgument, which has put the reason into `why`.
        // An empty word, as in "COM3,,COM4", goes the same way, for it is no port either.
        if (number == 0) return false;
        // The comparison is by number, not by spelling, so a COM name and a device path that lead
        // to the same number also count as one port given twice.
        for (int seen : numbers) {
            if (seen == number) {
                why = "COM" + std::to_string(number) + " is given twice";
                return false;
            }
        }
        numbers.push_back(number);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // Tested after the loop, so a wrong or repeated port in the list is reported before the
    // complaint that there are several.
    if (numbers.size() > 1 && !allowSeveral) {
        why = "only import and set take several ports";
        return false;
    }
    return true;
}

// The words after the command name, checked against what the command takes.
CliOptions TakeArguments(CliOptions options, const std::vector<std::string>& words) {
    // words[0] is the command name, so `words` must not be empty; ParseCommandLine has made sure
    // of that. The name is used only in messages, the decisions go by options.command.
    const std::string& name = words[0];
    size_t given = words.size() - 1;
    // "init" counts only as the sole word after journal. "journal init more" has two words and
    // falls to the refusal below.
    if (options.command == CliCommand::Journal && given == 1 && words[1] == "init") {
        // init prints one line of its own: a listing's form is no use to it.
        if (!options.format.empty()) return Fail(options, "--format and --json are for listing");
        options.journalInit = true;
        return options;
    }
    if (options.command == CliCommand::Ports || options.command == CliCommand::Journal ||
        options.command == CliCommand::Report) {
        if (given != 0) return Fail(options, name + " takes no arguments");
        return options;
    }
    // The port is optional for doctor alone. With one given, it goes through the same port parsing
    // as the commands below.
    if (options.command == CliCommand::Doctor && given == 0) return options;
    if (given == 0) return Fail(options, name + " needs a port, such as COM3");
    std::string why;
    bool several = options.command == CliCommand::Import || options.command == CliCommand::Set;
    if (!ParsePortList(words[1], several, options.ports, options.comNumbers, why)) {
        return Fail(options, why);
    }
    // The first port is repeated in a field of its own for the commands that take just one.
    // front() has an element to return, because ParsePortList adds at least one number before it
    // returns true.
    options.comNumber = options.comNumbers.front();
    // Ports, journal and report have returned above, and ParseCommandLine finishes station before
    // it would come here, so the default branch only covers the enum values that do not reach the
    // switch.
    switch (options.command) {
        case CliCommand::Read:
        case CliCommand::Doctor:
        case CliCommand::Describe:
            if (given != 1) return Fail(options, name + " takes only a port");
            break;
        case CliCommand::Export:
            if (given > 2) return Fail(options, "export takes a port and at most one file");
            // fileGiven tells a missing FILE from an empty one: `export COM3` leaves it as it was,
            // while `export COM3 ""` sets it with an empty name.
            if (given == 2) {
                options.file = words[2];
                options.fileGiven = true;
            }
            break;
        case CliCommand::Import:
        case CliCommand::Diff:
            if (given != 2) return Fail(options, name + " takes a port and one file");
            options.file = words[2];
            options.fileGiven = true;
            break;
        case CliCommand::Set:
            if (given < 2) return Fail(options, "set needs at least one NAME=VALUE");
            // words[0] is "set" and words[1] the ports, so assignments start at index 2. They are
            // kept in the order given, and a NAME that comes twice is entered twice.
            for (size_t i = 2; i < words.size(); ++i) {
                // The split is at the first '=', so the value may hold more of them: "N=a=b" gives
                // the name "N" and the value "a=b". "=5" has its sign at index 0 and is refused
                // for want of a name.
                size_t equals = words[i].find('=');
                if (equals == std::string::npos || equals == 0) {
                    return Fail(options, "'" + words[i] + "' is not NAME=VALUE");
                }
                // "N=" passes with an empty value: the sign is at 1, and substr(2) on a text of
                // length 2 returns an empty string and does not throw.
                options.assignments.emplace_back(words[i].substr(0, equals),
                                                 words[i].substr(equals + 1));
            }
            break;
        default:
            break;
    }
    return options;
}

}  // namespace

// Points to a constant with static lifetime, so the caller does not free it and may keep it.
const char* UsageText() {
    return kUsage;
}

// For callers that want only the number. The CRunPorts made here ends with the call; with the
// other overload the caller owns it, as ParsePortList does with the one in the options.
int ComNumberOfPortArgument(const std::string& text, std::string& why) {
    CRunPorts ports;
    return ComNumberOfPortArgument(text, ports, why);
}

// Tries the cheapest reading first: a COM name, then a device path the mapping knows, then a
// number assigned for this run. Returns 0 with `why` set when the text is neither a name nor a
// path.
int ComNumberOfPortArgument(const std::string& text, CRunPorts& ports, std::string& why) {
    int number = ParseComName(text);
    if (number > 0) return number;
    // The slash is what marks a path, so "ttyUSB0" is refused here while "/dev/ttyUSB0" goes on. A
    // mistyped COM name is thereby reported as such and not looked up as a file in the current
    // directory.
    if (text.find('/') == std::string::npos) {
        why = "'" + text + "' is not a port: use COM1 to COM" + std::to_string(kMaxComNumber) +
              " or a device path";
        return 0;
    }
    // A by-id link or any other link leads to the device node; the node is
    // what the mapping knows, with the tty ranges beyond the window's.
    std::error_code error;
    // The overload with an error code does not throw. It fails when the path does not exist, for
    // instance for an unplugged adapter, and the text is then looked up as it was typed.
    std::filesystem::path resolved = std::filesystem::canonical(text, error);
    std::string device = error ? text : resolved.string();
    std::vector<int> numbers = ComNumbersForAnyTty(device);
    // Second try with the path as typed, for a link that the mapping knows by its own name
    // although the node behind it has no number. When nothing was resolved, the two texts are
    // equal and the lookup is not repeated.
    if (numbers.empty() && device != text) numbers = ComNumbersForAnyTty(text);
    // A tty may have more than one number; the first in the list is taken.
    if (!numbers.empty()) return numbers.front();
    // Any other tty: a number of COM177 up for this run, nothing written.
    return ports.Assign(text, why);
}

namespace {

// One option read into `options`; false with `error` when its value is not
// one it takes. The station's own options are read by the station's parser
// once the command is known, so here they are only noted.
bool TakeOption(int code, const std::string& arg, CliOptions& options, std::string& error) {
    // Has to run straight after getopt_long returned `code`, because the values are read from the
    // globals optarg and optopt, which the next call overwrites. `arg` serves only the error
    // texts. A repeated option with a single value replaces the earlier one, while --only, --keep
    // and --unit-values add to their lists.
    switch (code) {
        case 't':
            return ParseTimeoutOption(optarg, options.timeoutSeconds, error);
        case 'q':
            options.quiet = true;
            return true;
        case kJsonOption:
            options.json = true;
            return true;
        case kNoBackupOption:
            options.noBackup = true;
            return true;
        case kKeepBackupsOption: {
            // Parsed into a local first, so a value that is refused leaves options.keepBackups as
            // it was.
            BackupRetention retention;
            if (!ParseBackupRetention(optarg, retention)) {
                error =
                    std::string("'") + optarg + "' is not COUNT or COUNT,DAYS for --keep-backups";
                return false;
            }
            options.keepBackups = retention;
            return true;
        }
        case kDescribeOption:
            // required_argument only demands that a value is there, not that it has any
            // characters: "--describe=" arrives here as an empty string. Hence the test after
            // storing, as for --format, --output and --journal.
            options.describeFile = optarg;
            if (!options.describeFile.empty()) return true;
            error = "--describe needs a description file";
            return false;
        case kHexOption:
            options.hexValues = true;
            return true;
        case kFormatOption:
            // Only emptiness can be judged at this point, since the forms differ by command and
            // the command is not known yet. CheckJournalFormat looks at the value later for
            // journal.
            options.format = optarg;
            if (!options.format.empty()) return true;
            error = "--format needs a format";
            return false;
        case kOutputOption:
            options.output = optarg;
            if (!options.output.empty()) return true;
            error = "--output needs a file";
            return false;
        case kTraceOption:
            options.trace = true;
            return true;
        case kOnlyOption:
            if (ParseNameList(optarg, options.onlyNames)) return true;
            error = "--only takes parameter names separated by commas, not '" +
                    std::string(optarg) + "'";
            return false;
        case kDryRunOption:
            options.dryRun = true;
            return true;
        case kJournalOption:
            options.journal = optarg;
            if (!options.journal.empty()) return true;
            error = "--journal needs a store";
            return false;
        case kUnitOption:
            options.unitFilter = optarg;
            return true;
        case kPortOption: {
            // Only COM names are read here, so a device path is refused although COM arguments
            // elsewhere accept one.
            const int number = ParseComName(optarg);
            // The name is written anew from the number, so the filter does not depend on how the
            // user spelled it. When the number is 0 the options are refused as a whole and this
            // field no longer matters.
            options.portFilter = ComName(number);
            if (number != 0) return true;
            error = "--port takes COM<n>, not '" + std::string(optarg) + "'";
            return false;
        }
        case kSinceOption:
        case kUntilOption: {
            // One case serves both bounds, and ParseDateOption is not told which one it reads.
            std::string& date = code == kSinceOption ? options.since : options.until;
            if (ParseDateOption(optarg, date)) return true;
            error = std::string(code == kSinceOption ? "--since" : "--until") +
                    " takes a UTC date such as 2026-12-14 or 2026-12-14T10:30[:05][Z], or a time "
                    "with its offset such as 2026-12-14T10:30+01:00, not '" +
                    std::string(optarg) + "'";
            return false;
        }
        case kHostOption:
            options.hostFilter = optarg;
            return true;
        case kOperationOption:
            options.operationFilter = optarg;
            return true;
        case kReasonOption: {
            const std::optional<ReasonCode> code = ReasonCodeFromText(optarg);
            // The code for "no reason" has a text of its own that may parse, but it is not a
            // failure to filter by, so it is refused along with unknown texts. The filter keeps
            // the text and not the enum value.
            if (code && *code != ReasonCode::None) {
                options.reasonFilter = optarg;
                return true;
            }
            error = "--reason takes a reason code (" + ReasonCodeList(", ") + "), not '" +
                    std::string(optarg) + "'";
            return false;
        }
        case kResultOption:
            options.resultFilter = optarg;
            if (options.resultFilter == "pass" || options.resultFilter == "fail" ||
                options.resultFilter == "interrupted") {
                return true;
            }
            error = "--result takes pass, fail or interrupted, not '" + options.resultFilter + "'";
            return false;
        case kKeepOption:
            // Unlike --only, this has no refusal: whatever names SplitNames yields are appended.
            for (std::string& name : SplitNames(optarg)) options.keep.push_back(name);
            return true;
        case kUnitValuesOption:
            // The station reads its own again; report counts each file's rows.
            if (*optarg == '\0') {
                error = "--unit-values needs a file";
                return false;
            }
            options.unitValueFiles.push_back(optarg);
            return true;
        case kUnitNameOption:
        case kUnitsOption:
        case kPresentOption:
        case kPortsOption:
        case kRetriesOption:
        case kReserveOption:
            // Nothing is stored, but returning true puts the code on the list of options given.
            // That is how "read COM3 --units 5" is refused by RefuseUnused, while the value itself
            // is left to ParseStationArguments.
            return true;
        // getopt_long returns ':' for a missing value because kShortOptions begins with one. This
        // can only be the last word of the line, as otherwise the next word would have been taken
        // as the value. optopt covers -t at the end of a group, where `arg` is the whole group.
        case ':':
            if (optopt == 't' || arg == "--timeout") {
                error = "--timeout needs a number of seconds";
            } else {
                error = arg + " needs a value";
            }
            return false;
        // '?' ends here: an unknown option, an ambiguous abbreviation, or a value given to an
        // option that takes none, such as "--json=1".
        default:
            error = RefusedOptionText(kLongOptions, arg, optopt);
            return false;
    }
}

// The options of `argv` into `options` and the codes of those given into
// `given`; the words that are not options are left at argv[optind...].
// As GNU programs do, the first of help, version and a bad option wins in
// the order given: "diff COM9 -xh" is an error, never the help with
// status 0. False when that one was help, version or an error.
bool ReadOptions(std::vector<char*>& argv, CliOptions& options, std::vector<int>& given) {
    optind = 0;  // a fresh scan, also when called again
    // Keeps getopt from printing messages of its own; the refusal goes back to the caller in
    // options.error.
    opterr = 0;
    for (;;) {
        // The vector ends with a null pointer that is not an argument, so the count is one less
        // than its size.
        int code = getopt_long(static_cast<int>(argv.size() - 1), argv.data(), kShortOptions,
                               kLongOptions, nullptr);
        if (code == -1) return true;
        // Handled before TakeOption, so neither code gets into `given`, and no command word is
        // needed: "--help" alone is complete.
        if (code == 'h' || code == 'V') {
            options.command = code == 'h' ? CliCommand::Help : CliCommand::Version;
            return false;
        }
        // The option just read (argv is reordered as getopt goes); a short
        // option inside a group ("-xh") is told by optopt instead.
        std::string arg = optind > 0 && argv[optind - 1] != nullptr ? argv[optind - 1] : "";
        std::string error;
        // After "--timeout 5" `arg` is "5", the word read last, and not the option. That does no
        // harm, as `arg` is used only where an option lacks its value or is refused, and there no
        // separate value was taken.
        if (!TakeOption(code, arg, options, error)) {
            options.error = error;
            return false;
        }
        // Noted only once accepted and in the order typed, which RefuseUnused relies on to name
        // the first misplaced option.
        given.push_back(code);
    }
}

}  // namespace

CliOptions ParseCommandLine(const std::vector<std::string>& args) {
    CliOptions options;
    std::vector<std::string> storage;
    storage.reserve(args.size() + 1);
    storage.push_back("varnel-cli");
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Pointers are taken only now that `storage` is complete. Adding to it later could move the
    // strings and leave argv pointing at freed memory, so it must stay unchanged while argv is in
    // use.
    for (std::string& arg : storage) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // getopt_long moves the words behind the options (options may stand
    // before or after the command) and stops at "--".
    std::vector<int> given;
    // Help, version and a bad option all end here. Which it was stands in options.command or
    // options.error.
    if (!ReadOptions(argv, options, given)) return options;
    // getopt_long reordered argv, not storage: the words are read from argv.
    std::vector<std::string> words(argv.begin() + optind, argv.end() - 1);
    if (words.empty()) return Fail(options, "no command given");
    options.command = CommandOfName(words[0]);
    if (options.command == CliCommand::None) {
        return Fail(options, "unknown command '" + words[0] + "'");
    }
    // Comes before any check of values or arguments, so "read --format x" is told that --format is
    // not for read, and not that x is a wrong form.
    if (std::string refusal = RefuseUnused(options.command, given); !refusal.empty()) {
        return Fail(options, refusal);
    }
    if (std::string refusal = CheckJournalFormat(options); !refusal.empty()) {
        return Fail(options, refusal);
    }
    if (options.command == CliCommand::Station) {
        // Gets the arguments as they came in, not the reordered words, because this parser reads
        // its own options from them. The general options, such as the timeout, are already in
        // `options`. The station's words are not checked here, and comNumbers is left alone.
        options.station = ParseStationArguments(args);
        // Its error is lifted into options.error, so a caller has one place to look whatever the
        // command.
        if (!options.station.error.empty()) return Fail(options, options.station.error);
        return options;
    }
    return TakeArguments(std::move(options), words);
}
