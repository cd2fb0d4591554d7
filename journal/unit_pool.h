// A unit-values pool as the journal knows it: rows are told apart by what
// they hold, not by where they are in a file, so that a file edited,
// reordered or copied never hands out a row a unit already took. The pool
// is named by its parameters (a file of the same columns is the same
// pool), and each row by its parameters' values.
//
// Threads: plain data; any thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct UnitPool {
    std::string source;  // the file's path: rows a journal of schema 1 or 2 took by number
    std::string name;
    std::vector<std::string> rowKeys;  // each row's content, in the file's order (row 1 first)
};

// The pool of a file with these column names: the names sorted, comma-separated.
std::string UnitPoolName(std::vector<std::string> names);
// A row's content: its name=value pairs in the order of the names, each
// part length-prefixed so that no two rows give one text; hex values in
// lower case, an empty cell kept as empty.
std::string UnitRowKey(const std::vector<std::pair<std::string, std::string>>& pairs);
