#include "cli/cli_options.h"

#include <getopt.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "os/com_names.h"
#include "serial/discovery/com_ports.h"

namespace {

// A reply wait longer than a day is a typing error, and keeps the deadline
// arithmetic far from overflow.
constexpr double kMaxTimeoutSeconds = 86400.0;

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
    "                           the diff lines of what would be written, write nothing)\n"
    "  set COM<n>[,COM<m>...] NAME=HEX...\n"
    "                           read, set each NAME to the hex value, write and\n"
    "                           store them, read again and print the table\n"
    "  diff COM<n> FILE         read, then print name TAB device hex TAB file hex for\n"
    "                           each settable parameter whose values differ\n"
    "  doctor [COM<n>]          say what keeps this user from the ports (group,\n"
    "                           ModemManager, brltty, a program holding the port,\n"
    "                           a stale lock, a link to nowhere) and how to mend it\n"
    "A port is COM<n>, or a device path or /dev/serial/by-id link that maps to one.\n"
    "With several ports the devices are served at the same time and each ends\n"
    "with one line: COM<n> TAB ok, or COM<n> TAB failed TAB reason.\n"
    "\n"
    "Options:\n"
    "  -t, --timeout SECONDS    how long the device may stay silent while a reply\n"
    "                           is awaited (default 5)\n"
    "      --json               read, ports, diff: print one JSON document\n"
    "      --no-backup          import, set: do not keep the values read before\n"
    "                           writing (default: a backup file under\n"
    "                           ${XDG_STATE_HOME:-~/.local/state}/varnel/backups)\n"
    "      --keep-backups COUNT[,DAYS]\n"
    "                           import, set, station: keep the newest COUNT backups\n"
    "                           of each port and none older than DAYS (0: no bound;\n"
    "                           default: $VARNEL_KEEP_BACKUPS, else 100,365)\n"
    "      --only NAME[,NAME...] import: write only these parameters\n"
    "      --dry-run            import: print what would be written; write nothing\n"
    "      --trace              print the serial trace lines on standard error\n"
    "  -q, --quiet              only what went wrong on standard error: no progress\n"
    "                           (shown on a terminal for import, set, export and\n"
    "                           station),\n"
    "                           no backup path, no message that all went well\n"
    "      --describe FILE      the description of the device's parameters (default:\n"
    "                           the first in ~/.config/varnel/descriptions, then the\n"
    "                           installed ones, whose match fits the device)\n"
    "  -h, --help               show this text\n"
    "  -V, --version            show the version\n"
    "\n"
    "Messages go to standard error. Exit status: 0 success, 1 wrong usage or a bad\n"
    "file or value (nothing written), 2 port not available, 3 no reply in time\n"
    "or values that would not read the same twice, 4 the device refused, reported\n"
    "a failure or did not keep a value written, 5 diff found differences.\n";

enum LongOnly {
    kJsonOption = 256,
    kNoBackupOption,
    kTraceOption,
    kJournalOption,
    kUnitOption,
    kPortOption,
    kSinceOption,
    kResultOption,
    kKeepOption,
    kUnitNameOption,
    kUnitValuesOption,
    kUnitsOption,
    kPresentOption,
    kOnlyOption,
    kDryRunOption,
    kKeepBackupsOption,
    kDescribeOption,
};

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
    {"keep", required_argument, nullptr, kKeepOption},
    {"unit-name", required_argument, nullptr, kUnitNameOption},
    {"unit-values", required_argument, nullptr, kUnitValuesOption},
    {"units", required_argument, nullptr, kUnitsOption},
    {"present", no_argument, nullptr, kPresentOption},
    {"keep-backups", required_argument, nullptr, kKeepBackupsOption},
    {"describe", required_argument, nullptr, kDescribeOption},
    {nullptr, 0, nullptr, 0},
};
// Leading ':' so that a missing argument is told apart from an unknown option.
const char kShortOptions[] = ":t:hVq";

bool ParseSeconds(const std::string& text, double& seconds) {
    if (text.empty()) return false;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return false;
    if (!std::isfinite(value) || value <= 0.0 || value > kMaxTimeoutSeconds) return false;
    seconds = value;
    return true;
}

