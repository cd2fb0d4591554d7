/*
 * Saves the current values of the parameters to a text file and later lays them over a profile's
 * parameters. Only names and values are stored; flags and max-length stay with the profile, so a
 * value's size is checked again when it is read. Reading does not stop at a bad line: the line is
 * reported and skipped, and a parameter without a good line keeps the value it had.
 */
#include "devsim/state_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "editing/file_io.h"

namespace devsim {

namespace {

// The leading "#" lets ApplyStateText skip this line as a comment.
constexpr char kStateHeader[] =
    "# varnel-devsim state: the values of the last store, one \"name value-hex\" a line\n";

}  // namespace

bool WriteStateFile(const std::string& path, const DeviceParams& params, std::string& error) {
    std::string text = kStateHeader;
    for (const DeviceParam& param : params) {
        // The reader splits at blanks and wants exactly two fields, so the hex text must be one
        // unbroken, non-empty word.
        text += param.name + " " + ToHexText(param.value) + "\n";
    }
    std::filesystem::path target(path);
    std::error_code ec;
    // A bare file name has no parent, and ec then stays clear for the test below.
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) {
        error = "cannot create " + target.parent_path().string() + ": " + ec.message();
        return false;
    }
    // Written like the parameter file: all or nothing, even on a crash.
    std::string reason;
    if (!ReplaceFileAtomically(path, text, reason)) {
        error = "cannot replace " + path + ": " + reason;
        return false;
    }
    return true;
}

std::vector<std::string> ApplyStateText(const std::string& text, const std::string& source,
                                        DeviceParams& params) {
    std::vector<std::string> problems;
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    while (std::getline(lines, line)) {
        ++lineNumber;
        std::string where = source + ":" + std::to_string(lineNumber) + ": ";
        std::istringstream fields(line.substr(0, line.find('#')));
        std::string name, hex, extra;
        if (!(fields >> name)) continue;
        // Unlike in the profile, hex pairs may not be spaced out here: "AB 01 02" has a third
        // field and is refused.
        if (!(fields >> hex) || (fields >> extra)) {
            problems.push_back(where + "expected: name value-hex");
            continue;
        }
        std::string bytes;
        if (!FromHexText(hex, bytes)) {
            problems.push_back(where + "value must be hex digits in pairs or \"-\": " + hex);
            continue;
        }
        DeviceParam* param = nullptr;
        for (DeviceParam& candidate : params) {
            if (candidate.name == name) param = &candidate;
        }
        if (!param) {
            problems.push_back(where + "no parameter " + name + " in the profile");
        } else if (bytes.size() > static_cast<size_t>(param->maxLength)) {
            problems.push_back(where + name + " has " + std::to_string(bytes.size()) +
                               " bytes, more than its max-length " +
                               std::to_string(param->maxLength));
        } else {
            // Takes effect at once, so if a name appears twice the later good line wins.
            param->value = bytes;
        }
    }
    return problems;
}

std::vector<std::string> ApplyStateFile(const std::string& path, DeviceParams& params) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return {};  // nothing stored yet
    std::ifstream file(path, std::ios::binary);
    if (!file) return {path + ": cannot read: " + std::strerror(errno)};
    std::ostringstream text;
    text << file.rdbuf();
    return ApplyStateText(text.str(), path, params);
}

}  // namespace devsim
