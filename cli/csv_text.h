// Comma-separated text as RFC 4180 writes it, so that a spreadsheet opens
// it: a field holding a comma, a quote, a CR or an LF is quoted, its
// quotes doubled; lines end with CR LF.
//
// Threads: pure functions, any thread.
#pragma once

#include <string>
#include <vector>

// `text` as one field.
std::string CsvField(const std::string& text);

// The fields as one line, CR LF included.
std::string CsvLine(const std::vector<std::string>& fields);
