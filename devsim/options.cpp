/*
 * Turns the command-line words into one DevsimOptions value or a single error text, and holds the
 * help text. ParseDevsimOptions drives getopt_long over a private copy of the words; each code it
 * returns selects a case that hands the argument to a number, command-list or name-list parser.
 * The first failure ends the scan, so a caller must look at the error before using the options.
 * getopt_long keeps its position in process-wide variables, so two parses must not run at the same
 * time.
 */
#include "devsim/options.h"

#include <getopt.h>

#include <cctype>
#include <cstdio>
#include <map>

#include "serial/discovery/com_ports.h"

namespace devsim {

namespace {

// Takes plain decimal digits only, so a sign, a blank or an empty text fails. Twelve characters at
// most keep the value below 10^12, which cannot overflow a long long; leading zeros count towards
// the twelve. On failure `number` keeps what it held.
bool ParseNumber(const std::string& text, long long low, long long high, long long& number) {
    if (text.empty() || text.size() > 12) return false;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        // "12" goes 0, 1, then 1 * 10 + 2 = 12.
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high) return false;
    number = value;
    return true;
}

// "ITEMS,SET:baud,SAVE" into the command set (and write-refused names).
bool ParseCommandList(const std::string& text, bool allowSetNames,
                      std::set<DeviceCommand>& commands, std::set<std::string>* setNames) {
    // The spellings must match exactly, in upper case. ALL is not in the table because it stands
    // for every row of it.
    static const std::map<std::string, DeviceCommand> kNames = {
        {"ITEMS", DeviceCommand::Items},
        {"VALUE", DeviceCommand::Values},
        {"SET", DeviceCommand::Set},
        {"SAVE", DeviceCommand::Save},
    };
    size_t start = 0;
    // `<=` lets the loop see the empty word after a trailing comma: for "ITEMS," start becomes 6,
    // equal to the size, and the empty word is refused. An empty text fails the same way.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        std::string word = text.substr(start, end == std::string::npos ? end : end - start);
        if (word == "ALL") {
            // ALL covers the four commands and adds nothing to setNames; refusing every write
            // comes from DeviceCommand::Set itself.
            for (const auto& [name, command] : kNames) commands.insert(command);
        } else if (auto known = kNames.find(word); known != kNames.end()) {
            commands.insert(known->second);
        } else if (allowSetNames && word.starts_with("SET:") && word.size() > 4) {
            // "SET:baud" stores "baud". The length test above refuses a bare "SET:", and
            // allowSetNames is tested first, so setNames may be null whenever that flag is false.
            setNames->insert(word.substr(4));
        } else {
            // Words before the bad one stay in the sets, which does no harm because the caller
            // then returns an error.
            return false;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return true;
}

// "addr,devname" or "ALL": names of parameters, none of them empty.
bool ParseNameList(const std::string& text, std::set<std::string>& names, bool& all) {
    size_t start = 0;
    for (;;) {
        size_t end = text.find(',', start);
        std::string word = text.substr(start, end == std::string::npos ? end : end - start);
        // Refuses an empty list as well as a leading, doubled or trailing comma.
        if (word.empty()) return false;
        // The word is reserved, so a parameter that is itself called ALL cannot be picked out
        // alone. Names beside it are still collected.
        if (word == "ALL") {
            all = true;
        } else {
            names.insert(word);
        }
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

// Codes start at 256, above any byte value, so a long option without a short form can't be
// mistaken for a letter, for ':' or '?', or for an unknown short option's byte.
enum : int {
    kComOption = 256,
    kProfileOption,
    kStateOption,
    kFreshOption,
    kSilentOption,
    kFailCommandOption,
    kBadLrcOption,
    kIgnoreWriteOption,
    kNoiseOption,
    kSilentFirstOption,
    kChatterOption,
    kHangupAfterOption,
    kReopenAfterOption,
    kBaudOption,
    kTraceOption,
};

// Each row has a null flag pointer, so getopt_long returns the last field as the code. The row of
// zeros ends the table for getopt_long; the loops below that walk the whole array must skip its
// null name.
const option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"com", required_argument, nullptr, kComOption},
    {"profile", required_argument, nullptr, kProfileOption},
    {"state", required_argument, nullptr, kStateOption},
    {"fresh", no_argument, nullptr, kFreshOption},
    {"silent", no_argument, nullptr, kSilentOption},
    {"fail-command", required_argument, nullptr, kFailCommandOption},
    {"bad-lrc", required_argument, nullptr, kBadLrcOption},
    {"ignore-write", required_argument, nullptr, kIgnoreWriteOption},
    {"noise", required_argument, nullptr, kNoiseOption},
    {"silent-first", required_argument, nullptr, kSilentFirstOption},
    {"chatter", required_argument, nullptr, kChatterOption},
    {"hangup-after", required_argument, nullptr, kHangupAfterOption},
    {"reopen-after-ms", required_argument, nullptr, kReopenAfterOption},
    {"baud", required_argument, nullptr, kBaudOption},
    {"trace", no_argument, nullptr, kTraceOption},
    {nullptr, 0, nullptr, 0},
};
// Leading ':' so that a missing argument is told apart from an unknown
// option; '+' so that the first word that is no option ends them (the
// device takes none, and says so).
const char kShortOptions[] = "+:hV";

// The long name of an option code ("--com"), for messages that name it
// whether it was given whole or by a beginning.
std::string OptionName(int code, const std::string& given) {
    // For "--com 12" the word last read is "12", so the name has to come from the code. The code
    // ':' matches no row, and a missing argument is then reported under the word as typed.
    for (const option& known : kLongOptions) {
        if (known.name != nullptr && known.val == code) return std::string("--") + known.name;
    }
    // Without a '=' find gives npos and the whole word is kept.
    return given.substr(0, given.find('='));
}

// An unknown option as getopt_long leaves it: a long one in `arg`
// (code 0), a short one, which may be any byte, in `code`.
std::string UnknownOptionText(const std::string& arg, int code) {
    // "--foo=3" is reported as '--foo'.
    if (code == 0) return "unknown option '" + arg.substr(0, arg.find('=')) + "'";
    // A known option that was given an unwanted value also ends up here, with its own code:
    // "--fresh=1" arrives as kFreshOption and "--help=1" as 'h'. An unknown short option can't
    // match, since 'h' and 'V' are known.
    for (const option& known : kLongOptions) {
        if (known.name != nullptr && known.val == code && known.has_arg == no_argument) {
            return std::string("option '--") + known.name + "' doesn't allow an argument";
        }
    }
    if (code < 128 && std::isprint(code)) {
        return std::string("unknown option '-") + static_cast<char>(code) + "'";
    }
    char hex[8];
    // The mask keeps two hex digits even when the byte arrives as a negative char: -61 becomes
    // \xc3. Four characters and the terminator fit the array.
    std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned>(code) & 0xFFu);
    return std::string("unknown option '-") + hex + "'";
}

}  // namespace

