// A CSV text as spreadsheets save it (RFC 4180, with what they add):
// - a UTF-8 byte-order mark at the start is dropped;
// - rows end with CR LF, LF or CR alone;
// - a cell in double quotes may hold the separator, line ends and quotes
//   (doubled: "say ""hi"""); blanks around the quotes are dropped;
// - the separator is ',' unless the first row that is not blank has ';'
//   outside quotes and no ',' (what a spreadsheet writes in a locale whose
//   decimal mark is the comma).
// Unquoted cells are given as they stand, blanks included. A row with no
// text at all is left out; the numbers of the others are those a
// spreadsheet shows (1 = the first row of the file, a quoted line end
// does not start a new one).
//
// Errors: a quote inside an unquoted cell, text after a closing quote, a
// quote never closed, a UTF-16 text; each names its row and column.
// Threads: a pure function.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct CsvRow {
    size_t number = 0;  // 1 = the first row of the file
    std::vector<std::string> cells;
};

struct CsvReadResult {
    std::vector<CsvRow> rows;
    char separator = ',';
    // Empty when the text was read; else why, with the row and column
    // (1-based) where it went wrong.
    std::string error;
    size_t errorRow = 0;
    size_t errorColumn = 0;
};

CsvReadResult ReadCsv(std::string_view text);
