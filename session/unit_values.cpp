/*
 * Turns a CSV text into a table of names and hex cells that is handed out row by row. Load reads
 * the file, trims and checks the cells and stops at the first problem; it appends to the members,
 * so it expects a fresh object, and after a failure part of the table may be filled. Row depends
 * on the equal row width that Load establishes, and Pool builds its keys from what Row returns, so
 * empty cells do not reach a key.
 */
#include "session/unit_values.h"

#include <cctype>
#include <filesystem>
#include <utility>

#include "editing/csv_reader.h"
#include "editing/file_io.h"

namespace {

// Far more than any line's units; past it the file is not a unit list.
constexpr size_t kUnitValuesSizeLimit = 64 * 1024 * 1024;

std::string Trim(const std::string& text) {
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return std::string();
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(start, end - start + 1);
}

std::string Where(const std::string& path, size_t row) {
    return path + ": row " + std::to_string(row);
}

std::string Where(const std::string& path, size_t row, size_t column) {
    return Where(path, row) + ", column " + std::to_string(column);
}

// An empty text passes, as its size is even and the loop finds nothing to refuse; this is what
// lets Load accept empty cells. "0A1" fails on its odd length, "0G" on its second digit.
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
    // The overload with an error code reports a failure as an empty path instead of throwing; the
    // path as given then serves as the source.
    std::filesystem::path absolute = std::filesystem::weakly_canonical(path, ignored);
    source = absolute.empty() ? path : absolute.string();
    CsvReadResult csv = ReadCsv(content);
    if (!csv.error.empty()) {
        error = Where(path, csv.errorRow, csv.errorColumn) + ": " + csv.error;
        return false;
    }
    if (csv.rows.empty()) {
        error = path + ": no header of parameter names";
        return false;
    }
    const CsvRow& header = csv.rows.front();
    headerLine = header.number;
    for (const std::string& cell : header.cells) names.push_back(Trim(cell));
    // A spreadsheet may save empty columns after the last name.
    while (!names.empty() && names.back().empty()) names.pop_back();
    // Trailing empty names are gone by now, so one found here is a gap: "A,,B" is refused at
    // column 2.
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty()) {
            error = Where(path, header.number, i + 1) + ": an empty parameter name";
            return false;
        }
    }
    for (size_t r = 1; r < csv.rows.size(); ++r) {
        const CsvRow& row = csv.rows[r];
        std::vector<std::string> cells;
        for (const std::string& cell : row.cells) cells.push_back(Trim(cell));
        // A row must reach the last name even where it gives no value: for three names "0A,," has
        // three cells and passes, "0A" has one and does not.
        if (cells.size() < names.size()) {
            error = Where(path, row.number) + ": " + std::to_string(cells.size()) + " values for " +
                    std::to_string(names.size()) + " names";
            return false;
        }
        // Surplus cells may only be blank, so a value that slipped past the last name is reported
        // and not dropped.
        for (size_t c = names.size(); c < cells.size(); ++c) {
            if (!cells[c].empty()) {
                error = Where(path, row.number, c + 1) + ": '" + cells[c] +
                        "' is in no named column (" + std::to_string(names.size()) + " names)";
                return false;
            }
        }
        // Cuts blank cells only, and leaves the row exactly as wide as `names`, which the loop
        // below and Row index alongside it.
        cells.resize(names.size());
        for (size_t c = 0; c < cells.size(); ++c) {
            if (!IsHexValue(cells[c])) {
                error = Where(path, row.number, c + 1) + " (" + names[c] + "): '" + cells[c] +
                        "' is not a hex value";
                return false;
            }
        }
        // Both lists grow together, so rowLines[i] is the place of rows[i] even where the file's
        // row numbers jump.
        rows.push_back(std::move(cells));
        rowLines.push_back(row.number);
    }
    return true;
}

std::vector<std::pair<std::string, std::string>> UnitValues::Row(size_t number) const {
    std::vector<std::pair<std::string, std::string>> pairs;
    // Numbers count from 1, so 0 and those past the end give an empty list, the same answer as a
    // row with only empty cells.
    if (number == 0 || number > rows.size()) return pairs;
    const std::vector<std::string>& row = rows[number - 1];
    for (size_t i = 0; i < names.size(); ++i) {
        if (!row[i].empty()) pairs.emplace_back(names[i], row[i]);
    }
    return pairs;
}

UnitPool UnitValues::Pool() const {
    UnitPool pool;
    pool.source = source;
    pool.name = UnitPoolName(names);
    for (size_t number = 1; number <= rows.size(); ++number) {
        pool.rowKeys.push_back(UnitRowKey(Row(number)));
    }
    return pool;
}