// Only the COM limits are filled in from constants. The other ranges and defaults are written out
// by hand, so a change to the option table or to the cases in ParseDevsimOptions needs the same
// change here.
std::string DevsimUsage() {
    return "Usage: varnel-devsim [OPTION]...\n"
           "A simulated Varnel device on a pseudo-terminal, linked as comN in the port\n"
           "directory (${XDG_CONFIG_HOME:-$HOME/.config}/varnel/ports). Prints one line\n"
           "\"varnel-devsim ready: COM<N> <device path>\" once it answers.\n"
           "\n"
           "  --com N              link as comN (1-" +
           std::to_string(kMaxComNumber) + ", default " + std::to_string(kDefaultComNumber) +
           ")\n"
           "  --profile FILE       parameter profile (default: default.profile beside the\n"
           "                       program, else the installed one in share/varnel)\n"
           "  --state FILE         state file written on a store and laid over the profile\n"
           "                       at start (default: <config>/varnel/devsim/comN.state)\n"
           "  --fresh              start from the profile, ignoring a stored state\n"
           "  --silent             decode commands but never act or answer\n"
           "  --silent-first N     decode the first N commands but answer none of them\n"
           "  --fail-command LIST  answer these commands with an error text;\n"
           "                       LIST: ITEMS,VALUE,SET,SAVE,ALL or SET:name (a write to\n"
           "                       that name only); repeatable\n"
           "  --bad-lrc LIST       send these replies with a wrong checksum (ITEMS,VALUE,\n"
           "                       SET,SAVE,ALL); repeatable\n"
           "  --ignore-write LIST  confirm writes to these names but keep the old value;\n"
           "                       LIST: names separated by commas, or ALL; repeatable\n"
           "  --noise N            send N noise bytes before every reply (never 0x51)\n"
           "  --chatter MS         while a client has the line and no reply is going out,\n"
           "                       send one noise byte every MS milliseconds (never a frame)\n"
           "  --hangup-after N     drop the line once N bytes have been sent (0: at the\n"
           "                       first reply); once per run\n"
           "  --reopen-after-ms M  after a hang-up, come back on a new pseudo-terminal\n"
           "                       under the same link after M ms (default: exit)\n"
           "  --baud B             bytes leave no faster than 10 bits per byte at B baud\n"
           "  --trace              log frames and decisions to stderr\n"
           "  -h, --help           this text\n"
           "  -V, --version        the version\n";
}

