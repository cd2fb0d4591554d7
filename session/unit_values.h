// A station's unit-values file: a CSV header of parameter names, then one
// row of hex values (as in the parameter file) per unit, as a spreadsheet
// saves it (editing/csv_reader.h: byte-order mark, quoted cells, CR LF,
// ';' when the header is separated so). Empty rows, empty columns after
// the last name and blanks around a value are ignored; an empty cell
// leaves that parameter to the recipe.
//
// Errors: Load returns false with a reason naming the file, the row and,
// where one is wrong, the column (as a spreadsheet numbers them).
// Threads: plain data once loaded.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "journal/unit_pool.h"

struct UnitValues {
    std::string source;  // the file's absolute path: the key of its rows in the journal
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> rows;
    // Where they are in the file (from 1), for messages about them.
    size_t headerLine = 0;
    std::vector<size_t> rowLines;

    bool Load(const std::string& path, std::string& error);
    // Row `number` (1 = the first after the header) as NAME=HEX pairs.
    std::vector<std::pair<std::string, std::string>> Row(size_t number) const;
    // The rows as the journal's pool: named by the columns, each row by its
    // content, in the file's order.
    UnitPool Pool() const;
};