// "name1,name2": every name once, none empty.
bool ParseNameList(const std::string& text, std::vector<std::string>& names) {
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        std::string name = text.substr(start, comma == std::string::npos ? comma : comma - start);
        if (name.empty()) return false;
        bool seen = false;
        for (const std::string& earlier : names) seen = seen || earlier == name;
        if (!seen) names.push_back(name);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

// "2026-12-14", "2026-12-14T10:30", "2026-12-14T10:30:05" (a space may
// stand for the T): the start of a UTC time text as the journal keeps it.
bool ParseSince(const std::string& text, std::string& since) {
    const char* pattern = "dddd-dd-ddTdd:dd:dd";
    std::string normal = text;
    if (normal.size() > 10 && normal[10] == ' ') normal[10] = 'T';
    if (normal.size() != 10 && normal.size() != 16 && normal.size() != 19) return false;
    for (size_t i = 0; i < normal.size(); ++i) {
        bool digit = std::isdigit(static_cast<unsigned char>(normal[i])) != 0;
        if (pattern[i] == 'd' ? !digit : normal[i] != pattern[i]) return false;
    }
    since = normal;
    return true;
}

std::vector<std::string> SplitNames(const std::string& text) {
    std::vector<std::string> names;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        std::string name = text.substr(start, comma == std::string::npos ? comma : comma - start);
        if (!name.empty()) names.push_back(name);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return names;
}

CliCommand CommandOfName(const std::string& name) {
    if (name == "ports") return CliCommand::Ports;
    if (name == "read") return CliCommand::Read;
    if (name == "describe") return CliCommand::Describe;
    if (name == "export") return CliCommand::Export;
    if (name == "import") return CliCommand::Import;
    if (name == "set") return CliCommand::Set;
    if (name == "diff") return CliCommand::Diff;
    if (name == "journal") return CliCommand::Journal;
    if (name == "station") return CliCommand::Station;
    if (name == "doctor") return CliCommand::Doctor;
    return CliCommand::None;
}

// What getopt_long refused, in its own words where GNU programs have them.
// `code` is optopt: the letter of an unknown short option, or, for a long
// option given a value it does not take ("--json=1"), that option's code,
// which is no character to show; 0 for an unknown long option, which has
// always moved optind past itself, so `arg` is that option as written.
std::string UnknownOptionText(const std::string& arg, int code) {
    if (code == 0) return "unknown option '" + arg.substr(0, arg.find('=')) + "'";
    for (const option& known : kLongOptions) {
        if (known.name != nullptr && known.val == code && known.has_arg == no_argument) {
            return std::string("option '--") + known.name + "' doesn't allow an argument";
        }
    }
    if (code < 128 && std::isprint(code)) {
        return std::string("unknown option '-") + static_cast<char>(code) + "'";
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned>(code) & 0xFFu);
    return std::string("unknown option '-") + hex + "'";
}

CliOptions Fail(CliOptions options, std::string why) {
    options.error = std::move(why);
    return options;
}

// "COM3" or "COM3,COM4,/dev/ttyUSB0": every port once.
bool ParsePortList(const std::string& text, bool allowSeveral, std::vector<int>& numbers,
                   std::string& why) {
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        std::string word = text.substr(start, comma == std::string::npos ? comma : comma - start);
        int number = ComNumberOfPortArgument(word, why);
        if (number == 0) return false;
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
    if (numbers.size() > 1 && !allowSeveral) {
        why = "only import and set take several ports";
        return false;
    }
    return true;
}

// The words after the command name, checked against what the command takes.
CliOptions TakeArguments(CliOptions options, const std::vector<std::string>& words) {
    const std::string& name = words[0];
    size_t given = words.size() - 1;
    if (options.command == CliCommand::Ports || options.command == CliCommand::Journal) {
        if (given != 0) return Fail(options, name + " takes no arguments");
        return options;
    }
    if (options.command == CliCommand::Station) {
        if (given != 1) return Fail(options, "station takes one recipe file");
        options.file = words[1];
        options.fileGiven = true;
        return options;
    }
    if (options.command == CliCommand::Doctor && given == 0) return options;
    if (given == 0) return Fail(options, name + " needs a port, such as COM3");
    std::string why;
    bool several = options.command == CliCommand::Import || options.command == CliCommand::Set;
    if (!ParsePortList(words[1], several, options.comNumbers, why)) return Fail(options, why);
    options.comNumber = options.comNumbers.front();
    switch (options.command) {
        case CliCommand::Read:
        case CliCommand::Doctor:
        case CliCommand::Describe:
            if (given != 1) return Fail(options, name + " takes only a port");
            break;
        case CliCommand::Export:
            if (given > 2) return Fail(options, "export takes a port and at most one file");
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
            if (given < 2) return Fail(options, "set needs at least one NAME=HEX");
            for (size_t i = 2; i < words.size(); ++i) {
                size_t equals = words[i].find('=');
                if (equals == std::string::npos || equals == 0) {
                    return Fail(options, "'" + words[i] + "' is not NAME=HEX");
                }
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

const char* UsageText() {
    return kUsage;
}

int ComNumberOfPortArgument(const std::string& text, std::string& why) {
    int number = ParseComName(text);
    if (number > 0) return number;
    if (text.find('/') == std::string::npos) {
        why = "'" + text + "' is not a port: use COM1 to COM" + std::to_string(kMaxComNumber) +
              " or a device path";
        return 0;
    }
    // A by-id link or any other link leads to the device node; the node is
    // what the mapping knows, with the tty ranges beyond the window's.
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::canonical(text, error);
    std::string device = error ? text : resolved.string();
    std::vector<int> numbers = ComNumbersForAnyTty(device);
    if (numbers.empty() && device != text) numbers = ComNumbersForAnyTty(text);
    if (!numbers.empty()) return numbers.front();
    why = "'" + text + "' has no COM number: link it as one, such as ln -s " + device + " " +
          PortLinkDirectory() + "/com177";
    return 0;
}

CliOptions ParseCommandLine(const std::vector<std::string>& args) {
    CliOptions options;
    std::vector<std::string> storage;
    storage.reserve(args.size() + 1);
    storage.push_back("varnel-cli");
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : storage) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // getopt_long moves the words behind the options (options may stand
    // before or after the command) and stops at "--". As GNU programs do,
    // the first of help, version and a bad option wins in the order given:
    // "diff COM9 -xh" is an error, never the help with status 0.
    optind = 0;  // a fresh scan, also when called again
    opterr = 0;
    std::string error;
    for (;;) {
        int code = getopt_long(static_cast<int>(argv.size() - 1), argv.data(), kShortOptions,
                               kLongOptions, nullptr);
        if (code == -1) break;
        // The option just read (argv is reordered as getopt goes); a short
        // option inside a group ("-xh") is told by optopt instead.
        std::string arg = optind > 0 && argv[optind - 1] != nullptr ? argv[optind - 1] : "";
        switch (code) {
            case 't':
                if (!ParseSeconds(optarg, options.timeoutSeconds)) {
                    error = "--timeout takes a number of seconds above 0 and up to 86400, not '" +
                            std::string(optarg) + "'";
                }
                break;
            case 'h':
                options.command = CliCommand::Help;
                return options;
            case 'V':
                options.command = CliCommand::Version;
                return options;
            case 'q':
                options.quiet = true;
                break;
            case kJsonOption:
                options.json = true;
                break;
            case kNoBackupOption:
                options.noBackup = true;
                break;
            case kKeepBackupsOption: {
                BackupRetention retention;
                if (!ParseBackupRetention(optarg, retention)) {
                    return Fail(options, std::string("'") + optarg +
                                             "' is not COUNT or COUNT,DAYS for --keep-backups");
                }
                options.keepBackups = retention;
                break;
            }
            case kTraceOption:
                options.trace = true;
                break;
            case kOnlyOption:
                if (!ParseNameList(optarg, options.onlyNames) && error.empty()) {
                    error = "--only takes parameter names separated by commas, not '" +
                            std::string(optarg) + "'";
                }
                break;
            case kJournalOption:
                options.journal = optarg;
                if (options.journal.empty() && error.empty()) error = "--journal needs a store";
                break;
            case kUnitOption:
                options.unitFilter = optarg;
                break;
            case kPortOption: {
                const int number = ParseComName(optarg);
                if (number == 0 && error.empty()) {
                    error = "--port takes COM<n>, not '" + std::string(optarg) + "'";
                }
                options.portFilter = ComName(number);
                break;
            }
            case kSinceOption:
                if (!ParseSince(optarg, options.since) && error.empty()) {
                    error =
                        "--since takes a UTC date such as 2026-12-14 or 2026-12-14T10:30, "
                        "not '" +
                        std::string(optarg) + "'";
                }
                break;
            case kResultOption:
                options.resultFilter = optarg;
                if (options.resultFilter != "pass" && options.resultFilter != "fail" &&
                    options.resultFilter != "interrupted" && error.empty()) {
                    error = "--result takes pass, fail or interrupted, not '" +
                            options.resultFilter + "'";
                }
                break;
            case kKeepOption:
                for (std::string& name : SplitNames(optarg)) options.keep.push_back(name);
                break;
            case kUnitNameOption:
                options.unitName = optarg;
                break;
            case kUnitValuesOption:
                options.unitValues = optarg;
                break;
            case kUnitsOption: {
                char* end = nullptr;
                long count = std::strtol(optarg, &end, 10);
                if ((end == optarg || *end != '\0' || count < 1) && error.empty()) {
                    error = "--units takes a number of units above 0, not '" + std::string(optarg) +
                            "'";
                }
                options.units = count;
                break;
            }
            case kPresentOption:
                options.present = true;
                break;
            case ':':
                if (error.empty()) {
                    if (optopt == 't' || arg == "--timeout") {
                        error = "--timeout needs a number of seconds";
                    } else {
                        error = arg + " needs a value";
                    }
                }
                break;
            case kDryRunOption:
                options.dryRun = true;
                break;
            case kDescribeOption:
                options.describeFile = optarg;
                if (options.describeFile.empty() && error.empty()) {
                    error = "--describe needs a description file";
                }
                break;
            default:
                error = UnknownOptionText(arg, optopt);
                break;
        }
        if (!error.empty()) return Fail(options, error);
    }
    // getopt_long reordered argv, not storage: the words are read from argv.
    std::vector<std::string> words(argv.begin() + optind, argv.end() - 1);
    if (words.empty()) return Fail(options, "no command given");
    options.command = CommandOfName(words[0]);
    if (options.command == CliCommand::None) {
        return Fail(options, "unknown command '" + words[0] + "'");
    }
    if (options.json && options.command != CliCommand::Read &&
        options.command != CliCommand::Ports && options.command != CliCommand::Diff &&
        options.command != CliCommand::Journal) {
        return Fail(options, "--json is for read, ports, diff and journal");
    }
    if ((options.dryRun || !options.onlyNames.empty()) && options.command != CliCommand::Import) {
        return Fail(options, "--only and --dry-run are for import");
    }
    return TakeArguments(std::move(options), words);
}
