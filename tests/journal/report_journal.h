// A journal made for the report's tests: a fixed day of two stations with
// retests, units "-" and "", several reason codes and claimed unit rows,
// with records outside the period around it. The figures it must give are
// worked out by hand below; the store tests (journal_report_cases_test.cpp)
// and the command's end-to-end test (tests/cli/report_e2e_test.cpp) both
// compare every figure with them.
//
// The records (2026-12-14, UTC; the period is --since 2026-12-14 --until
// 2026-12-14T10:30, which ends at 10:30:59.999):
//
//   rec host port unit  started  result       code             ms
//   A   st-1 COM1 sn-1  08:05    fail         no-reply       1000  (saved open first)
//   B   st-1 COM1 sn-1  08:15    pass                        1500
//   C   st-1 COM2 sn-2  08:20    pass                         800
//   D   st-1 COM1 sn-3  08:40    fail         write-refused   600  (saved open first)
//   E   st-1 COM1 sn-3  09:05    fail         write-refused   700
//   F   st-1 COM2 -     09:10    pass                         400
//   G   st-1 COM2 -     09:20    fail         verify-mismatch 300
//   H   st-1 COM2 sn-4  10:05    interrupted  (none)          200
//   I   st-2 COM3 sn-5  08:30    fail         no-reply        900
//   J   st-2 COM3 sn-5  08:35    pass                        1100
//   K   st-2 COM3 sn-1  09:00    pass                         500
//   L   st-2 COM3 ""    09:10    fail         (none)          100
//   M   st-3 COM4 sn-9  2026-12-13T23:59:59.999  fail: before the period
//   N   st-1 COM1 sn-9  10:31:00.000             pass: after it
//
// Units per station (host, unit; "-" and "" each their own), time = sum ms:
//   st-1: sn-1 A,B 2500 pass, not first | sn-2 C 800 first pass |
//         sn-3 D,E 1300 fail | F 400 first pass | G 300 fail | sn-4 H 200 fail
//         units 6, attempts 8, passed 3, first passed 2, failed 3, retests 2,
//         yields 2/6 and 3/6; times 200 300 400 800 1300 2500:
//         median rank (50*6+99)/100 = 3 -> 400, p95 rank (95*6+99)/100 = 6 -> 2500
//   st-2: sn-5 I,J 2000 pass, not first | sn-1 K 500 first pass | L 100 fail
//         units 3, attempts 4, passed 2, first passed 1, failed 1, retests 1,
//         yields 1/3 and 2/3; times 100 500 2000: median rank 2 -> 500,
//         p95 rank 3 -> 2000
// The line (units by unit id alone): sn-1 is A,B,K (first A fails, last K
// passes, 3000 ms); units 8, attempts 12, passed 4 (sn-1 sn-2 F sn-5),
// first passed 2 (sn-2 F), failed 4, retests 4, yields 0.25 and 0.5;
// times 100 200 300 400 800 1300 2000 3000: median rank 4 -> 400, p95
// rank 8 -> 3000.
// Hours, each unit in the hour of its first attempt on its station; the
// period's hours run from 08 (A) to 10 (H):
//   st-1 08: sn-1 sn-2 sn-3: units 3, attempts 5, passed 2, first 1,
//            times 800 1300 2500: median 1300, p95 2500
//   st-1 09: F G: units 2, attempts 2, passed 1, first 1, times 300 400:
//            median rank 1 -> 300, p95 rank 2 -> 400
//   st-1 10: sn-4: units 1, attempts 1, passed 0, first 0, 200 / 200
//   st-2 08: sn-5: units 1, attempts 2, passed 1, first 0, 2000 / 2000
//   st-2 09: sn-1 L: units 2, attempts 2, passed 1, first 1, 100 / 500
//   st-2 10: quiet, all zero, no yields or times
// Reasons over the 7 attempts that did not pass (A D E G H I L): no-reply 2
// (A I), write-refused 2 (D E), interrupted 1 (H, no code), unknown 1 (L, a
// failure with no code), verify-mismatch 1 (G); shares 2/7 2/7 1/7 1/7 1/7.
// Last records: st-1 H (10:05, COM2, sn-4, interrupted), not quiet (after
// 09:30:59.999); st-2 L (09:10, COM3, "", fail), quiet.
// Pools (claims, whatever the period): sn 3 used of a 5-row file: 2 left;
// addr 1 used of a 450-row file (two statements of rows): 449 left; ip,mac
// 1 used, no file: left unknown.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "journal/journal_record.h"
#include "journal/journal_report.h"
#include "journal/journal_store.h"
#include "journal/unit_pool.h"

