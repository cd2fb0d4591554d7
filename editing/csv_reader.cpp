/*
 * Parses a whole CSV text in one forward pass. The separator is settled first from the first row
 * with text, then cells are read one by one, gathered into a row and handed to the result at each
 * line end. One position in the text is shared by all the steps, and the first error ends the pass
 * and discards the rows gathered so far.
 */
#include "editing/csv_reader.h"

#include <utility>

namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

bool StartsAsUtf16(std::string_view text) {
    if (text.size() < 2) return false;
    // Plain char may be signed, and then 0xFF would never compare equal without the cast.
    const auto first = static_cast<unsigned char>(text[0]);
    const auto second = static_cast<unsigned char>(text[1]);
    return (first == 0xFF && second == 0xFE) || (first == 0xFE && second == 0xFF);
}

// ';' when the first row with text has it outside quotes and no ','.
char SeparatorOfFirstRow(std::string_view text) {
    bool quoted = false;
    bool textSeen = false;
    bool comma = false;
    bool semicolon = false;
    for (char c : text) {
        if (quoted) {
            // A doubled quote closes and opens again: the same as going on.
            if (c == '"') quoted = false;
            continue;
        }
        if (c == '"') {
            quoted = true;
            textSeen = true;
        } else if (IsLineEnd(c)) {
            // Blank lines ahead of the first text are passed over, so they do not settle the
            // separator.
            if (textSeen) break;
        } else if (c == ',') {
            comma = true;
            textSeen = true;
        } else if (c == ';') {
            semicolon = true;
            textSeen = true;
        } else if (!IsBlank(c)) {
            textSeen = true;
        }
    }
    // "a;b" gives ';', but "a;b,c" gives ',' and its first cell is "a;b".
    return semicolon && !comma ? ';' : ',';
}

// A row of separators alone, such as ",,", counts as empty too, since its cells hold nothing.
bool IsEmptyRow(const std::vector<std::string>& cells) {
    for (const std::string& cell : cells) {
        for (char c : cell) {
            if (!IsBlank(c)) return false;
        }
    }
    return true;
}

// Serves one Read only: the result is moved out and the position stays where the pass ended.
class CsvParser {
  public:
    explicit CsvParser(std::string_view text) : text(text) {}

    CsvReadResult Read() {
        if (StartsAsUtf16(text)) {
            Fail(1, 1, "UTF-16 text: save the file as CSV in UTF-8");
            return std::move(result);
        }
        if (text.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark) {
            // Left in place, the mark would come before an opening quote and make it a quote
            // inside an unquoted cell.
            text.remove_prefix(kUtf8ByteOrderMark.size());
        }
        result.separator = SeparatorOfFirstRow(text);
        while (ReadCell()) {
        }
        return std::move(result);
    }

  private:
    // Reads one cell and what ends it; false at the end of the text or on
    // an error.
    bool ReadCell() {
        const size_t column = cells.size() + 1;
        std::string cell;
        // Looks past blanks without moving the position, so that an unquoted cell keeps its
        // leading blanks.
        size_t look = at;
        while (look < text.size() && IsBlank(text[look])) ++look;
        if (look < text.size() && text[look] == '"') {
            at = look + 1;
            if (!ReadQuoted(cell, column)) return false;
        } else {
            while (at < text.size() && text[at] != result.separator && !IsLineEnd(text[at])) {
                if (text[at] == '"') {
                    return Fail(row, column, "a quote inside a cell that does not start with one");
                }
                cell += text[at++];
            }
        }
        cells.push_back(std::move(cell));
        // Reached also after a final separator: "a," gives two cells, the second empty.
        if (at >= text.size()) {
            EndRow();
            return false;
        }
        if (text[at] == result.separator) {
            ++at;
            return true;
        }
        // A line end: CR LF, LF or CR.
        at += text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
        EndRow();
        ++row;
        // A line end that closes the text starts no further row.
        return at < text.size();
    }

    // After the opening quote, up to the separator or line end that follows
    // the closing one.
    bool ReadQuoted(std::string& cell, size_t column) {
        for (;;) {
            if (at >= text.size()) return Fail(row, column, "a quote that is never closed");
            const char c = text[at++];
            if (c != '"') {
                cell += c;
                continue;
            }
            // In "a""b" the second quote is followed by another, so one quote is added and the
            // cell goes on to a"b.
            if (at < text.size() && text[at] == '"') {
                cell += '"';
                ++at;
                continue;
            }
            break;
        }
        while (at < text.size() && IsBlank(text[at])) ++at;
        if (at < text.size() && text[at] != result.separator && !IsLineEnd(text[at])) {
            return Fail(row, column, "text after the closing quote");
        }
        return true;
    }

    void EndRow() {
        if (!IsEmptyRow(cells)) result.rows.push_back(CsvRow{row, std::move(cells)});
        // Needed in both cases: a skipped row still holds its cells, and a moved-from vector has
        // no promised content.
        cells.clear();
    }

    // Returns false so that a caller can report and stop in one statement.
    bool Fail(size_t failedRow, size_t failedColumn, const std::string& why) {
        result.rows.clear();
        result.error = why;
        result.errorRow = failedRow;
        result.errorColumn = failedColumn;
        return false;
    }

    std::string_view text;
    size_t at = 0;
    // Counts skipped rows as well, but not line ends inside quotes.
    size_t row = 1;
    std::vector<std::string> cells;
    CsvReadResult result;
};

}  // namespace

CsvReadResult ReadCsv(std::string_view text) {
    return CsvParser(text).Read();
}
