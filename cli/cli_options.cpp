#include "cli/cli_options.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "serial/discovery/com_ports.h"

namespace {

// A reply wait longer than a day is a typing error, and keeps the deadline
// arithmetic far from overflow.
constexpr double kMaxTimeoutSeconds = 86400.0;
constexpr size_t kComPrefixLength = 3;

const char kUsage[] =
    "Usage: varnel-cli [--timeout SECONDS] [--trace] COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  ports                    list the available ports, one line each:\n"
    "                           COM<n> TAB device path\n"
    "  read COM<n>              read the device's parameters and print one line\n"
    "                           each: name TAB flags TAB max length TAB hex value\n"
    "  export COM<n> [FILE]     read, then write all values to the parameter file\n"
    "                           (default: param.ini beside the program); print its path\n"
    "  import COM<n> FILE       read, take FILE's values for the settable parameters,\n"
    "                           write and store them, read again and print the table\n"
    "  set COM<n> NAME=HEX...   read, set each NAME to the hex value, write and\n"
    "                           store them, read again and print the table\n"
    "\n"
    "Options:\n"
    "  --timeout SECONDS        how long to wait for each reply (default 5)\n"
    "  --trace                  print the serial trace lines on standard error\n"
    "  --help                   show this text\n"
    "\n"
    "Messages go to standard error. Exit status: 0 success, 1 wrong usage or a bad\n"
    "file or value (nothing written), 2 port not available, 3 no reply in time,\n"
    "4 the device refused or reported a failure.\n";

bool ParseComArgument(const std::string& text, int& number) {
    if (text.size() <= kComPrefixLength) return false;
    const char* prefix = "COM";
    for (size_t i = 0; i < kComPrefixLength; ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    long value = 0;
    for (size_t i = kComPrefixLength; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
        value = value * 10 + (text[i] - '0');
        if (value > kMaxComNumber) return false;
    }
    if (value < 1) return false;
    number = static_cast<int>(value);
    return true;
}

bool ParseSeconds(const std::string& text, double& seconds) {
    if (text.empty()) return false;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return false;
    if (!std::isfinite(value) || value <= 0.0 || value > kMaxTimeoutSeconds) return false;
    seconds = value;
    return true;
}

CliCommand CommandOfName(const std::string& name) {
    if (name == "ports") return CliCommand::Ports;
    if (name == "read") return CliCommand::Read;
    if (name == "export") return CliCommand::Export;
    if (name == "import") return CliCommand::Import;
    if (name == "set") return CliCommand::Set;
    return CliCommand::None;
}

CliOptions Fail(CliOptions options, std::string why) {
    options.error = std::move(why);
    return options;
}

// The words after the command name, checked against what the command takes.
CliOptions TakeArguments(CliOptions options, const std::vector<std::string>& words) {
    const std::string& name = words[0];
    size_t given = words.size() - 1;
    if (options.command == CliCommand::Ports) {
        if (given != 0) return Fail(options, "ports takes no arguments");
        return options;
    }
    if (given == 0) return Fail(options, name + " needs a port, such as COM3");
    if (!ParseComArgument(words[1], options.comNumber)) {
        return Fail(options, "'" + words[1] + "' is not a port: use COM1 to COM" +
                                 std::to_string(kMaxComNumber));
    }
    switch (options.command) {
        case CliCommand::Read:
            if (given != 1) return Fail(options, "read takes only a port");
            break;
        case CliCommand::Export:
            if (given > 2) return Fail(options, "export takes a port and at most one file");
            if (given == 2) {
                options.file = words[2];
                options.fileGiven = true;
            }
            break;
        case CliCommand::Import:
            if (given != 2) return Fail(options, "import takes a port and one file");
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

CliOptions ParseCommandLine(const std::vector<std::string>& args) {
    CliOptions options;
    std::vector<std::string> words;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        bool looksLikeOption = !optionsEnded && arg.size() > 1 && arg[0] == '-';
        if (!looksLikeOption) {
            words.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            options.command = CliCommand::Help;
            return options;
        } else if (arg == "--trace") {
            options.trace = true;
        } else if (arg == "--timeout" || arg.rfind("--timeout=", 0) == 0) {
            std::string value;
            if (arg == "--timeout") {
                if (i + 1 == args.size())
                    return Fail(options, "--timeout needs a number of seconds");
                value = args[++i];
            } else {
                value = arg.substr(sizeof("--timeout=") - 1);
            }
            if (!ParseSeconds(value, options.timeoutSeconds)) {
                return Fail(options,
                            "--timeout takes a number of seconds above 0 and up to 86400, not '" +
                                value + "'");
            }
        } else {
            return Fail(options, "unknown option '" + arg + "'");
        }
    }
    if (words.empty()) return Fail(options, "no command given");
    options.command = CommandOfName(words[0]);
    if (options.command == CliCommand::None) {
        return Fail(options, "unknown command '" + words[0] + "'");
    }
    return TakeArguments(std::move(options), words);
}
