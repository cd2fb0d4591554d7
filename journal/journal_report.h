// The line's figures over the journal's records of a period: units, yields,
// retests and unit times per station, per station and hour, and for the
// whole line; failures by reason code; unit-values pools; each station's
// last record. Each store counts them in SQL of its own (journal/
// report_sql.h) and hands its rows to CompleteJournalReport, which fills in
// what follows from them, so that every store gives the same report for
// the same records.
//
// A unit is told apart by its unit id (per station: by host and unit id);
// a record whose unit is "-" or empty is a unit of its own. A unit counts
// in the hour and on the host of its first attempt; passed: its last
// attempt passed; first pass: its first one did. Unit time: the sum of its
// attempts' durations; median and 95th percentile by nearest rank.
//
// Threads: plain data; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "journal/journal_record.h"
#include "journal/unit_pool.h"

// What a report is asked for: the records of `filter` (its since, until,
// host and port; every operation counts), the pools whose files were given
// (their rows left are counted), and the moment that ends a period without
// an end ("2027-01-03T18:00:00.000Z"), against which a station has gone
// quiet.
struct ReportQuery {
    JournalFilter filter;
    std::vector<UnitPool> pools;
    std::string now;
};

struct ReportFigures {
    int64_t units = 0;
    int64_t attempts = 0;
    int64_t passed = 0;
    int64_t firstPassed = 0;  // units whose first attempt passed
    std::optional<int64_t> medianUnitMs;
    std::optional<int64_t> p95UnitMs;

    int64_t Failed() const { return units - passed; }
    int64_t Retests() const { return attempts - units; }
    // Shares of the units; none without units.
    std::optional<double> FirstPassYield() const;
    std::optional<double> FinalYield() const;
};

struct ReportLastRecord {
    std::string started;
    std::string port;
    std::string unit;
    std::string result;
};

struct ReportStation {
    std::string host;
    ReportFigures figures;
    ReportLastRecord last;
    // Its last record started more than an hour before the period's end.
    bool quiet = false;
};

// A station's hour; one without units is a quiet hour.
struct ReportHour {
    std::string host;
    std::string hour;  // "2026-12-14T09", UTC
    ReportFigures figures;
};

struct ReportReason {
    std::string code;  // a reason code, "interrupted" or "unknown"
    int64_t count = 0;
    double share = 0;  // of every attempt that did not pass
};

struct ReportPool {
    std::string pool;
    int64_t used = 0;             // rows the journal's claims hold
    std::optional<int64_t> left;  // rows of its file no claim holds; none without the file
};

struct JournalReport {
    std::string generated;  // when it was made, "2027-01-03T18:00:00Z"; set by its caller
    std::string since;      // the period as asked; empty: open
    std::string until;
    std::string host;  // the filters as asked; empty: all
    std::string port;
    std::string firstHour;  // of the period's first and last record; empty without records
    std::string lastHour;
    ReportFigures total;
    std::vector<ReportStation> stations;  // by host
    std::vector<ReportHour> hours;        // by host, then hour
    std::vector<ReportReason> reasons;    // most first, then by code
    std::vector<ReportPool> pools;        // by pool
};

// What a store's SQL leaves in `report` (the period's first and last hour,
// the figures of the line, of each station and of each station's hours
// that had units, each station's last record, each reason's count, each
// pool's rows used and, for the pools of `query`, rows left) made whole:
// the query's period and filters, every station's hours from the first to
// the last (at most five years of them) with the quiet ones at zero, the stations gone quiet, the
// reasons' shares, a pool given but never claimed from, everything in its
// order.
void CompleteJournalReport(const ReportQuery& query, JournalReport& report);

// The hour after `hour` ("2026-12-14T23" -> "2026-12-15T00"); empty when
// `hour` is not one.
std::string NextReportHour(const std::string& hour);

// The last moment of the period as a record's start time text: the end of
// `until` at its own precision ("2026-12-14" -> "2026-12-14T23:59:59.999Z"),
// else `now`.
std::string ReportPeriodEnd(const std::string& until, const std::string& now);
