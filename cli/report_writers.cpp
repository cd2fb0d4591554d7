/*
 * Renders one JournalReport in three forms: aligned text, CSV and JSON. Each form walks the same
 * stations, hours, reasons and pools and appends to one string, so the three agree on the figures
 * and their order. They differ in how they spell a value: text rounds yields to one decimal and
 * passes names such as hosts and unit ids through TerminalText, CSV and JSON keep the shortest
 * exact number, and a missing figure is "-" in text and CSV but null in JSON. TextTable lays out
 * the text tables once all their rows are in.
 */
#include "cli/report_writers.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "cli/csv_text.h"
#include "cli/json_text.h"
#include "session/terminal_text.h"

namespace {

constexpr char kNone[] = "-";

// The shortest text that reads back as the same number.
std::string NumberText(double value) {
    // The longest shortest form of a double, such as -1.7976931348623157e+308, takes 24
    // characters, so 32 are enough and the error code need not be looked at. to_chars writes no
    // terminating zero, so end.ptr marks where the text stops. It also ignores the locale, which
    // keeps the decimal point a point in CSV and JSON.
    char text[32];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end.ptr);
}

std::string PercentText(const std::optional<double>& share) {
    if (!share) return kNone;
    char text[16];
    // The share is a fraction: 0.9876 becomes 98.76 and prints as "98.8%". A missing share is not
    // the same as 0.0% and has already left as "-".
    std::snprintf(text, sizeof text, "%.1f%%", *share * 100.0);
    return text;
}

std::string CountText(const std::optional<int64_t>& value) {
    return value ? std::to_string(*value) : std::string(kNone);
}

// ---- text ------------------------------------------------------------------

// How wide a cell shows: UTF-8 characters, not bytes.
size_t Width(const std::string& text) {
    size_t width = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx. Masking with 0xC0 leaves 0x80 for them, so
    // only the first byte of a character counts: two Chinese characters of three bytes each give
    // 2, not 6.
    for (unsigned char c : text) width += (c & 0xC0) != 0x80 ? 1 : 0;
    return width;
}

// Columns two spaces apart, the table two spaces in; numbers to the right.
struct TextTable {
    std::vector<std::string> header;
    // One entry per header cell, true for a column set to the right. Text() indexes it by column
    // without a check, so it has to be at least as long as the header.
    std::vector<bool> right;
    std::vector<std::vector<std::string>> rows;

    std::string Text() const {
        std::vector<size_t> widths(header.size(), 0);
        auto measure = [&](const std::vector<std::string>& row) {
            // Cells beyond the header have no width and are left out; a row shorter than the
            // header is accepted.
            for (size_t c = 0; c < row.size() && c < widths.size(); ++c) {
                widths[c] = std::max(widths[c], Width(row[c]));
            }
        };
        measure(header);
        for (const auto& row : rows) measure(row);
        auto line = [&](const std::vector<std::string>& row) {
            std::string text;
            for (size_t c = 0; c < row.size() && c < widths.size(); ++c) {
                // widths holds the maximum over the header and every row, so this subtraction of
                // unsigned numbers cannot go below zero. That is why all the measuring has to be
                // done before the first line is made.
                const std::string pad(widths[c] - Width(row[c]), ' ');
                text += "  " + (right[c] ? pad + row[c] : row[c] + pad);
            }
            while (!text.empty() && text.back() == ' ') text.pop_back();
            return text + "\n";
        };
        std::string text = line(header);
        for (const auto& row : rows) text += line(row);
        return text;
    }
};

const std::vector<std::string> kFigureHeader = {"units",  "attempts",  "passed",
                                                "failed", "retests",   "first pass",
                                                "final",  "median ms", "p95 ms"};

