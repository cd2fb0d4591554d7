// Which description applies to a device: the file named on the command line
// (--describe FILE), else the first file of the description directories
// whose `match` fits the device; and which of its parameters fit the
// device (a parameter the device lacks, or whose size disagrees with the
// device's maximum length, is told once and left out).
//
// Errors: as lines in DescriptionChoice::messages, each naming the file.
// Threads: any; reads files and the environment.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "descriptions/description.h"
#include "params/param_table.h"

// The name of the directory of descriptions, under the user's configuration
// directory and under the installed data.
inline constexpr char kDescriptionsDirectoryName[] = "descriptions";

// Where descriptions are looked for, in order, for a program in
// `programDirectory`: ${XDG_CONFIG_HOME:-~/.config}/varnel/descriptions;
// then the installed data's descriptions directory, or, for a program that
// is not installed (a build tree), the descriptions directory beside it.
std::vector<std::string> DescriptionDirectories(const std::string& programDirectory);

// The description files of `directory`, "*.json" regular files in name
// order; none when it is missing or unreadable.
std::vector<std::string> DescriptionFilesIn(const std::string& directory);

// Whether the device whose table this is fits `match`: every named
// parameter is there and every pattern holds for a value it sent.
bool MatchesDevice(const DescriptionMatch& match, const ParamTable& table);

// Leaves in `description` the parameters that fit the device and returns
// one line for each that does not.
std::vector<std::string> FitToDevice(Description& description, const ParamTable& table);

struct DescriptionSources {
    std::string describeFile;              // --describe FILE; empty: look in the directories
    std::vector<std::string> directories;  // in order
};

struct DescriptionChoice {
    // Fitted to the device; nothing when no description applies.
    std::optional<Description> description;
    // Problems of the files read and what did not fit, one line each.
    std::vector<std::string> messages;
};

DescriptionChoice ChooseDescription(const DescriptionSources& sources, const ParamTable& table);
