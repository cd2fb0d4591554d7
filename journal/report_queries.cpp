/*
 * Fills a journal report by running a fixed sequence of SQL statements through a runner the caller
 * passes in, which keeps the store's own way of executing them out of this code. Cells come back
 * as optional text and are read by position, after a check of the row's width. Stations have to be
 * read before the last records, which are attached to them by host. The first statement that fails
 * ends the work with false and leaves the report partly filled.
 */
#include "journal/report_queries.h"

#include <algorithm>
#include <cstdlib>

#include "journal/report_sql.h"

namespace {

std::string TextOf(const ReportCell& cell) {
    return cell.value_or(std::string());
}

// A count or a sum as the store wrote it ("7"; a server's sum may be of
// its numeric type, still without a fraction).
int64_t NumberOf(const ReportCell& cell) {
    // SQL's sum over no rows is null, which counts as 0 here.
    return cell ? std::atoll(cell->c_str()) : 0;
}

std::optional<int64_t> OptionalNumberOf(const ReportCell& cell) {
    // Null or empty stays apart from a real 0: there is no figure, rather than a figure of zero.
    if (!cell || cell->empty()) return std::nullopt;
    return std::atoll(cell->c_str());
}

// The figures that follow the key columns from `at` on.
ReportFigures FiguresOf(const std::vector<ReportCell>& row, size_t at) {
    ReportFigures figures;
    // Six figures follow the keys, so after two key columns a row needs eight cells; a shorter one
    // gives default figures.
    if (row.size() < at + 6) return figures;
    figures.units = NumberOf(row[at]);
    figures.attempts = NumberOf(row[at + 1]);
    figures.passed = NumberOf(row[at + 2]);
    figures.firstPassed = NumberOf(row[at + 3]);
    figures.medianUnitMs = OptionalNumberOf(row[at + 4]);
    figures.p95UnitMs = OptionalNumberOf(row[at + 5]);
    return figures;
}

ReportPool& PoolEntry(JournalReport& report, const std::string& name) {
    for (ReportPool& pool : report.pools) {
        if (pool.pool == name) return pool;
    }
    // Growing the vector can move its entries, so a returned reference holds only until the next
    // new pool is added; the callers here use it at once.
    report.pools.push_back(ReportPool{name, 0, std::nullopt});
    return report.pools.back();
}

}  // namespace

bool RunReportQueries(const ReportQuery& query, char mark, const std::string& arrival,
                      const ReportStatementRunner& run, JournalReport& report, std::string& error) {
    report = JournalReport{};
    const JournalFilter& f = query.filter;
    // The listing's filter: only the period, the host and the port; every
    // unit, result, operation and reason counts.
    const std::vector<std::string> filter = {"", f.port, f.since, "", f.until, f.host, "", ""};
    ReportRows rows;

    if (!run(ReportSpanSql(mark, arrival), filter, rows, error)) return false;
    if (!rows.empty() && rows.front().size() == 2) {
        report.firstHour = TextOf(rows.front()[0]);
        report.lastHour = TextOf(rows.front()[1]);
    }

    for (ReportGrouping grouping :
         {ReportGrouping::Line, ReportGrouping::Station, ReportGrouping::Hour}) {
        rows.clear();
        if (!run(ReportFiguresSql(grouping, mark, arrival), filter, rows, error)) return false;
        const size_t keys = static_cast<size_t>(ReportKeyColumns(grouping));
        for (const std::vector<ReportCell>& row : rows) {
            if (row.size() < keys) continue;
            const ReportFigures figures = FiguresOf(row, keys);
            switch (grouping) {
                case ReportGrouping::Line:
                    report.total = figures;
                    break;
                case ReportGrouping::Station:
                    report.stations.push_back(ReportStation{TextOf(row[0]), figures, {}, false});
                    break;
                case ReportGrouping::Hour:
                    report.hours.push_back(ReportHour{TextOf(row[0]), TextOf(row[1]), figures});
                    break;
            }
        }
    }

    rows.clear();
    if (!run(ReportLastRecordsSql(mark, arrival), filter, rows, error)) return false;
    for (const std::vector<ReportCell>& row : rows) {
        if (row.size() != 5) continue;
        const std::string host = TextOf(row[0]);
        for (ReportStation& station : report.stations) {
            if (station.host != host) continue;
            station.last = {TextOf(row[1]), TextOf(row[2]), TextOf(row[3]), TextOf(row[4])};
        }
    }

    rows.clear();
    if (!run(ReportReasonsSql(mark, arrival), filter, rows, error)) return false;
    for (const std::vector<ReportCell>& row : rows) {
        if (row.size() == 2) report.reasons.push_back({TextOf(row[0]), NumberOf(row[1]), 0});
    }

    rows.clear();
    // Run without arguments, so the period, the host and the port do not narrow these counts.
    if (!run(kReportPoolsUsedSql, {}, rows, error)) return false;
    for (const std::vector<ReportCell>& row : rows) {
        if (row.size() == 2) PoolEntry(report, TextOf(row[0])).used = NumberOf(row[1]);
    }
    for (const UnitPool& pool : query.pools) {
        int64_t left = 0;
        // The keys go out in batches: with a limit of 2, five keys would make statements of 2, 2
        // and 1, whose counts add up in left.
        for (size_t start = 0; start < pool.rowKeys.size(); start += kReportPoolRowsPerStatement) {
            const size_t count = std::min(kReportPoolRowsPerStatement, pool.rowKeys.size() - start);
            std::vector<std::string> arguments = {pool.name, pool.source};
            for (size_t i = start; i < start + count; ++i) {
                arguments.push_back(pool.rowKeys[i]);
                // The row's number in the whole pool, counted from 1, not its place in the batch:
                // with a limit of 2, the second batch would begin at 3.
                arguments.push_back(std::to_string(i + 1));
            }
            rows.clear();
            if (!run(ReportPoolLeftSql(count, mark), arguments, rows, error)) return false;
            if (!rows.empty() && !rows.front().empty()) left += NumberOf(rows.front()[0]);
        }
        // A pool without keys runs no statement and gets 0, while one known only from the used
        // counts is left without a value.
        PoolEntry(report, pool.name).left = left;
    }

    CompleteJournalReport(query, report);
    return true;
}
