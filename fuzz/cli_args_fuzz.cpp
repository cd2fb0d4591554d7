// varnel-cli's command line: arbitrary words, with the option and command
// names and COM port names mixed in so that whole command lines occur.
//
// Checked for every input:
//   - parsing is a pure function: the same words give the same result twice
//     in a row, and the words are left as they were;
//   - a line taken without error names a command; a port command names a
//     port 1..199 that one of the words spells as COM<n> (any letter case);
//   - the reply time-out is above 0 and at most a day; set has at least one
//     NAME=HEX pair, each with a non-empty name; import has its file.
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "fuzz/fuzz_check.h"

namespace {

const char* const kWords[] = {
    "ports",      "read",        "export", "import", "set",       "--timeout", "--timeout=",
    "--trace",    "--help",      "-h",     "--",     "-",         "COM",       "com",
    "COM1",       "COM199",      "COM200", "COM0",   "com7",      "Com42",     "COM007",
    "5",          "0.5",         "86400",  "86401",  "1e-9",      "nan",       "inf",
    "-1",         "a=01",        "=01",    "name=",  "param.ini", "",          "diff",
    "--json",     "--no-backup", "-t",     "-V",     "--version", "COM3,COM4", "COM3,",
    "/dev/ttyS0",
};

bool Same(const CliOptions& a, const CliOptions& b) {
    return a.command == b.command && a.comNumber == b.comNumber && a.file == b.file &&
           a.fileGiven == b.fileGiven && a.assignments == b.assignments &&
           a.timeoutSeconds == b.timeoutSeconds && a.trace == b.trace && a.error == b.error;
}

bool SpellsComPort(const std::string& word, int number) {
    if (word.size() < 4) return false;
    for (size_t i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(word[i])) != "COM"[i]) return false;
    }
    long value = 0;
    for (size_t i = 3; i < word.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(word[i]))) return false;
        value = value * 10 + (word[i] - '0');
        if (value > 1000) return false;
    }
    return value == number;
}

// A word names the port as COM<n>, or as a device path that maps to it,
// alone or in a comma-separated list.
bool SpellsPort(const std::string& word, int number) {
    size_t start = 0;
    while (start <= word.size()) {
        size_t comma = word.find(',', start);
        if (comma == std::string::npos) comma = word.size();
        const std::string piece = word.substr(start, comma - start);
        std::string why;
        if (SpellsComPort(piece, number)) return true;
        if (!piece.empty() && piece[0] == '/' && ComNumberOfPortArgument(piece, why) == number) {
            return true;
        }
        start = comma + 1;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    std::vector<std::string> words;
    while (input.remaining_bytes() > 0 && words.size() < 64) {
        if (input.ConsumeBool()) {
            std::string word = input.PickValueInArray(kWords);
            if (input.ConsumeBool()) word += input.ConsumeRandomLengthString(8);
            words.push_back(word);
        } else {
            words.push_back(input.ConsumeRandomLengthString(24));
        }
    }
    // A command line's words are C strings: nothing after a zero byte
    // reaches the program.
    for (std::string& word : words) word.resize(std::char_traits<char>::length(word.c_str()));
    const std::vector<std::string> given = words;

    const CliOptions first = ParseCommandLine(words);
    FUZZ_CHECK(words == given, "the words were changed");
    const CliOptions second = ParseCommandLine(words);
    FUZZ_CHECK(Same(first, second),
               "the same words parsed twice differ: " + first.error + " / " + second.error);

    if (!first.error.empty()) return 0;
    FUZZ_CHECK(first.command != CliCommand::None, "no command and no error");
    FUZZ_CHECK(first.timeoutSeconds > 0.0 && first.timeoutSeconds <= 86400.0,
               std::to_string(first.timeoutSeconds));
    switch (first.command) {
        case CliCommand::Read:
        case CliCommand::Describe:
        case CliCommand::Export:
        case CliCommand::Import:
        case CliCommand::Set:
        case CliCommand::Diff: {
            FUZZ_CHECK(first.comNumber >= 1 && first.comNumber <= 199,
                       std::to_string(first.comNumber));
            bool spelled = false;
            for (const std::string& word : words)
                spelled = spelled || SpellsPort(word, first.comNumber);
            FUZZ_CHECK(spelled, "COM" + std::to_string(first.comNumber) + " taken from nowhere");
            for (int number : first.comNumbers) {
                bool listed = false;
                for (const std::string& word : words) listed = listed || SpellsPort(word, number);
                FUZZ_CHECK(number >= 1 && number <= 199 && listed,
                           "COM" + std::to_string(number) + " in the list from nowhere");
            }
            break;
        }
        default:
            break;
    }
    if (first.command == CliCommand::Import) FUZZ_CHECK(first.fileGiven, "import without a file");
    if (first.command == CliCommand::Set) {
        FUZZ_CHECK(!first.assignments.empty(), "set without NAME=HEX");
        for (const auto& [name, value] : first.assignments) {
            FUZZ_CHECK(!name.empty(), "a pair without a name");
            (void)value;
        }
    }
    return 0;
}
