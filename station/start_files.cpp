/*
 * Checks a station's recipe and unit values and reports the first problem found as one line of
 * text. CheckRecipeFile judges the form of the recipe; CheckRecipeValues walks the file again and
 * holds its values against a description, passing over what the first check is there to refuse, so
 * it has to run second. The two unit-value checks work on a table already loaded and use the path
 * only for their messages. Names are compared through ProfileKeyForm throughout, while messages
 * show them as written.
 */
#include "station/start_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "descriptions/typed_value.h"
#include "editing/file_io.h"
#include "editing/ini_file.h"
#include "editing/param_file.h"

namespace {

// The maps below are keyed by the folded name, so the original spelling is kept here for
// RepeatReason to tell an exact repeat from a difference in letter case.
struct FirstSeen {
    size_t place = 0;  // its line, or its column
    std::string name;  // as written there
};

std::string At(const std::string& path, size_t line) {
    return path + ":" + std::to_string(line) + ": ";
}

std::string Quoted(std::string_view name) {
    return "'" + std::string(name) + "'";
}

// The same name again, or one that is the same only without regard to
// letter case; `what` names the kind ("key", "column"), `place` where the
// first one is ("line", "column").
std::string RepeatReason(const char* what, std::string_view name, const FirstSeen& first,
                         const char* place) {
    const std::string where = std::string(place) + " " + std::to_string(first.place);
    if (first.name == name)
        return std::string(what) + " " + Quoted(name) + " again (" + where + ")";
    return std::string(what) + " " + Quoted(name) + " is " + Quoted(first.name) + " of " + where +
           " in other letter case";
}

std::string WholeFileReason(const std::string& path, FileReadResult result) {
    switch (result) {
        case FileReadResult::Read:
            break;
        case FileReadResult::Missing:
            return std::strerror(ENOENT);
        case FileReadResult::NotRegular: {
            struct stat info {};
            // The file is looked up again only to say what it is; it may have gone since the read,
            // hence the plain wording as a fallback.
            if (stat(path.c_str(), &info) == 0) return NotRegularFileReason(info.st_mode);
            return "not a regular file";
        }
        case FileReadResult::TooLarge:
            return "larger than " + std::to_string(kParamFileSizeLimit / (1024 * 1024)) +
                   " MB: not a parameter file";
        case FileReadResult::Failed:
            // Relies on errno as the read left it, so nothing that may change errno should be put
            // between the read and this call.
            return std::strerror(errno);
    }
    return std::string();
}

// The description of the parameter a file names, letter case aside as
// import takes the names.
const ParamDescription* DescribedAs(const Description& description, std::string_view name) {
    // The exact spelling goes first, so that where two described names differ only in letter case
    // the one meant is found; otherwise the first match in the description's order is taken. The
    // result points into `description` and must not outlive it.
    if (const ParamDescription* param = description.Find(std::string(name))) return param;
    const std::string key = ProfileKeyForm(name);
    for (const ParamDescription& param : description.parameters) {
        if (ProfileKeyForm(param.name) == key) return &param;
    }
    return nullptr;
}

}  // namespace

// The outcome of the read is not looked at: a file that yields no lines passes here, which is why
// CheckRecipeFile must have accepted it before.
bool CheckRecipeValues(const std::string& path, const Description& description,
                       TextLanguage language, std::string& error) {
    const std::string paramSection = ProfileKeyForm(kParamSection);
    bool inSection = false;
    std::string problem;
    ForEachProfileLine(path, kParamFileSizeLimit, [&](const ProfileLine& line) {
        // The callback has no way to end the walk, so the lines after the first problem are passed
        // over to keep that problem from being replaced.
        if (!problem.empty()) return;
        if (line.header) {
            inSection = ProfileKeyForm(line.name) == paramSection;
            return;
        }
        if (!inSection || line.name.empty()) return;
        const ParamDescription* param = DescribedAs(description, line.name);
        std::string hex;
        // Skipped are names the description does not know, values CheckRecipeFile has to judge,
        // and empty values, which hold nothing to check.
        if (param == nullptr || !ParamFileValue(std::string(line.value), hex) || hex.empty()) {
            return;
        }
        if (std::string why = HexValueProblem(*param, hex, 0, language); !why.empty()) {
            problem = At(path, line.number) + why;
        }
    });
    error = problem;
    return problem.empty();
}

