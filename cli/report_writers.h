// The line's report (journal/journal_report.h) as text for a person, as CSV
// for a spreadsheet and as one JSON document for a program (and the HTML
// page, which embeds the JSON as it is).
//
// Text: aligned tables (stations with the line's total, units per hour
// with the quiet hours marked, failure reasons, unit-values pools, the last
// record of each station) and the quiet stations named; yields and shares
// as percentages with one decimal, "-" where there is none. Texts from the
// journal are made safe for a terminal.
//
// CSV (RFC 4180): four tables one after the other, separated by an empty
// line, each with its own header row and the table's name in its first
// column, so that a spreadsheet shows each as a block to filter or copy:
//   figures:     section (line, station, hour), host, hour, units, attempts,
//                passed, failed, retests, first_pass_yield, final_yield,
//                median_unit_ms, p95_unit_ms
//   last_record: host, started, port, unit, result, quiet (yes/no)
//   reason:      code, count, share
//   pool:        pool, used, left
// Yields and shares as fractions between 0 and 1 (as in JSON); "-" where
// there is none.
//
// JSON: generated, period, filter, total, stations, hours, reasons, pools;
// yields and shares between 0 and 1, not rounded; null where there is none.
//
// Threads: pure functions, any thread.
#pragma once

#include <string>

#include "journal/journal_report.h"

std::string ReportText(const JournalReport& report);
std::string ReportCsv(const JournalReport& report);
std::string ReportJson(const JournalReport& report);
