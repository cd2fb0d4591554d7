// The SQL of the line's report (journal/journal_report.h), written once for
// both stores: window functions and CASE that SQLite and PostgreSQL read
// alike, so that a line's server counts its records itself and sends only
// the figures. Each statement starts from the period's attempts: each
// record's latest revision that the listing's filter selects (the same
// bound parameters, journal/record_sql.h), with its unit's key (a unit
// "-" or "" is the record's own) and its order of arrival. The store gives
// its placeholder mark and its column of arrival; rows come back in no
// order the report relies on (CompleteJournalReport sorts them, by bytes,
// whatever the server's collation).
#pragma once

#include <string>

#include "journal/record_sql.h"

// The period's attempts, "a"; the statement goes on after it.
inline std::string ReportAttemptsSql(char mark, const std::string& arrival) {
    return "WITH a AS (SELECT r.uuid, r.host, r.port, r.started, r.unit_id, r.result,"
           " r.reason_code, r.duration_ms,"
           " CASE WHEN r.unit_id = '' OR r.unit_id = '-' THEN '#' || r.uuid"
           " ELSE '=' || r.unit_id END AS unit_key," +
           WithArrival(" (SELECT min(f.%A) FROM record_revisions f WHERE f.uuid = r.uuid) AS came",
                       arrival) +
           " FROM record_revisions r" + kLatestRevision + WithPlaceholders(kRecordFilter, mark) +
           ")";
}

// The first and the last hour with a record: two texts, null without one.
inline std::string ReportSpanSql(char mark, const std::string& arrival) {
    return ReportAttemptsSql(mark, arrival) +
           " SELECT substr(min(started), 1, 13), substr(max(started), 1, 13) FROM a";
}

// Which figures: of the line (units by unit id alone; one row, keyed by an
// empty text), of each station (by host and unit id; keyed by host), of
// each station's hours (keyed by host and hour).
enum class ReportGrouping { Line, Station, Hour };

// How many key columns a row of figures starts with.
inline int ReportKeyColumns(ReportGrouping grouping) {
    return grouping == ReportGrouping::Hour ? 2 : 1;
}

// Rows of the key columns, then units, attempts, passed, first passed, the
// median and the 95th percentile of the units' times (nearest rank:
// ceil(p * n / 100)). A unit's attempts in order of start and arrival; it
// counts on the host and in the hour of its first.
inline std::string ReportFiguresSql(ReportGrouping grouping, char mark,
                                    const std::string& arrival) {
    const std::string unit = grouping == ReportGrouping::Line ? "unit_key" : "host, unit_key";
    const std::string group = grouping == ReportGrouping::Line      ? "line"
                              : grouping == ReportGrouping::Station ? "first_host"
                                                                    : "first_host, first_hour";
    return ReportAttemptsSql(mark, arrival) +
           ", o AS (SELECT a.*,"
           " ROW_NUMBER() OVER (PARTITION BY " +
           unit +
           " ORDER BY started, came, uuid) AS first_n,"
           " ROW_NUMBER() OVER (PARTITION BY " +
           unit +
           " ORDER BY started DESC, came DESC, uuid DESC) AS last_n FROM a),"
           " u AS (SELECT '' AS line,"
           " max(CASE WHEN first_n = 1 THEN host END) AS first_host,"
           " max(CASE WHEN first_n = 1 THEN substr(started, 1, 13) END) AS first_hour,"
           " count(*) AS attempts, sum(duration_ms) AS unit_ms,"
           " max(CASE WHEN first_n = 1 AND result = 'pass' THEN 1 ELSE 0 END) AS first_pass,"
           " max(CASE WHEN last_n = 1 AND result = 'pass' THEN 1 ELSE 0 END) AS passed"
           " FROM o GROUP BY " +
           unit +
           "),"
           " g AS (SELECT u.*, ROW_NUMBER() OVER (PARTITION BY " +
           group +
           " ORDER BY unit_ms) AS rank_n,"
           " count(*) OVER (PARTITION BY " +
           group +
           ") AS n FROM u)"
           " SELECT " +
           group +
           ", count(*), sum(attempts), sum(passed), sum(first_pass),"
           " max(CASE WHEN rank_n = (50 * n + 99) / 100 THEN unit_ms END),"
           " max(CASE WHEN rank_n = (95 * n + 99) / 100 THEN unit_ms END)"
           " FROM g GROUP BY " +
           group;
}

// Each station's latest attempt: host, started, port, unit, result.
inline std::string ReportLastRecordsSql(char mark, const std::string& arrival) {
    return ReportAttemptsSql(mark, arrival) +
           ", l AS (SELECT host, started, port, unit_id, result, ROW_NUMBER() OVER"
           " (PARTITION BY host ORDER BY started DESC, came DESC, uuid DESC) AS last_n FROM a)"
           " SELECT host, started, port, unit_id, result FROM l WHERE last_n = 1";
}

// The attempts that did not pass, by reason code (none: "interrupted" for
// an interrupted one, "unknown" for a failure): code, count.
inline std::string ReportReasonsSql(char mark, const std::string& arrival) {
    return ReportAttemptsSql(mark, arrival) +
           " SELECT CASE WHEN reason_code <> '' THEN reason_code"
           " WHEN result = 'interrupted' THEN 'interrupted' ELSE 'unknown' END, count(*)"
           " FROM a WHERE result <> 'pass' GROUP BY 1";
}

// Each pool's rows that claims hold: pool, count. A pool is the line's
// state, not the period's.
inline constexpr char kReportPoolsUsedSql[] =
    "SELECT pool, count(*) FROM unit_claims GROUP BY pool";

// How many of `rows` rows of a pool's file no claim holds, by content nor
// (an older journal's) by number in that file. Parameters: the pool, the
// file, then each row's content and number.
inline std::string ReportPoolLeftSql(size_t rows, char mark) {
    auto placeholder = [&](size_t number) { return std::string(1, mark) + std::to_string(number); };
    std::string values;
    for (size_t i = 0; i < rows; ++i) {
        if (i > 0) values += ", ";
        values +=
            "(" + placeholder(3 + 2 * i) + ", CAST(" + placeholder(4 + 2 * i) + " AS BIGINT))";
    }
    return "SELECT count(*) FROM (VALUES " + values +
           ") AS k WHERE NOT EXISTS (SELECT 1 FROM unit_claims c WHERE c.pool = " + placeholder(1) +
           " AND c.row_key = k.column1)"
           " AND NOT EXISTS (SELECT 1 FROM unit_rows w WHERE w.source = " +
           placeholder(2) + " AND w.row_number = k.column2)";
}

// Rows of a file counted in one statement: far below either store's limit
// on parameters.
inline constexpr size_t kReportPoolRowsPerStatement = 400;