bool CheckUnitValuesAgainst(const UnitValues& values, const std::string& path,
                            const Description& description, TextLanguage language,
                            std::string& error) {
    // Goes row by row, so the problem reported is the one in the earliest row; the second bound
    // keeps a row wider than the header from reading past the names.
    for (size_t row = 0; row < values.rows.size(); ++row) {
        for (size_t column = 0; column < values.rows[row].size() && column < values.names.size();
             ++column) {
            const std::string& cell = values.rows[row][column];
            const ParamDescription* param = DescribedAs(description, values.names[column]);
            if (param == nullptr || cell.empty()) continue;
            if (std::string why = HexValueProblem(*param, cell, 0, language); !why.empty()) {
                error = At(path, row < values.rowLines.size() ? values.rowLines[row] : 0) + why;
                return false;
            }
        }
    }
    return true;
}

bool CheckRecipeFile(const std::string& path, std::string& error) {
    const std::string paramSection = ProfileKeyForm(kParamSection);
    std::unordered_map<std::string, FirstSeen> keys;  // by ProfileKeyForm
    size_t sectionLine = 0;
    bool inSection = false;
    std::string problem;
    const FileReadResult read =
        ForEachProfileLine(path, kParamFileSizeLimit, [&](const ProfileLine& line) {
            if (!problem.empty()) return;
            if (line.header) {
                inSection = ProfileKeyForm(line.name) == paramSection;
                if (!inSection) return;
                // Zero stands for no section seen yet, which relies on lines being counted from 1.
                if (sectionLine != 0) {
                    problem = At(path, line.number) + "a second [" + std::string(line.name) +
                              "] section (the first is on line " + std::to_string(sectionLine) +
                              ")";
                }
                sectionLine = line.number;
                return;
            }
            if (!inSection || line.name.empty()) return;
            auto [first, added] =
                keys.try_emplace(ProfileKeyForm(line.name), FirstSeen{line.number, ""});
            if (!added) {
                problem =
                    At(path, line.number) + RepeatReason("key", line.name, first->second, "line");
                return;
            }
            // Filled in only for a new key: on a repeat try_emplace leaves the first entry as it
            // was, and RepeatReason needs that one's line and spelling.
            first->second.name = std::string(line.name);
            std::string hex;
            // On a refusal the digits left in `hex` tell the two causes apart: more than
            // kMaxParamHexDigits means too long, otherwise the text is malformed. Two digits make
            // a byte, hence the halved limit in the message.
            if (!ParamFileValue(std::string(line.value), hex)) {
                problem =
                    At(path, line.number) + "the value of " + Quoted(line.name) +
                    (hex.size() > kMaxParamHexDigits
                         ? " is longer than " + std::to_string(kMaxParamHexDigits / 2) + " bytes"
                         : " is not whole bytes of hex digits");
            }
        });
    // Tested before `problem`, so a failed read is reported even if a line had already been found
    // wrong.
    if (read != FileReadResult::Read) {
        error = path + ": " + WholeFileReason(path, read);
        return false;
    }
    if (!problem.empty()) {
        error = problem;
        return false;
    }
    if (sectionLine == 0) {
        error = path + ": no [" + std::string(kParamSection) + "] section";
        return false;
    }
    return true;
}

bool CheckUnitValueRepeats(const UnitValues& values, const std::string& path, std::string& error) {
    std::unordered_map<std::string, FirstSeen> columns;  // by ProfileKeyForm
    for (size_t i = 0; i < values.names.size(); ++i) {
        const std::string& name = values.names[i];
        auto [first, added] = columns.try_emplace(ProfileKeyForm(name), FirstSeen{i + 1, name});
        if (!added) {
            error =
                At(path, values.headerLine) + RepeatReason("column", name, first->second, "column");
            return false;
        }
    }
    // Hex in either letter case is the same value.
    std::unordered_map<std::string, size_t> rows;  // the row's cells -> its line
    for (size_t i = 0; i < values.rows.size(); ++i) {
        std::string key;
        // The comma after each cell keeps the columns apart: "0A" then empty gives two commas at
        // the end, empty then "0A" one at each side of the value. Without it both rows would look
        // the same.
        for (const std::string& cell : values.rows[i]) key += ProfileKeyForm(cell) + ",";
        const size_t line = i < values.rowLines.size() ? values.rowLines[i] : 0;
        // A repeat leaves the stored line alone, so the message names the first row with these
        // values.
        auto [first, added] = rows.try_emplace(key, line);
        if (!added) {
            error = At(path, line) + "the same values as line " + std::to_string(first->second) +
                    ": two units would get one unit's values";
            return false;
        }
    }
    return true;
}
