/*
 * Turns the station command's words into options, then options into the settings a station runs
 * with. ParseStationArguments drives getopt_long and hands each code to TakeOption, which stores
 * the value or gives the reason for refusing it; the first refusal ends up in the options' error
 * text. StationSettingsFromOptions comes second and does the work that touches files and the
 * journal, so that bad input is reported before a device is waited for. The scan lives in getopt's
 * process-wide variables (optind, optarg, optopt), so two scans must not run at the same time.
 */
#include "station/station_options.h"

#include <getopt.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "descriptions/description_choice.h"
#include "descriptions/description_reader.h"
#include "editing/program_path.h"
#include "i18n/message_language.h"
#include "journal/journal_location.h"
#include "session/terminal_text.h"
#include "station/start_files.h"

namespace {

// A reply wait longer than a day is a typing error, and keeps the deadline
// arithmetic far from overflow.
constexpr double kMaxTimeoutSeconds = 86400.0;

// Codes for options with no short letter start at 256, above every character value, so they cannot
// be mistaken for a letter in TakeOption's switch or in RefusedOptionText.
enum LongOnly {
    kNoBackupOption = 256,
    kKeepBackupsOption,
    kTraceOption,
    kJournalOption,
    kKeepOption,
    kUnitNameOption,
    kUnitValuesOption,
    kUnitsOption,
    kPresentOption,
    kDescribeOption,
    kPortsOption,
    kRetriesOption,
    kReserveOption,
};

// An option with a short form carries its letter as the code, so one case in TakeOption serves
// both spellings. The all-null last entry must stay: getopt_long and the loop in RefusedOptionText
// both stop there.
const option kLongOptions[] = {
    {"timeout", required_argument, nullptr, 't'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"quiet", no_argument, nullptr, 'q'},
    {"no-backup", no_argument, nullptr, kNoBackupOption},
    {"keep-backups", required_argument, nullptr, kKeepBackupsOption},
    {"trace", no_argument, nullptr, kTraceOption},
    {"journal", required_argument, nullptr, kJournalOption},
    {"keep", required_argument, nullptr, kKeepOption},
    {"unit-name", required_argument, nullptr, kUnitNameOption},
    {"unit-values", required_argument, nullptr, kUnitValuesOption},
    {"units", required_argument, nullptr, kUnitsOption},
    {"present", no_argument, nullptr, kPresentOption},
    {"describe", required_argument, nullptr, kDescribeOption},
    {"ports", required_argument, nullptr, kPortsOption},
    {"retries", required_argument, nullptr, kRetriesOption},
    {"reserve", required_argument, nullptr, kReserveOption},
    {nullptr, 0, nullptr, 0},
};
// Leading ':' so that a missing argument is told apart from an unknown option.
const char kShortOptions[] = ":t:hVq";

// Takes the options by value and returns them with the reason added, so whatever was read before
// the failure is still in the result.
StationOptions Fail(StationOptions options, std::string why) {
    options.error = std::move(why);
    return options;
}

// One option read; false with `why` when its value is not one it takes.
// Help and version end the scan (`done`).
bool TakeOption(int code, const std::string& arg, StationOptions& options, std::string& why,
                bool& done) {
    switch (code) {
        case 't':
            // optarg points into the argument words and is set for options declared with a
            // required argument; the other cases must not read it.
            return ParseTimeoutOption(optarg, options.timeoutSeconds, why);
        case 'h':
            options.help = done = true;
            return true;
        case 'V':
            options.version = done = true;
            return true;
        case 'q':
            options.quiet = true;
            return true;
        case kNoBackupOption:
            options.noBackup = true;
            return true;
        case kKeepBackupsOption: {
            BackupRetention retention;
            if (!ParseBackupRetention(optarg, retention)) {
                why = std::string("'") + optarg + "' is not COUNT or COUNT,DAYS for --keep-backups";
                return false;
            }
            options.keepBackups = retention;
            return true;
        }
        case kTraceOption:
            options.trace = true;
            return true;
        case kJournalOption:
            options.journal = optarg;
            if (options.journal.empty()) why = "--journal needs a store";
            // The reason arrives empty for each option, so it is still empty here exactly when the
            // value was accepted.
            return why.empty();
        case kKeepOption:
            // Names add up over repeated options: "--keep a,b --keep c" leaves a, b and c.
            for (std::string& name : SplitNames(optarg)) options.keep.push_back(name);
            return true;
        case kUnitNameOption:
            options.unitName = optarg;
            return true;
        case kUnitValuesOption:
            options.unitValues = optarg;
            return true;
        case kUnitsOption:
            return ParseUnitsOption(optarg, options.units, why);
        case kPresentOption:
            options.present = true;
            return true;
        case kDescribeOption:
            options.describeFile = optarg;
            if (options.describeFile.empty()) why = "--describe needs a description file";
            return why.empty();
        case kRetriesOption:
            return ParseRetriesOption(optarg, options.retries, why);
        case kReserveOption:
            return ParseReserveOption(optarg, options.reserve, why);
        case kPortsOption: {
            options.ports = optarg;
            // Parsed here just to refuse a bad list while the options are read; the slots are
            // dropped, and StationSettingsFromOptions parses the kept text again.
            std::vector<StationSlot> slots;
            return ParseStationSlots(options.ports, slots, why);
        }
        case ':':
            // The leading ':' in the short options brings a missing argument here. Checking optopt
            // as well as the word covers a cluster such as "-qt", where the word itself is neither
            // "-t" nor "--timeout".
            why = optopt == 't' || arg == "--timeout" ? "--timeout needs a number of seconds"
                                                      : arg + " needs a value";
            return false;
        default:
            why = RefusedOptionText(kLongOptions, arg, optopt);
            return false;
    }
}

}  // namespace

