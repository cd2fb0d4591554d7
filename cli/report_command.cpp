/*
 * Makes a report from the journal and writes it to the results stream or to a file. RunReport
 * checks the format, loads the unit-values pools, opens the journal and has the store fill a
 * JournalReport; only then does it turn that into text, CSV, JSON or HTML. A failure up to that
 * point ends the command before any report text is written, with an exit status that tells bad
 * input from a journal that could not be read.
 */
#include "cli/report_command.h"

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "cli/html_report.h"
#include "cli/journal_command.h"
#include "cli/report_writers.h"
#include "editing/file_io.h"
#include "journal/journal_report.h"
#include "journal/journal_run.h"
#include "session/terminal_text.h"
#include "session/unit_values.h"

namespace {

constexpr char kReportPrefix[] = "varnel-cli: report: ";

void Say(const std::string& line) {
    std::fprintf(stderr, "%s%s\n", kReportPrefix, TerminalText(line).c_str());
}

// The pools of the files given, each file read as the station reads it.
bool LoadPools(const std::vector<std::string>& files, std::vector<UnitPool>& pools) {
    std::set<std::string> names;
    for (const std::string& file : files) {
        UnitValues values;
        std::string error;
        if (!values.Load(file, error)) {
            Say(error);
            return false;
        }
        UnitPool pool = values.Pool();
        // The second member of insert's result is false when the name is already in the set, so
        // two files that hold the same pool are refused even if their paths differ.
        if (!names.insert(pool.name).second) {
            Say(file + ": another file given holds the same pool (" + pool.name + ")");
            return false;
        }
        pools.push_back(std::move(pool));
    }
    return true;
}

}  // namespace

ExitStatus RunReport(const CliOptions& options, std::FILE* results) {
    const std::string format = options.format.empty() ? "text" : options.format;
    if (format != "text" && format != "csv" && format != "json" && format != "html") {
        Say("--format takes text, csv, json or html, not '" + format + "'");
        return ExitStatus::BadInput;
    }
    ReportQuery query;
    query.filter.since = options.since;
    query.filter.until = options.until;
    query.filter.host = options.hostFilter;
    query.filter.port = options.portFilter;
    if (!LoadPools(options.unitValueFiles, query.pools)) return ExitStatus::BadInput;

    std::unique_ptr<IJournalStore> store = OpenCommandJournal(options);
    if (!store) return ExitStatus::BadInput;
    const auto now = std::chrono::system_clock::now();
    // One clock reading serves both the query and the report's generated time, so the two cannot
    // drift apart. The 19 characters kept for the latter are the length of YYYY-MM-DDTHH:MM:SS.
    query.now = UtcTimeText(now);
    JournalReport report;
    std::string error;
    if (!store->Report(query, report, error)) {
        Say(error);
        return ExitStatus::JournalFailed;
    }
    // To the second: the moment the report was asked for.
    report.generated = query.now.substr(0, 19) + "Z";

    std::string text;
    if (format == "html") {
        // The page carries the JSON document and draws it in the browser.
        std::optional<std::string> page = HtmlReport(ReportJson(report), D3ScriptPath());
        if (!page) return ExitStatus::BadInput;
        text = std::move(*page);
    } else {
        // The format was checked at the start, so what is neither csv nor json here is text.
        text = format == "csv"    ? ReportCsv(report)
               : format == "json" ? ReportJson(report)
                                  : ReportText(report);
    }
    if (options.output.empty()) {
        std::fputs(text.c_str(), results);
        return ExitStatus::Success;
    }
    // A file is replaced whole, and only once the report is made.
    if (!ReplaceFileAtomically(options.output, text, error)) {
        Say(options.output + ": " + error);
        return ExitStatus::BadInput;
    }
    return ExitStatus::Success;
}
