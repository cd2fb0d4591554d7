#include "session/unit_values.h"

#include <cctype>
#include <filesystem>

#include "editing/file_io.h"

namespace {

// Far more than any line's units; past it the file is not a unit list.
constexpr size_t kUnitValuesSizeLimit = 64 * 1024 * 1024;

std::string Trim(const std::string& text) {
    size_t start = text.find_first_not_of(" \t\r");
    if (start == std::string::npos) return std::string();
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(start, end - start + 1);
}

std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells;
    size_t start = 0;
    for (;;) {
        size_t comma = line.find(',', start);
        cells.push_back(
            Trim(line.substr(start, comma == std::string::npos ? comma : comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return cells;
}

bool IsHexValue(const std::string& text) {
    if (text.size() % 2 != 0) return false;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

}  // namespace

bool UnitValues::Load(const std::string& path, std::string& error) {
    std::string content;
    switch (ReadRegularFile(path, kUnitValuesSizeLimit, content)) {
        case FileReadResult::Read:
            break;
        case FileReadResult::Missing:
            error = path + ": no such file";
            return false;
        case FileReadResult::NotRegular:
            error = path + ": not a regular file";
            return false;
        case FileReadResult::TooLarge:
            error = path + ": too large";
            return false;
        case FileReadResult::Failed:
            error = path + ": cannot be read";
            return false;
    }
    std::error_code ignored;
    std::filesystem::path absolute = std::filesystem::weakly_canonical(path, ignored);
    source = absolute.empty() ? path : absolute.string();
    size_t lineNumber = 0;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        std::string line = content.substr(start, end == std::string::npos ? end : end - start);
        start = end == std::string::npos ? content.size() : end + 1;
        ++lineNumber;
        if (Trim(line).empty()) continue;
        std::vector<std::string> cells = Cells(line);
        if (names.empty()) {
            for (const std::string& name : cells) {
                if (name.empty()) {
                    error = path + ":" + std::to_string(lineNumber) + ": an empty parameter name";
                    return false;
                }
            }
            names = cells;
            headerLine = lineNumber;
            continue;
        }
        if (cells.size() != names.size()) {
            error = path + ":" + std::to_string(lineNumber) + ": " + std::to_string(cells.size()) +
                    " values for " + std::to_string(names.size()) + " names";
            return false;
        }
        for (const std::string& cell : cells) {
            if (!IsHexValue(cell)) {
                error =
                    path + ":" + std::to_string(lineNumber) + ": '" + cell + "' is not a hex value";
                return false;
            }
        }
        rows.push_back(cells);
        rowLines.push_back(lineNumber);
    }
    if (names.empty()) {
        error = path + ": no header of parameter names";
        return false;
    }
    return true;
}

std::vector<std::pair<std::string, std::string>> UnitValues::Row(size_t number) const {
    std::vector<std::pair<std::string, std::string>> pairs;
    if (number == 0 || number > rows.size()) return pairs;
    const std::vector<std::string>& row = rows[number - 1];
    for (size_t i = 0; i < names.size(); ++i) {
        if (!row[i].empty()) pairs.emplace_back(names[i], row[i]);
    }
    return pairs;
}