// A repeated single-value option keeps its last value, while the list options add to their sets.
DevsimOptionsResult ParseDevsimOptions(const std::vector<std::string>& args) {
    DevsimOptionsResult result;
    DevsimOptions& options = result.options;
    std::vector<std::string> storage;
    storage.reserve(args.size() + 1);
    // getopt_long starts at index 1, so slot 0 must hold a program name.
    storage.push_back("varnel-devsim");
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Pointers are taken only once storage is complete, because a string that moves when the
    // vector grows may take its characters with it. The copies also give getopt_long the writable
    // char* it asks for.
    for (std::string& arg : storage) argv.push_back(arg.data());
    // The closing null is not an argument, which is why the count passed on is argv.size() - 1.
    argv.push_back(nullptr);

    // As GNU programs do, and as varnel-cli: "--com=12" or "--com 12", a
    // unique beginning of a long name, "-hV" as a group, "--" ends the
    // options; the first of help, version and a bad option wins.
    optind = 0;  // a fresh scan, also when called again
    // Keeps getopt_long from printing its own messages; every problem goes into result.error.
    opterr = 0;
    for (;;) {
        const int code = getopt_long(static_cast<int>(argv.size() - 1), argv.data(), kShortOptions,
                                     kLongOptions, nullptr);
        if (code == -1) break;
        // The option just read; a short option inside a group is told by
        // optopt instead.
        const std::string arg = optind > 0 && argv[optind - 1] != nullptr ? argv[optind - 1] : "";
        const std::string name = OptionName(code, arg);
        long long n = 0;
        bool ok = true;
        switch (code) {
            case 'h':
                options.help = true;
                // Later words are not looked at, so "--help --foo" gives help while "--foo --help"
                // gives the error.
                return result;
            case 'V':
                options.version = true;
                return result;
            case kComOption:
                ok = ParseNumber(optarg, 1, kMaxComNumber, n);
                // A failed parse leaves n at 0 and that 0 is stored, but the check after the
                // switch then returns the error.
                options.comNumber = static_cast<int>(n);
                break;
            case kProfileOption:
                options.profilePath = optarg;
                ok = !options.profilePath.empty();
                break;
            case kStateOption:
                options.statePath = optarg;
                ok = !options.statePath.empty();
                break;
            case kFreshOption:
                options.fresh = true;
                break;
            case kSilentOption:
                options.faults.silent = true;
                break;
            case kFailCommandOption:
                ok = ParseCommandList(optarg, true, options.faults.failCommands,
                                      &options.faults.failSetNames);
                break;
            case kBadLrcOption:
                ok = ParseCommandList(optarg, false, options.faults.badLrcCommands, nullptr);
                break;
            case kIgnoreWriteOption:
                ok = ParseNameList(optarg, options.faults.ignoreSetNames,
                                   options.faults.ignoreAllSets);
                break;
            case kSilentFirstOption:
                ok = ParseNumber(optarg, 0, 1'000'000, n);
                options.faults.silentFirst = static_cast<int>(n);
                break;
            case kNoiseOption:
                ok = ParseNumber(optarg, 0, 4096, n);
                options.noiseBytes = static_cast<int>(n);
                break;
            case kChatterOption:
                ok = ParseNumber(optarg, 1, 3'600'000, n);
                options.chatterMs = static_cast<int>(n);
                break;
            case kHangupAfterOption:
                // Zero is a real setting here, a hang-up at the first reply, so "not given" has to
                // be -1.
                ok = ParseNumber(optarg, 0, 1LL << 40, n);
                options.hangupAfter = n;
                break;
            case kReopenAfterOption:
                ok = ParseNumber(optarg, 0, 3'600'000, n);
                options.reopenAfterMs = static_cast<int>(n);
                break;
            case kBaudOption:
                ok = ParseNumber(optarg, 1, 100'000'000, n);
                options.baud = static_cast<int>(n);
                break;
            case kTraceOption:
                options.trace = true;
                break;
            case ':':
                result.error = "option '" + name + "' requires an argument";
                return result;
            default:
                // getopt_long leaves the offending option in optopt, as its returned code is just
                // '?'.
                result.error = UnknownOptionText(arg, optopt);
                return result;
        }
        // Only cases whose option requires an argument can clear `ok`, so optarg is not null here.
        if (!ok) {
            result.error = "bad value for " + name + ": '" + std::string(optarg) + "'";
            return result;
        }
    }
    // The device takes no other words.
    if (static_cast<size_t>(optind) < argv.size() - 1) {
        result.error = "unexpected argument '" + std::string(argv[optind]) + "'";
        return result;
    }
    // Checked after the scan so that the two options may come in either order. Both default to -1,
    // and an explicit 0 counts as given.
    if (options.reopenAfterMs >= 0 && options.hangupAfter < 0) {
        result.error = "--reopen-after-ms needs --hangup-after";
    }
    return result;
}

}  // namespace devsim