// The order matches kFigureHeader, which names these columns; a figure added to one has to be
// added at the same place in the other.
std::vector<std::string> FigureCells(const ReportFigures& f) {
    return {
        std::to_string(f.units),     std::to_string(f.attempts),  std::to_string(f.passed),
        std::to_string(f.Failed()),  std::to_string(f.Retests()), PercentText(f.FirstPassYield()),
        PercentText(f.FinalYield()), CountText(f.medianUnitMs),   CountText(f.p95UnitMs)};
}

// Starts a table with the caller's key columns, set to the left, followed by the figure columns,
// set to the right. Rows added later have to give their cells in the same order, first the keys
// and then those of FigureCells.
TextTable FigureTable(std::vector<std::string> keys) {
    TextTable table;
    // The size of keys is needed before the next line moves it away; afterwards its content is
    // unspecified.
    table.right.assign(keys.size(), false);
    table.header = std::move(keys);
    for (const std::string& name : kFigureHeader) {
        table.header.push_back(name);
        table.right.push_back(true);
    }
    return table;
}

std::string Safe(const std::string& text) {
    return text.empty() ? std::string(kNone) : TerminalText(text);
}

std::string PeriodText(const JournalReport& report) {
    // The trailing space serves whichever part comes first; "up to" adds a space of its own only
    // when "from" stands before it.
    std::string text = "Records started ";
    if (report.since.empty() && report.until.empty()) return text + "at any time";
    if (!report.since.empty()) text += "from " + report.since;
    if (!report.until.empty())
        text += (report.since.empty() ? "" : " ") + std::string("up to ") + report.until;
    return text;
}

// ---- JSON ------------------------------------------------------------------

std::string JsonOrNull(const std::string& text) {
    return text.empty() ? std::string("null") : JsonString(text);
}

std::string JsonNumber(const std::optional<double>& value) {
    return value ? NumberText(*value) : std::string("null");
}

std::string JsonCount(const std::optional<int64_t>& value) {
    return value ? std::to_string(*value) : std::string("null");
}

// Gives the members without braces, so that callers can set host or hour before them in the same
// object. The yields and the two times become null when they have no value.
std::string FiguresJson(const ReportFigures& f) {
    return "\"units\": " + std::to_string(f.units) +
           ", \"attempts\": " + std::to_string(f.attempts) +
           ", \"passed\": " + std::to_string(f.passed) +
           ", \"failed\": " + std::to_string(f.Failed()) +
           ", \"retests\": " + std::to_string(f.Retests()) +
           ", \"first_pass_yield\": " + JsonNumber(f.FirstPassYield()) +
           ", \"final_yield\": " + JsonNumber(f.FinalYield()) +
           ", \"median_unit_ms\": " + JsonCount(f.medianUnitMs) +
           ", \"p95_unit_ms\": " + JsonCount(f.p95UnitMs);
}

// `items` as a JSON array of one object per line.
template <typename Item>
std::string JsonArray(const std::vector<Item>& items,
                      const std::function<std::string(const Item&)>& member) {
    if (items.empty()) return "[]";
    std::string text = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        // The braces and commas are added here, so member returns only what goes between the
        // braces. A std::function parameter cannot be deduced from a lambda, which is why the
        // callers name Item explicitly.
        text += (i == 0 ? "\n    {" : ",\n    {") + member(items[i]) + "}";
    }
    return text + "\n  ]";
}

// ---- CSV -------------------------------------------------------------------

std::string CsvNumber(const std::optional<double>& value) {
    return value ? NumberText(*value) : std::string(kNone);
}

std::vector<std::string> CsvFigures(const ReportFigures& f) {
    return {std::to_string(f.units),    std::to_string(f.attempts),  std::to_string(f.passed),
            std::to_string(f.Failed()), std::to_string(f.Retests()), CsvNumber(f.FirstPassYield()),
            CsvNumber(f.FinalYield()),  CountText(f.medianUnitMs),   CountText(f.p95UnitMs)};
}

// Takes head by value, so the row of key cells is extended in place and the caller's tail is left
// as it is.
std::vector<std::string> Joined(std::vector<std::string> head,
                                const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

}  // namespace

