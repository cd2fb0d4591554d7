// The check of written values: each value the device confirmed against the
// table read back after the store. The window's sequencer and the session
// both judge a write by it, and each tells the user in its own words.
//
// A write is kept when the read brought that parameter's value and it is the
// value written, letter case aside (the device answers in lower case). A
// parameter the read left out was not shown to be kept.
//
// Errors: none. Threads: the table's (user-interface thread).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "params/param_table.h"

// Name and value, hex text, of each write, in the order written.
using WrittenValues = std::vector<std::pair<std::string, std::string>>;

struct ReadBackMismatch {
    std::string name;
    std::string written;   // hex text, lower case
    std::string readBack;  // hex text, lower case; empty: the read brought no value
};

// The writes not kept, in the order of `written`; empty when all were.
std::vector<ReadBackMismatch> CheckReadBack(const ParamTable& readBack,
                                            const WrittenValues& written);
