// The command line of varnel-cli: which command, on which port, with what.
//
// Errors: ParseCommandLine never exits and never prints; a line it cannot
// use comes back with `error` set (the caller prints it with the usage text
// and ends with the usage status). Threads: pure, any thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

enum class CliCommand { None, Help, Ports, Read, Export, Import, Set };

inline constexpr double kDefaultTimeoutSeconds = 5.0;

struct CliOptions {
    CliCommand command = CliCommand::None;
    int comNumber = 0;  // read, export, import, set
    std::string file;   // export (optional), import
    bool fileGiven = false;
    // set: NAME=HEX pairs in the order given; the value may be empty.
    std::vector<std::pair<std::string, std::string>> assignments;
    double timeoutSeconds = kDefaultTimeoutSeconds;
    bool trace = false;
    std::string error;  // non-empty: wrong usage, and why
};

CliOptions ParseCommandLine(const std::vector<std::string>& args);

// The usage text printed by --help and after wrong usage.
const char* UsageText();
