// The report's statements (journal/report_sql.h) run through a store's own
// connection and read into a JournalReport, the same way for every store:
// a store hands over how it runs one statement and gets its rows as texts.
//
// Errors: false with the store's reason for the first statement that
// failed. Threads: the caller's; the store serialises its own calls.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "journal/journal_report.h"

// One cell of a row: its text, none for SQL's null.
using ReportCell = std::optional<std::string>;
using ReportRows = std::vector<std::vector<ReportCell>>;
// Runs `sql` with the text `arguments` bound to its placeholders 1, 2, ...
// and gives every row back; false with `error` set.
using ReportStatementRunner =
    std::function<bool(const std::string& sql, const std::vector<std::string>& arguments,
                       ReportRows& rows, std::string& error)>;

// Every figure of `query` into `report`, completed (CompleteJournalReport).
// `mark` is the store's placeholder mark ('?' or '$'), `arrival` its
// column of arrival.
bool RunReportQueries(const ReportQuery& query, char mark, const std::string& arrival,
                      const ReportStatementRunner& run, JournalReport& report, std::string& error);