bool ParseTimeoutOption(const std::string& text, double& seconds, std::string& why) {
    char* end = nullptr;
    double value = text.empty() ? 0.0 : std::strtod(text.c_str(), &end);
    // The empty text is tested first because the end pointer is still null then. The end must be
    // the end of the text, so "2.5s" is refused; strtod also reads "inf" and "nan", and a NaN
    // would slip past both range comparisons without the isfinite test.
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value) ||
        value <= 0.0 || value > kMaxTimeoutSeconds) {
        why = "--timeout takes a number of seconds above 0 and up to 86400, not '" + text + "'";
        return false;
    }
    seconds = value;
    return true;
}

bool ParseRetriesOption(const std::string& text, int& retries, std::string& why) {
    char* end = nullptr;
    long count = std::strtol(text.c_str(), &end, 10);
    // An end pointer still at the start means no digits were read, and a character left at the end
    // means trailing text, as in "3x". The range is checked while the count is still a long, so
    // the cast to int below cannot change it.
    if (end == text.c_str() || *end != '\0' || count < 0 || count > kMaxRetries) {
        why = "--retries takes a number from 0 to " + std::to_string(kMaxRetries) + ", not '" +
              text + "'";
        return false;
    }
    retries = static_cast<int>(count);
    return true;
}

bool ParseReserveOption(const std::string& text, int& reserve, std::string& why) {
    char* end = nullptr;
    long count = std::strtol(text.c_str(), &end, 10);
    // Same tests as for the retries; zero is accepted. The caller's value stays untouched on a
    // refusal.
    if (end == text.c_str() || *end != '\0' || count < 0 || count > kMaxReserve) {
        why = "--reserve takes a number of rows from 0 to " + std::to_string(kMaxReserve) +
              ", not '" + text + "'";
        return false;
    }
    reserve = static_cast<int>(count);
    return true;
}

bool ParseUnitsOption(const std::string& text, long& units, std::string& why) {
    char* end = nullptr;
    long count = std::strtol(text.c_str(), &end, 10);
    units = count;
    if (end == text.c_str() || *end != '\0' || count < 1) {
        why = "--units takes a number of units above 0, not '" + text + "'";
        return false;
    }
    return true;
}

// Cuts at commas and drops empty pieces, so an empty text gives no names. Spaces are kept as part
// of a name.
std::vector<std::string> SplitNames(const std::string& text) {
    std::vector<std::string> names;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        // For "ab,,c" the commas are at 2 and 3: the pieces are "ab", an empty one that is
        // dropped, and "c". After a trailing comma the start equals the text's size, which substr
        // still allows, giving an empty piece.
        std::string name = text.substr(start, comma == std::string::npos ? comma : comma - start);
        if (!name.empty()) names.push_back(name);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return names;
}

// In getopt_long's own words where GNU programs have them. `code` is
// optopt: the letter of an unknown short option, or, for a long option
// given a value it does not take ("--json=1"), that option's code, which is
// no character to show; 0 for an unknown long option, which has always
// moved optind past itself, so `arg` is that option as written.
std::string RefusedOptionText(const option* options, const std::string& arg, int code) {
    if (code == 0) return "unknown option '" + arg.substr(0, arg.find('=')) + "'";
    // Runs before the printable test because a long option may share a letter's code: "--quiet=1"
    // reports 'q', and is found here and named "--quiet" rather than called an unknown "-q".
    for (const option* known = options; known->name != nullptr; ++known) {
        if (known->val == code && known->has_arg == no_argument) {
            return std::string("option '--") + known->name + "' doesn't allow an argument";
        }
    }
    if (code < 128 && std::isprint(code)) {
        return std::string("unknown option '-") + static_cast<char>(code) + "'";
    }
    char hex[8];
    // The mask keeps one byte: a code of -61 is shown as \xc3, where the unmasked value would
    // print as ffffffc3.
    std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned>(code) & 0xFFu);
    return std::string("unknown option '-") + hex + "'";
}

