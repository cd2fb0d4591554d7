// The CSV reader against the files spreadsheets save, and against the
// faults such a file can hold.
#include "editing/csv_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using CsvRows = std::vector<std::vector<std::string>>;

// Runs literal CSV texts through ReadCsv, once for texts that must parse and once for texts that
// must be refused. Each test walks a table whose entries hold the input beside the expected
// result, so a new case is one more entry. For good texts two helpers split the result into cells
// and row numbers, which are compared separately. For refused texts the error, its place and the
// absence of rows are checked.
struct CsvExportCase {
    const char* label;
    std::string text;
    char separator;
    CsvRows rows;
    std::vector<size_t> numbers;  // each row's number in the file
};

CsvRows CsvCellsOf(const CsvReadResult& result) {
    CsvRows rows;
    for (const CsvRow& row : result.rows) rows.push_back(row.cells);
    return rows;
}

// Kept apart from the cells so that a wrong number shows even where the cells are right: with rows
// 2, 4 and 5 blank or separators only, the expected numbers are 1, 3 and 6.
std::vector<size_t> CsvNumbersOf(const CsvReadResult& result) {
    std::vector<size_t> numbers;
    for (const CsvRow& row : result.rows) numbers.push_back(row.number);
    return numbers;
}

// Cells are compared as text, so 01 must keep its leading zero. Cases that differ only in line
// ends, quoting, separator or blank rows share this table.
const CsvRows kCsvTwoUnits = {{"devname", "note"}, {"534e2d31", "01"}, {"534e2d32", "02"}};

TEST(CsvReaderTest, ReadsWhatSpreadsheetsSave) {
    const CsvExportCase cases[] = {
        {"plain, LF", "devname,note\n534e2d31,01\n534e2d32,02\n", ',', kCsvTwoUnits, {1, 2, 3}},
        {"CSV UTF-8 with byte-order mark and CR LF",
         "\xEF\xBB\xBF"
         "devname,note\r\n534e2d31,01\r\n534e2d32,02\r\n",
         ',',
         kCsvTwoUnits,
         {1, 2, 3}},
        {"semicolons (a locale with the decimal comma)",
         "\xEF\xBB\xBF"
         "devname;note\r\n534e2d31;01\r\n534e2d32;02\r\n",
         ';',
         kCsvTwoUnits,
         {1, 2, 3}},
        {"every text cell quoted",
         "\"devname\",\"note\"\n\"534e2d31\",\"01\"\n\"534e2d32\",\"02\"\n",
         ',',
         kCsvTwoUnits,
         {1, 2, 3}},
        {"quoted with semicolons",
         "\"devname\";\"note\"\r\n\"534e2d31\";01\r\n534e2d32;\"02\"",
         ';',
         kCsvTwoUnits,
         {1, 2, 3}},
        {"no line end after the last row",
         "devname,note\r\n534e2d31,01\r\n534e2d32,02",
         ',',
         kCsvTwoUnits,
         {1, 2, 3}},
        {"CR alone (an old Mac export)",
         "devname,note\r534e2d31,01\r534e2d32,02\r",
         ',',
         kCsvTwoUnits,
         {1, 2, 3}},
        {"empty rows as separators only, and blank lines, are left out",
         "devname,note\r\n,\r\n534e2d31,01\r\n\r\n  \r\n534e2d32,02\r\n,\r\n,\r\n",
         ',',
         kCsvTwoUnits,
         {1, 3, 6}},
        {"an empty cell stays",
         "devname,note\n534e2d31,\n,02\n",
         ',',
         CsvRows{{"devname", "note"}, {"534e2d31", ""}, {"", "02"}},
         {1, 2, 3}},
        {"a quoted cell with the separator, a quote and a line end",
         "name,text\r\nx,\"a, \"\"b\"\"\r\nc\"\r\ny,\"\"\r\n",
         ',',
         CsvRows{{"name", "text"}, {"x", "a, \"b\"\r\nc"}, {"y", ""}},
         {1, 2, 3}},
        {"blanks around quotes are dropped, inside them kept",
         "a,b\n  \"x y\"  , \" z \"\n",
         ',',
         CsvRows{{"a", "b"}, {"x y", " z "}},
         {1, 2}},
        {"a comma in a quoted header cell does not make it comma-separated",
         "\"a,b\";c\n1;2\n",
         ';',
         CsvRows{{"a,b", "c"}, {"1", "2"}},
         {1, 2}},
        {"a header with both keeps the comma",
         "a;b,c\n1;2,3\n",
         ',',
         CsvRows{{"a;b", "c"}, {"1;2", "3"}},
         {1, 2}},
        {"nothing", "", ',', CsvRows{}, {}},
        {"a byte-order mark alone", "\xEF\xBB\xBF", ',', CsvRows{}, {}},
    };
    for (const CsvExportCase& one : cases) {
        CsvReadResult result = ReadCsv(one.text);
        EXPECT_EQ(result.error, "") << one.label;
        // Checked for empty input too, where no header decides it and a comma is expected.
        EXPECT_EQ(result.separator, one.separator) << one.label;
        EXPECT_EQ(CsvCellsOf(result), one.rows) << one.label;
        EXPECT_EQ(CsvNumbersOf(result), one.numbers) << one.label;
    }
}

TEST(CsvReaderTest, NamesTheRowAndColumnOfAFault) {
    struct CsvFaultCase {
        std::string text;
        std::string error;
        size_t row;
        // Counts cells from 1, not characters: in 3,4"5 the stray quote is the fourth character
        // but column 2.
        size_t column;
    };
    // An unclosed quote is reported where it opens, at row 2, column 2, not where the text ends.
    // The UTF-16 literal becomes a std::string that stops at its first zero byte, so ReadCsv has
    // only FF FE and the letter a to go by.
    const CsvFaultCase cases[] = {
        {"a,b\n1,\"2\n3,4\n", "a quote that is never closed", 2, 2},
        {"a,b\n1,\"2\"x\n", "text after the closing quote", 2, 2},
        {"a,b\n1,2\n3,4\"5\n", "a quote inside a cell that does not start with one", 3, 2},
        {"a;b\r\n\"x\r\ny\";1\r\n2;3\"\r\n", "a quote inside a cell that does not start with one",
         3, 2},  // the quoted line end does not start a row
        {"\xFF\xFE"
         "a\0,\0b\0",
         "UTF-16 text: save the file as CSV in UTF-8", 1, 1},
    };
    for (const CsvFaultCase& one : cases) {
        CsvReadResult result = ReadCsv(one.text);
        EXPECT_EQ(result.error, one.error) << one.text;
        EXPECT_EQ(result.errorRow, one.row) << one.text;
        EXPECT_EQ(result.errorColumn, one.column) << one.text;
        // Good rows before the fault are dropped as well: the first case has a sound header a,b
        // and still expects none.
        EXPECT_TRUE(result.rows.empty()) << one.text;
    }
}

}  // namespace
