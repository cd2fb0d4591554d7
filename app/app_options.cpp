/*
 * Turns the argument words into one AppOptions value without printing or touching the toolkit.
 * ParseAppOptions walks the words, hands long options to ReadLongOption and reads short ones
 * itself. A result whose action is not RunWindow ends the walk and is returned as it is; values
 * for the window are gathered until the words run out. Failures travel the same way, as an Error
 * action with its text.
 */
#include "app/app_options.h"

namespace {

const char kUsage[] =
    "Usage: varnel [OPTION]\n"
    "  or:  varnel --station RECIPE.ini [STATION OPTION]...\n"
    "Configure a device's parameters over a serial port, in a window.\n"
    "\n"
    "      --describe=FILE  read the device's values with the description FILE\n"
    "                       (default: the first description whose match fits the\n"
    "                       device, in ~/.config/varnel/descriptions, then the\n"
    "                       installed share/varnel/descriptions)\n"
    "      --journal=STORE  keep the journal of writes in STORE: a SQLite file or a\n"
    "                       postgresql:// server (default: $VARNEL_JOURNAL, else\n"
    "                       ~/.local/state/varnel/journal.sqlite)\n"
    "  -h, --help           show this text\n"
    "  -V, --version        show the version\n"
    "      --station        open the station window: every device plugged in is\n"
    "                       given RECIPE.ini; the options are those of varnel-cli\n"
    "                       station (--present, --ports, --retries, --reserve,\n"
    "                       --unit-name, --unit-values, --keep, --units, --journal,\n"
    "                       --timeout, --no-backup, --trace)\n"
    "                       and --fullscreen, for a panel PC (hold the top line\n"
    "                       for 3 seconds or press Ctrl+Shift+F to leave it)\n"
    "\n"
    "The window needs a display (X11 or Wayland); it prints its trace lines on\n"
    "standard output. For scripts use varnel-cli. See varnel(1).\n";

struct KnownOption {
    const char* longName;
    char shortName;
    // RunWindow here means that parsing goes on after the option; another action ends it.
    AppAction action;
    bool takesValue = false;
};

constexpr KnownOption kOptions[] = {
    {"help", 'h', AppAction::Help},
    {"version", 'V', AppAction::Version},
    {"journal", '\0', AppAction::RunWindow, true},
    {"describe", '\0', AppAction::RunWindow, true},
};

AppOptions Acting(AppAction action) {
    AppOptions options;
    options.action = action;
    return options;
}

AppOptions Failed(std::string why) {
    AppOptions options = Acting(AppAction::Error);
    options.error = std::move(why);
    return options;
}

// "--name" or "--name=value"; a unique beginning of a name stands for it.
// An option that takes a value finds it after "=" or in `next` (null at
// the end), which it then uses up.
AppOptions ReadLongOption(const std::string& arg, const std::string* next, bool& usedNext) {
    const size_t equals = arg.find('=');
    // For "--journal=a.db" the "=" is at 9, so 7 characters from index 2 give "journal". Without
    // "=" the count stays npos and the rest of the word is taken.
    const std::string name = arg.substr(2, equals == std::string::npos ? equals : equals - 2);
    const KnownOption* found = nullptr;
    for (const KnownOption& option : kOptions) {
        // A name matches when it begins a known one: "--ver" is version. The empty name of "--=x"
        // would begin all of them, so it is refused. A second match is an error even if one is
        // exact, so a new long name must not be the beginning of another.
        if (!name.empty() && std::string(option.longName).rfind(name, 0) == 0) {
            if (found != nullptr) return Failed("unknown option '--" + name + "'");
            found = &option;
        }
    }
    if (found == nullptr) return Failed("unknown option '--" + name + "'");
    if (found->takesValue) {
        AppOptions options;
        std::string& value =
            std::string(found->longName) == "describe" ? options.describe : options.journal;
        // Text after "=" goes before the next word. The next word is taken whatever it looks like:
        // "--journal --help" makes "--help" the journal.
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (next != nullptr) {
            value = *next;
            usedNext = true;
        }
        // Catches a missing next word, an empty one, and "--journal=" with nothing after it.
        if (value.empty()) {
            return Failed(std::string("option '--") + found->longName + "' requires an argument");
        }
        return options;
    }
    if (equals != std::string::npos) {
        return Failed(std::string("option '--") + found->longName + "' doesn't allow an argument");
    }
    return Acting(found->action);
}

}  // namespace

AppOptions ParseAppOptions(const std::vector<std::string>& args) {
    AppOptions parsed;
    for (size_t at = 0; at < args.size(); ++at) {
        const std::string& arg = args[at];
        if (arg == "--") break;
        // Tested before ReadLongOption, whose table does not hold it, so it has to be written in
        // full: "--stat" is an unknown option.
        if (arg == "--station" || arg.rfind("--station=", 0) == 0) {
            AppOptions station;
            station.action = AppAction::RunStation;
            // "--station" has 9 characters, so a longer word here has the "=" form;
            // "--station=R.ini" cut from index 10 leaves "R.ini" as the first station word.
            if (arg.size() > sizeof("--station") - 1) {
                station.stationArgs.push_back(arg.substr(sizeof("--station=") - 1));
            }
            // `arg` refers to an element of `args`, so the pointer difference is its index, and
            // one more is the first word after it. The words are copied unread, "--help" among
            // them.
            const auto after = args.begin() + (&arg - args.data()) + 1;
            station.stationArgs.insert(station.stationArgs.end(), after, args.end());
            return station;
        }
        if (arg.size() < 2 || arg[0] != '-') continue;
        if (arg[1] == '-') {
            bool usedNext = false;
            AppOptions one =
                ReadLongOption(arg, at + 1 < args.size() ? &args[at + 1] : nullptr, usedNext);
            // Help, version or an error stops here, so later words cannot change the outcome.
            if (one.action != AppAction::RunWindow) return one;
            // An empty text means the option was not the one read, as ReadLongOption refuses empty
            // values. Given twice, the last one stays.
            if (!one.journal.empty()) parsed.journal = one.journal;
            if (!one.describe.empty()) parsed.describe = one.describe;
            // Steps over the word used as the value, so that it is not read as an option itself.
            if (usedNext) ++at;
            continue;
        }
        // A group of short options: "-hV" is help.
        for (size_t i = 1; i < arg.size(); ++i) {
            const KnownOption* found = nullptr;
            for (const KnownOption& option : kOptions) {
                if (option.shortName != '\0' && option.shortName == arg[i]) found = &option;
            }
            if (found == nullptr) {
                // Unsigned, so that the shift below gives an index from 0 to 15 even where char is
                // signed. Byte 0xE9 has the halves 14 and 9 and is shown as "\xe9", which keeps
                // the error line printable.
                const auto byte = static_cast<unsigned char>(arg[i]);
                std::string shown(1, arg[i]);
                if (byte < 0x20 || byte >= 0x7F) {
                    const char digits[] = "0123456789abcdef";
                    shown = std::string("\\x") + digits[byte >> 4] + digits[byte & 0xF];
                }
                return Failed("unknown option '-" + shown + "'");
            }
            // The first letter settles it, as both short options end the parsing: in "-Vx" the x
            // is not looked at.
            return Acting(found->action);
        }
    }
    return parsed;
}

const char* AppUsageText() {
    return kUsage;
}
