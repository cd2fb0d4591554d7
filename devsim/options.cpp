/*
 * Turns the command line into a DevsimOptions and holds the usage text. ParseDevsimOptions walks
 * the arguments once, left to right; its two lambdas fetch an option's value by moving the shared
 * index on, and the file-local parsers check numbers and comma lists. The first unknown option or
 * bad value ends the walk with an error text, while options read before it stay set in the result.
 * A caller therefore has to look at the error before it uses the options.
 */
#include "devsim/options.h"

#include <map>

#include "serial/discovery/com_ports.h"

namespace devsim {

namespace {

// Accepts plain decimal digits within low and high, both included. A sign or a blank is refused,
// so "-1" cannot be typed for options where a negative number means "not given". The output is
// written on success alone.
bool ParseNumber(const std::string& text, long long low, long long high, long long& number) {
    // Twelve digits, leading zeros counted, keep the value below 10^12, so the multiplication
    // below cannot overflow a long long.
    if (text.empty() || text.size() > 12) return false;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high) return false;
    number = value;
    return true;
}

// "ITEMS,SET:baud,SAVE" into the command set (and write-refused names).
bool ParseCommandList(const std::string& text, bool allowSetNames,
                      std::set<DeviceCommand>& commands, std::set<std::string>* setNames) {
    static const std::map<std::string, DeviceCommand> kNames = {
        {"ITEMS", DeviceCommand::Items},
        {"VALUE", DeviceCommand::Values},
        {"SET", DeviceCommand::Set},
        {"SAVE", DeviceCommand::Save},
    };
    size_t start = 0;
    // With <= a trailing comma still yields a last, empty word: for "ITEMS," start becomes 6, the
    // size of the text, and the empty word is refused below. An empty list fails the same way.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        // Without a further comma the length is npos, which takes the rest of the text.
        std::string word = text.substr(start, end == std::string::npos ? end : end - start);
        if (word == "ALL") {
            // Adds the four commands but no write-refused names.
            for (const auto& [name, command] : kNames) commands.insert(command);
        } else if (auto known = kNames.find(word); known != kNames.end()) {
            // allowSetNames is tested first, so a caller that passes false may pass a null
            // setNames. "SET:baud" stores just "baud" and leaves the Set command out of commands;
            // a bare "SET:" has size 4 and is refused.
            commands.insert(known->second);
        } else if (allowSetNames && word.starts_with("SET:") && word.size() > 4) {
            setNames->insert(word.substr(4));
        } else {
            // Words before the bad one have already been inserted; the caller turns the false into
            // an error for the whole command line.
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
        // Catches an empty text, a doubled comma and a trailing one, where start equals the size
        // and substr gives an empty word.
        if (word.empty()) return false;
        // ALL sets the flag and is not stored as a name; names listed beside it are still kept.
        if (word == "ALL") {
            all = true;
        } else {
            names.insert(word);
        }
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

}  // namespace

// The range and default of --com are built from the constants, and the parser checks against the
// same kMaxComNumber, so the text and the check stay in step.
std::string DevsimUsage() {
    return "usage: varnel-devsim [options]\n"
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

DevsimOptionsResult ParseDevsimOptions(const std::vector<std::string>& args) {
    DevsimOptionsResult result;
    DevsimOptions& options = result.options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            // The next argument is taken as it is, even when it looks like an option: "--state
            // --fresh" names a state file "--fresh". Moving i here makes the loop skip the value;
            // arg stays bound to the option, so the error below names the option and not its
            // value.
            out = args[++i];
            return true;
        };
        auto number = [&](long long low, long long high, long long& out) {
            std::string text;
            if (!value(text)) return false;
            return ParseNumber(text, low, high, out);
        };
        long long n = 0;
        std::string text;
        bool ok = true;
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--version" || arg == "-V") {
            options.version = true;
        } else if (arg == "--com") {
            ok = number(1, kMaxComNumber, n);
            // On failure n is still 0 and is stored all the same; the !ok test below then returns
            // an error.
            options.comNumber = static_cast<int>(n);
        } else if (arg == "--profile") {
            // An empty path is refused because RunDevsim reads an empty path as "use the default".
            ok = value(options.profilePath) && !options.profilePath.empty();
        } else if (arg == "--state") {
            ok = value(options.statePath) && !options.statePath.empty();
        } else if (arg == "--fresh") {
            options.fresh = true;
        } else if (arg == "--silent") {
            options.faults.silent = true;
        } else if (arg == "--fail-command") {
            // The sets are added to, not replaced, so a repeated option joins its lists. Number
            // and path options keep the last value given.
            ok = value(text) && ParseCommandList(text, true, options.faults.failCommands,
                                                 &options.faults.failSetNames);
        } else if (arg == "--bad-lrc") {
            ok = value(text) &&
                 ParseCommandList(text, false, options.faults.badLrcCommands, nullptr);
        } else if (arg == "--ignore-write") {
            ok = value(text) &&
                 ParseNameList(text, options.faults.ignoreSetNames, options.faults.ignoreAllSets);
        } else if (arg == "--noise") {
            ok = number(0, 4096, n);
            options.noiseBytes = static_cast<int>(n);
        } else if (arg == "--chatter") {
            // Starts at 1 because the device loop takes an interval of zero as no chatter.
            ok = number(1, 3'600'000, n);
            options.chatterMs = static_cast<int>(n);
        } else if (arg == "--hangup-after") {
            ok = number(0, 1LL << 40, n);
            options.hangupAfter = n;
        } else if (arg == "--reopen-after-ms") {
            ok = number(0, 3'600'000, n);
            options.reopenAfterMs = static_cast<int>(n);
        } else if (arg == "--baud") {
            ok = number(1, 100'000'000, n);
            options.baud = static_cast<int>(n);
        } else if (arg == "--trace") {
            options.trace = true;
        } else {
            result.error = "unknown option: " + arg;
            return result;
        }
        if (!ok) {
            result.error = "bad or missing value for " + arg;
            return result;
        }
    }
    // Checked after the loop so that the two options may come in either order. Zero counts as
    // given for both: "--hangup-after 0 --reopen-after-ms 0" passes.
    if (options.reopenAfterMs >= 0 && options.hangupAfter < 0) {
        result.error = "--reopen-after-ms needs --hangup-after";
    }
    return result;
}

}  // namespace devsim