StationOptions ParseStationArguments(const std::vector<std::string>& args) {
    StationOptions options;
    std::vector<std::string> storage;
    storage.reserve(args.size() + 1);
    // Stands in for the program name, which getopt_long skips; the command word itself is expected
    // in the caller's arguments.
    storage.push_back("station");
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of storage, so storage must not grow or change from
    // here on, and must outlive the scan.
    for (std::string& arg : storage) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // As GNU programs do, the first of help, version and a bad option wins
    // in the order given.
    optind = 0;  // a fresh scan, also when called again
    // Keeps getopt_long from printing its own messages; the reason travels back in the options
    // instead.
    opterr = 0;
    for (;;) {
        int code = getopt_long(static_cast<int>(argv.size() - 1), argv.data(), kShortOptions,
                               kLongOptions, nullptr);
        if (code == -1) break;
        // The option just read (argv is reordered as getopt goes).
        std::string arg = optind > 0 && argv[optind - 1] != nullptr ? argv[optind - 1] : "";
        std::string why;
        bool done = false;
        if (!TakeOption(code, arg, options, why, done)) return Fail(options, why);
        // Help or version returns before the words are checked, so the recipe may be empty in that
        // result.
        if (done) return options;
    }
    // getopt_long reordered argv, not storage: the words are read from argv.
    std::vector<std::string> words(argv.begin() + optind, argv.end() - 1);
    // What is left after the options: "station --units 5 r.txt" leaves "station" and "r.txt". The
    // count test below refuses both a missing recipe and a second one.
    if (words.empty() || words[0] != "station") return Fail(options, "no command given");
    if (words.size() != 2) return Fail(options, "station takes one recipe file");
    options.recipe = words[1];
    return options;
}

bool StationSettingsFromOptions(const StationOptions& options, const std::string& program,
                                StationSettings& settings, std::string& error) {
    // Both files read whole and checked once, before any device is waited
    // for; their texts are the file's own, escaped for the terminal.
    if (!options.unitValues.empty()) {
        // The settings are filled in as the checks go, so after a false return they may be half
        // filled and must not be used.
        settings.unitValues.emplace();
        if (!settings.unitValues->Load(options.unitValues, error) ||
            !CheckUnitValueRepeats(*settings.unitValues, options.unitValues, error)) {
            error = TerminalText(error);
            return false;
        }
    }
    if (!CheckRecipeFile(options.recipe, error)) {
        error = TerminalText(error);
        return false;
    }
    // Set ahead of the value checks below, which take this language for their messages.
    settings.language = CatalogLanguage() == "en" ? TextLanguage::English : TextLanguage::Chinese;
    settings.descriptions =
        DescriptionSources{options.describeFile, DescriptionDirectories(GetProgramDirectory())};
    // A description named is read once and the files' values checked
    // against it before any device is waited for.
    if (!options.describeFile.empty()) {
        DescriptionReading reading = ReadDescriptionFile(options.describeFile);
        if (!reading.description) {
            // The first problem is enough for the one-line error; the fallback text covers a
            // reading that failed without naming any.
            error =
                TerminalText(reading.problems.empty() ? options.describeFile + ": not a description"
                                                      : reading.problems.front());
            return false;
        }
        if (!CheckRecipeValues(options.recipe, *reading.description, settings.language, error) ||
            (settings.unitValues &&
             !CheckUnitValuesAgainst(*settings.unitValues, options.unitValues, *reading.description,
                                     settings.language, error))) {
            error = TerminalText(error);
            return false;
        }
    }
    // Opened to find out now whether the journal can be reached. This store closes when the
    // function returns; the settings carry the journal as text.
    std::unique_ptr<IJournalStore> journal = OpenJournal(JournalSelector(options.journal), error);
    if (!journal) {
        error = "journal: " + error;
        return false;
    }
    settings.program = program;
    settings.recipe = options.recipe;
    settings.present = options.present;
    if (!options.ports.empty() && !ParseStationSlots(options.ports, settings.portSlots, error)) {
        return false;
    }
    settings.unitName = options.unitName;
    settings.keep = options.keep;
    settings.units = options.units;
    settings.retries = options.retries;
    settings.reserve = options.reserve;
    settings.journal = options.journal;
    // Rounded up so that a tiny wait never becomes zero: 0.0004 s gives 1 ms, and 2.5 s gives 2500
    // ms.
    settings.replyTimeout = std::chrono::milliseconds(
        static_cast<long long>(std::ceil(options.timeoutSeconds * 1000.0)));
    settings.backup = !options.noBackup;
    settings.keepBackups = options.keepBackups;
    settings.trace = options.trace;
    settings.quiet = options.quiet;
    return true;
}
