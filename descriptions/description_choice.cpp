/*
 * Finds the description for a device and cuts it down to what the device can hold.
 * ChooseDescription reads either the named file or the files of the directories in turn, tests the
 * latter with MatchesDevice and hands the one it takes to FitToDevice. Problems and dropped
 * parameters gather in one list of messages beside the result, so a choice can carry messages with
 * or without a description.
 */
#include "descriptions/description_choice.h"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>

#include "descriptions/description_reader.h"
#include "descriptions/typed_value.h"
#include "descriptions/value_kind.h"
#include "editing/program_path.h"
#include "os/user_directories.h"

namespace {

namespace fs = std::filesystem;

constexpr char kDescriptionExtension[] = ".json";
constexpr char kProgramConfigDirectory[] = "varnel";
// A directory with more files than this is read no further.
constexpr size_t kMaxFilesPerDirectory = 256;

// Both tests must hold when a pattern gives text and hex. A value not yet received, or one that is
// not hex text, fits no pattern.
bool PatternHolds(const ValuePattern& pattern, const ParamItem& item) {
    if (!item.valueReceived) return false;
    std::string bytes;
    if (!HexTextToBytes(item.value, bytes)) return false;
    if (!pattern.text.empty()) {
        // Without a zero byte, find gives npos and substr keeps the whole value.
        const std::string text = bytes.substr(0, bytes.find('\0'));
        if (fnmatch(pattern.text.c_str(), text.c_str(), 0) != 0) return false;
    }
    if (!pattern.hex.empty()) {
        if (fnmatch(pattern.hex.c_str(), BytesToHexText(bytes).c_str(), 0) != 0) return false;
    }
    return true;
}

std::string SizeText(int bytes) {
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

// Why `param` does not fit the device's entry; empty when it does.
std::string Misfit(const ParamDescription& param, const ParamItem* item) {
    if (!item) return "the device has no such parameter";
    const int size = param.shape.size;
    // A kind of fixed size must fill the entry exactly: a four-byte number fits neither a maximum
    // length of 2 nor one of 8. Other kinds need only stay within the maximum, and a size of 0
    // passes.
    if (HasFixedSize(param.shape.kind) && size != item->maxLength) {
        return TypeName(param.shape) + " takes " + SizeText(size) +
               ", the device's maximum length is " + SizeText(item->maxLength);
    }
    if (size > item->maxLength) {
        return "described with " + SizeText(size) + ", the device's maximum length is " +
               SizeText(item->maxLength);
    }
    return std::string();
}

void Append(std::vector<std::string>& to, const std::vector<std::string>& lines) {
    to.insert(to.end(), lines.begin(), lines.end());
}

}  // namespace

std::vector<std::string> DescriptionDirectories(const std::string& programDirectory) {
    std::vector<std::string> directories;
    const std::string configHome = ConfigHome();
    if (!configHome.empty()) {
        directories.push_back(configHome + "/" + kProgramConfigDirectory + "/" +
                              kDescriptionsDirectoryName);
    }
    const std::string data = InstalledDataDirectory(programDirectory);
    directories.push_back((data.empty() ? programDirectory : data) + "/" +
                          kDescriptionsDirectoryName);
    return directories;
}

std::vector<std::string> DescriptionFilesIn(const std::string& directory) {
    std::vector<std::string> files;
    std::error_code error;
    fs::directory_iterator entries(directory, error);
    if (error) return files;
    for (const fs::directory_entry& entry : entries) {
        // Only files already accepted count towards the limit, not every entry of the directory.
        if (files.size() >= kMaxFilesPerDirectory) break;
        const fs::path& path = entry.path();
        std::error_code typeError;
        if (path.extension() != kDescriptionExtension || !entry.is_regular_file(typeError)) {
            continue;
        }
        files.push_back(path.string());
    }
    // A directory lists its entries in no set order; sorting makes "the first file that matches"
    // the same on each run.
    std::sort(files.begin(), files.end());
    return files;
}

bool MatchesDevice(const DescriptionMatch& match, const ParamTable& table) {
    // Both loops below would pass an empty match, and such a file would then fit any device.
    if (match.empty()) return false;
    for (const std::string& name : match.parameters) {
        if (!FindParam(table, name)) return false;
    }
    for (const ValuePattern& pattern : match.values) {
        const ParamItem* item = FindParam(table, pattern.parameter);
        if (!item || !PatternHolds(pattern, *item)) return false;
    }
    return true;
}

std::vector<std::string> FitToDevice(Description& description, const ParamTable& table) {
    std::vector<std::string> notes;
    std::vector<ParamDescription> fitting;
    for (ParamDescription& param : description.parameters) {
        const std::string misfit = Misfit(param, FindParam(table, param.name));
        if (!misfit.empty()) {
            notes.push_back(description.path + ": parameter '" + param.name + "': " + misfit +
                            "; its description is not used");
            continue;
        }
        // The name and the misfit are used before this point, because the move empties the
        // parameter. The order of those that stay is kept.
        fitting.push_back(std::move(param));
    }
    description.parameters = std::move(fitting);
    return notes;
}

DescriptionChoice ChooseDescription(const DescriptionSources& sources, const ParamTable& table) {
    DescriptionChoice choice;
    // Needs a reading that holds a description. FitToDevice works on it in place, so it has to run
    // before the description is moved into the choice.
    const auto take = [&](DescriptionReading& reading) {
        Append(choice.messages, reading.problems);
        Append(choice.messages, FitToDevice(*reading.description, table));
        choice.description = std::move(reading.description);
    };
    // A named file is final: its `match` is not tested, and when it can't be read the directories
    // are not searched instead.
    if (!sources.describeFile.empty()) {
        DescriptionReading reading = ReadDescriptionFile(sources.describeFile);
        if (reading.description) {
            take(reading);
        } else {
            Append(choice.messages, reading.problems);
        }
        return choice;
    }
    for (const std::string& directory : sources.directories) {
        for (const std::string& file : DescriptionFilesIn(directory)) {
            DescriptionReading reading = ReadDescriptionFile(file);
            if (!reading.description) {
                // A broken file is told even when another one applies.
                Append(choice.messages, reading.problems);
                continue;
            }
            // Problems in the parameters of a file for another device are dropped here without a
            // message.
            if (!MatchesDevice(reading.description->match, table)) continue;
            take(reading);
            return choice;
        }
    }
    return choice;
}