namespace report_journal {

inline constexpr char kSince[] = "2026-12-14";
inline constexpr char kUntil[] = "2026-12-14T10:30";

struct Attempt {
    const char* uuid;
    const char* host;
    const char* port;
    const char* unit;
    const char* started;
    const char* result;
    const char* code;
    int64_t ms;
    bool savedOpenFirst;
};

inline const std::vector<Attempt>& Attempts() {
    static const std::vector<Attempt> attempts = {
        {"a", "st-1", "COM1", "sn-1", "2026-12-14T08:05:00.000Z", "fail", "no-reply", 1000, true},
        {"b", "st-1", "COM1", "sn-1", "2026-12-14T08:15:00.000Z", "pass", "", 1500, false},
        {"c", "st-1", "COM2", "sn-2", "2026-12-14T08:20:00.000Z", "pass", "", 800, false},
        {"d", "st-1", "COM1", "sn-3", "2026-12-14T08:40:00.000Z", "fail", "write-refused", 600,
         true},
        {"e", "st-1", "COM1", "sn-3", "2026-12-14T09:05:00.000Z", "fail", "write-refused", 700,
         false},
        {"f", "st-1", "COM2", "-", "2026-12-14T09:10:00.000Z", "pass", "", 400, false},
        {"g", "st-1", "COM2", "-", "2026-12-14T09:20:00.000Z", "fail", "verify-mismatch", 300,
         false},
        {"h", "st-1", "COM2", "sn-4", "2026-12-14T10:05:00.000Z", "interrupted", "", 200, false},
        {"i", "st-2", "COM3", "sn-5", "2026-12-14T08:30:00.000Z", "fail", "no-reply", 900, false},
        {"j", "st-2", "COM3", "sn-5", "2026-12-14T08:35:00.000Z", "pass", "", 1100, false},
        {"k", "st-2", "COM3", "sn-1", "2026-12-14T09:00:00.000Z", "pass", "", 500, false},
        {"l", "st-2", "COM3", "", "2026-12-14T09:10:00.000Z", "fail", "", 100, false},
        {"m", "st-3", "COM4", "sn-9", "2026-12-13T23:59:59.999Z", "fail", "no-reply", 50, false},
        {"n", "st-1", "COM1", "sn-9", "2026-12-14T10:31:00.000Z", "pass", "", 50, false},
    };
    return attempts;
}

// The pools' files: "sn" of 5 rows, "addr" of 450; and a pool with no file.
inline UnitPool OneColumnPool(const std::string& source, const std::string& column,
                              const std::vector<std::string>& values) {
    UnitPool pool{source, UnitPoolName({column}), {}};
    for (const std::string& value : values) pool.rowKeys.push_back(UnitRowKey({{column, value}}));
    return pool;
}
inline std::vector<std::string> SnValues() {
    return {"0a01", "0a02", "0a03", "0a04", "0a05"};
}
inline std::vector<std::string> AddrValues() {
    std::vector<std::string> values;
    for (int i = 0; i < 450; ++i) {
        char text[8];
        std::snprintf(text, sizeof text, "%04x", i);
        values.push_back(text);
    }
    return values;
}
inline UnitPool SnPool() {
    return OneColumnPool("/line/sn.csv", "sn", SnValues());
}
inline UnitPool AddrPool() {
    return OneColumnPool("/line/addr.csv", "addr", AddrValues());
}
inline UnitPool IpMacPool() {
    UnitPool pool{"/line/ipmac.csv", UnitPoolName({"mac", "ip"}), {}};
    pool.rowKeys.push_back(UnitRowKey({{"ip", "c0a80001"}, {"mac", "0011223344"}}));
    return pool;
}

// Saves every attempt (the open revision first where the table says so)
// and claims the pools' rows; "" or what went wrong.
inline std::string Fill(IJournalStore& store) {
    std::string error;
    for (const Attempt& attempt : Attempts()) {
        JournalRecord record;
        record.uuid = std::string("00000000-0000-4000-8000-00000000000") + attempt.uuid;
        record.started = attempt.started;
        record.host = attempt.host;
        record.user = "op";
        record.port = attempt.port;
        record.unitId = attempt.unit;
        record.operation = "station";
        if (attempt.savedOpenFirst) {
            record.revision = 1;
            record.result = kResultInterrupted;
            if (!store.Save(record, error)) return error;
        }
        record.revision = 2;
        record.result = attempt.result;
        record.reasonCode = attempt.code;
        record.durationMs = attempt.ms;
        if (*attempt.result != 'i') record.ended = record.started;
        if (!store.Save(record, error)) return error;
    }
    int64_t row = 0;
    const std::pair<UnitPool, int> claims[] = {{SnPool(), 3}, {AddrPool(), 1}, {IpMacPool(), 1}};
    for (const auto& [pool, count] : claims) {
        for (int i = 0; i < count; ++i) {
            const std::string owner = pool.name + std::to_string(i);
            if (!store.ClaimUnitRow(pool, owner, row, error)) return error;
            if (row != i + 1) return pool.name + ": row " + std::to_string(row) + " claimed";
        }
    }
    return "";
}

// The period's query: the pools sn and addr given by their files.
inline ReportQuery DayQuery() {
    ReportQuery query;
    query.filter.since = kSince;
    query.filter.until = kUntil;
    query.pools = {SnPool(), AddrPool()};
    query.now = "2027-01-03T18:00:00.000Z";
    return query;
}

// The hand-worked figures: units, attempts, passed, first passed, median
// and p95 ms (-1: none).
struct Figures {
    int64_t units, attempts, passed, firstPassed, median, p95;
};
struct HourFigures {
    const char* host;
    const char* hour;
    Figures figures;
};
struct ReasonCount {
    const char* code;
    int64_t count;
};

inline constexpr Figures kLine = {8, 12, 4, 2, 400, 3000};
inline constexpr Figures kSt1 = {6, 8, 3, 2, 400, 2500};
inline constexpr Figures kSt2 = {3, 4, 2, 1, 500, 2000};
inline const std::vector<HourFigures>& Hours() {
    static const std::vector<HourFigures> hours = {
        {"st-1", "2026-12-14T08", {3, 5, 2, 1, 1300, 2500}},
        {"st-1", "2026-12-14T09", {2, 2, 1, 1, 300, 400}},
        {"st-1", "2026-12-14T10", {1, 1, 0, 0, 200, 200}},
        {"st-2", "2026-12-14T08", {1, 2, 1, 0, 2000, 2000}},
        {"st-2", "2026-12-14T09", {2, 2, 1, 1, 100, 500}},
        {"st-2", "2026-12-14T10", {0, 0, 0, 0, -1, -1}},
    };
    return hours;
}
inline const std::vector<ReasonCount>& Reasons() {
    static const std::vector<ReasonCount> reasons = {{"no-reply", 2},
                                                     {"write-refused", 2},
                                                     {"interrupted", 1},
                                                     {"unknown", 1},
                                                     {"verify-mismatch", 1}};
    return reasons;
}
inline constexpr int64_t kNotPassed = 7;

}  // namespace report_journal