std::string ReportText(const JournalReport& report) {
    std::string text = PeriodText(report);
    if (!report.host.empty()) text += ", host " + TerminalText(report.host);
    if (!report.port.empty()) text += ", port " + TerminalText(report.port);
    text += report.firstHour.empty()
                ? "; none on record.\n"
                : "; the first in hour " + Safe(report.firstHour) + ", the last in hour " +
                      Safe(report.lastHour) + " (UTC).\n";
    text += "Made " + report.generated + ".\n";

    text += "\nStations (a unit counts on the host and in the hour of its first attempt)\n";
    TextTable stations = FigureTable({"host"});
    for (const ReportStation& station : report.stations) {
        stations.rows.push_back(Joined({Safe(station.host)}, FigureCells(station.figures)));
    }
    // The line's total is a row of the same table, so its widths are measured with the stations'
    // and it is printed even when there are no stations.
    stations.rows.push_back(Joined({"(line)"}, FigureCells(report.total)));
    text += stations.Text();

    text += "\nUnits per hour (UTC; quiet: no unit that hour)\n";
    if (report.hours.empty()) {
        text += "  none\n";
    } else {
        TextTable hours = FigureTable({"host", "hour"});
        // An unnamed column after the figures holds the quiet mark. The header and right have to
        // grow together, and each row appends its mark last, or the cells would no longer stand
        // under their headings.
        hours.header.push_back("");
        hours.right.push_back(false);
        for (const ReportHour& hour : report.hours) {
            hours.rows.push_back(
                Joined({Safe(hour.host), Safe(hour.hour)}, FigureCells(hour.figures)));
            hours.rows.back().push_back(hour.figures.units == 0 ? "quiet" : "");
        }
        text += hours.Text();
    }

    text += "\nFailure reasons (attempts that did not pass, most first)\n";
    if (report.reasons.empty()) {
        text += "  none\n";
    } else {
        TextTable reasons{{"reason", "attempts", "share"}, {false, true, true}, {}};
        for (const ReportReason& reason : report.reasons) {
            reasons.rows.push_back(
                {Safe(reason.code), std::to_string(reason.count), PercentText(reason.share)});
        }
        text += reasons.Text();
    }

    text += "\nUnit-values pools (rows left: with the pool's file, --unit-values)\n";
    if (report.pools.empty()) {
        text += "  none\n";
    } else {
        TextTable pools{{"pool", "rows used", "rows left"}, {false, true, true}, {}};
        for (const ReportPool& pool : report.pools) {
            pools.rows.push_back(
                {Safe(pool.pool), std::to_string(pool.used), CountText(pool.left)});
        }
        text += pools.Text();
    }

    text += "\nLast record of each station (quiet: none in the period's last hour)\n";
    // Filled while the table's rows are made, so the closing line names the same stations the
    // table marks, in the same order.
    std::string quiet;
    if (report.stations.empty()) {
        text += "  none\n";
    } else {
        TextTable last{{"host", "started", "port", "unit", "result", ""},
                       {false, false, false, false, false, false},
                       {}};
        for (const ReportStation& station : report.stations) {
            last.rows.push_back({Safe(station.host), Safe(station.last.started),
                                 Safe(station.last.port), Safe(station.last.unit),
                                 Safe(station.last.result), station.quiet ? "quiet" : ""});
            if (station.quiet) quiet += (quiet.empty() ? "" : ", ") + Safe(station.host);
        }
        text += last.Text();
    }
    text += "\nQuiet stations: " + (quiet.empty() ? std::string("none") : quiet) + "\n";
    return text;
}

std::string ReportCsv(const JournalReport& report) {
    std::string text =
        CsvLine({"figures", "host", "hour", "units", "attempts", "passed", "failed", "retests",
                 "first_pass_yield", "final_yield", "median_unit_ms", "p95_unit_ms"});
    // Each row of this table has three key cells before the figures, as in its header: the line's
    // total leaves host and hour empty, and a station leaves hour empty.
    text += CsvLine(Joined({"line", "", ""}, CsvFigures(report.total)));
    for (const ReportStation& station : report.stations) {
        text += CsvLine(Joined({"station", station.host, ""}, CsvFigures(station.figures)));
    }
    for (const ReportHour& hour : report.hours) {
        text += CsvLine(Joined({"hour", hour.host, hour.hour}, CsvFigures(hour.figures)));
    }
    // The bare line break makes the empty line that separates this table from the one before.
    text += "\r\n" + CsvLine({"last_record", "host", "started", "port", "unit", "result", "quiet"});
    for (const ReportStation& station : report.stations) {
        text += CsvLine({"last_record", station.host, station.last.started, station.last.port,
                         station.last.unit, station.last.result, station.quiet ? "yes" : "no"});
    }
    text += "\r\n" + CsvLine({"reason", "code", "count", "share"});
    for (const ReportReason& reason : report.reasons) {
        text += CsvLine(
            {"reason", reason.code, std::to_string(reason.count), NumberText(reason.share)});
    }
    text += "\r\n" + CsvLine({"pool", "pool", "used", "left"});
    for (const ReportPool& pool : report.pools) {
        text += CsvLine({"pool", pool.pool, std::to_string(pool.used), CountText(pool.left)});
    }
    return text;
}

std::string ReportJson(const JournalReport& report) {
    std::string text = "{\n  \"generated\": " + JsonString(report.generated) + ",\n";
    // An empty bound or hour is written as null, while an empty host or port in the filter below
    // stays an empty string.
    text += "  \"period\": {\"since\": " + JsonOrNull(report.since) +
            ", \"until\": " + JsonOrNull(report.until) +
            ", \"first_hour\": " + JsonOrNull(report.firstHour) +
            ", \"last_hour\": " + JsonOrNull(report.lastHour) + "},\n";
    text += "  \"filter\": {\"host\": " + JsonString(report.host) +
            ", \"port\": " + JsonString(report.port) + "},\n";
    text += "  \"total\": {" + FiguresJson(report.total) + "},\n";
    text += "  \"stations\": " +
            JsonArray<ReportStation>(
                report.stations,
                [](const ReportStation& s) {
                    return "\"host\": " + JsonString(s.host) + ", " + FiguresJson(s.figures) +
                           ", \"last_record\": {\"started\": " + JsonString(s.last.started) +
                           ", \"port\": " + JsonString(s.last.port) +
                           ", \"unit\": " + JsonString(s.last.unit) +
                           ", \"result\": " + JsonString(s.last.result) +
                           "}, \"quiet\": " + (s.quiet ? "true" : "false");
                }) +
            ",\n";
    text += "  \"hours\": " +
            JsonArray<ReportHour>(report.hours,
                                  [](const ReportHour& h) {
                                      return "\"host\": " + JsonString(h.host) +
                                             ", \"hour\": " + JsonString(h.hour) + ", " +
                                             FiguresJson(h.figures);
                                  }) +
            ",\n";
    text += "  \"reasons\": " +
            JsonArray<ReportReason>(report.reasons,
                                    [](const ReportReason& r) {
                                        return "\"code\": " + JsonString(r.code) +
                                               ", \"count\": " + std::to_string(r.count) +
                                               ", \"share\": " + NumberText(r.share);
                                    }) +
            ",\n";
    text += "  \"pools\": " +
            JsonArray<ReportPool>(report.pools,
                                  [](const ReportPool& p) {
                                      // left is null when the report has no figure for it, which
                                      // is different from 0, a pool with no rows remaining.
                                      return "\"pool\": " + JsonString(p.pool) +
                                             ", \"used\": " + std::to_string(p.used) +
                                             ", \"left\": " + JsonCount(p.left);
                                  }) +
            "\n}\n";
    return text;
}
