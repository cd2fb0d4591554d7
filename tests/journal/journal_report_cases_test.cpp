// The line's report as every store counts it: each figure of the journal of
// tests/journal/report_journal.h against the one worked out by hand there,
// on the SQLite file and on the PostgreSQL server (and the file forwarding
// to it); the filters of host and port; an empty period.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "journal/journal_report.h"
#include "journal/journal_store.h"
#include "tests/journal/journal_store_fixtures.h"
#include "tests/journal/report_journal.h"

namespace {

using namespace journal_test;
namespace rj = report_journal;

// Runs the same report queries against each store type in JournalStores and compares the answers
// with the constants in report_journal. The fixture connects to a backing and fills it before a
// test body starts; tests on that journal begin with DayQuery(), change the filter or now, and
// read through Report(). ExpectFigures is the shared comparison for the line, a station and an
// hour, and derives failures, retests and yields from the expected counts. The last test leaves
// the filled journal aside and upgrades an old one of its own.
void ExpectFigures(const ReportFigures& actual, const rj::Figures& expected,
                   const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(actual.units, expected.units);
    EXPECT_EQ(actual.attempts, expected.attempts);
    EXPECT_EQ(actual.passed, expected.passed);
    EXPECT_EQ(actual.firstPassed, expected.firstPassed);
    EXPECT_EQ(actual.Failed(), expected.units - expected.passed);
    EXPECT_EQ(actual.Retests(), expected.attempts - expected.units);
    // Without units the yields and times must be absent, not zero; the early return also keeps the
    // divisions below from dividing by zero.
    if (expected.units == 0) {
        EXPECT_FALSE(actual.FirstPassYield().has_value());
        EXPECT_FALSE(actual.FinalYield().has_value());
        EXPECT_FALSE(actual.medianUnitMs.has_value());
        EXPECT_FALSE(actual.p95UnitMs.has_value());
        return;
    }
    const double units = static_cast<double>(expected.units);
    // The double divisor keeps the fraction: 2 passed of 4 units gives 0.5. An absent value
    // becomes -1, which no yield equals, so it fails as a mismatch.
    EXPECT_DOUBLE_EQ(actual.FirstPassYield().value_or(-1), expected.firstPassed / units);
    EXPECT_DOUBLE_EQ(actual.FinalYield().value_or(-1), expected.passed / units);
    EXPECT_EQ(actual.medianUnitMs.value_or(-1), expected.median);
    EXPECT_EQ(actual.p95UnitMs.value_or(-1), expected.p95);
}

template <typename Store>
class JournalReportCases : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(backing.Problem(), "");
        store = backing.Connect();
        ASSERT_NE(store, nullptr);
        ASSERT_EQ(rj::Fill(*store), "");
    }

    // EXPECT is used because ASSERT needs a function that returns void. After a failed query the
    // test goes on with whatever the report holds.
    JournalReport Report(const ReportQuery& query) {
        JournalReport report;
        std::string error;
        EXPECT_TRUE(store->Report(query, report, error)) << error;
        return report;
    }

    // Declared before the store and so destroyed after it: the connection closes while its backing
    // still exists.
    Store backing;
    std::unique_ptr<IJournalStore> store;
};

TYPED_TEST_SUITE(JournalReportCases, JournalStores);

TYPED_TEST(JournalReportCases, EveryFigureOfThePeriodIsTheOneWorkedOutByHand) {
    const JournalReport report = this->Report(rj::DayQuery());
    EXPECT_EQ(report.since, rj::kSince);
    EXPECT_EQ(report.until, rj::kUntil);
    EXPECT_EQ(report.host, "");
    EXPECT_EQ(report.port, "");
    EXPECT_EQ(report.firstHour, "2026-12-14T08");
    EXPECT_EQ(report.lastHour, "2026-12-14T10");

    ExpectFigures(report.total, rj::kLine, "line");
    ASSERT_EQ(report.stations.size(), 2u) << "st-3 has no record in the period";
    EXPECT_EQ(report.stations[0].host, "st-1");
    ExpectFigures(report.stations[0].figures, rj::kSt1, "st-1");
    EXPECT_EQ(report.stations[1].host, "st-2");
    ExpectFigures(report.stations[1].figures, rj::kSt2, "st-2");

    const ReportLastRecord& first = report.stations[0].last;
    EXPECT_EQ(first.started, "2026-12-14T10:05:00.000Z");
    EXPECT_EQ(first.port, "COM2");
    EXPECT_EQ(first.unit, "sn-4");
    EXPECT_EQ(first.result, "interrupted");
    // Quiet is a matter of time, not of result: the hour before the period's end takes in 10:05,
    // though that record was interrupted, but not 09:10.
    EXPECT_FALSE(report.stations[0].quiet);
    const ReportLastRecord& second = report.stations[1].last;
    EXPECT_EQ(second.started, "2026-12-14T09:10:00.000Z");
    EXPECT_EQ(second.port, "COM3");
    EXPECT_EQ(second.unit, "");
    EXPECT_EQ(second.result, "fail");
    EXPECT_TRUE(report.stations[1].quiet);

    ASSERT_EQ(report.hours.size(), rj::Hours().size());
    // Rows are compared by position, so the order of hosts and hours is tested along with the
    // figures.
    for (size_t i = 0; i < report.hours.size(); ++i) {
        const rj::HourFigures& expected = rj::Hours()[i];
        EXPECT_EQ(report.hours[i].host, expected.host);
        EXPECT_EQ(report.hours[i].hour, expected.hour);
        ExpectFigures(report.hours[i].figures, expected.figures,
                      std::string(expected.host) + " " + expected.hour);
    }

    ASSERT_EQ(report.reasons.size(), rj::Reasons().size());
    for (size_t i = 0; i < report.reasons.size(); ++i) {
        EXPECT_EQ(report.reasons[i].code, rj::Reasons()[i].code);
        EXPECT_EQ(report.reasons[i].count, rj::Reasons()[i].count);
        EXPECT_DOUBLE_EQ(report.reasons[i].share,
                         static_cast<double>(rj::Reasons()[i].count) / rj::kNotPassed);
    }

    ASSERT_EQ(report.pools.size(), 3u);
    EXPECT_EQ(report.pools[0].pool, "addr");
    EXPECT_EQ(report.pools[0].used, 1);
    EXPECT_EQ(report.pools[0].left, 449);
    EXPECT_EQ(report.pools[1].pool, "ip,mac");
    // A pool known only by its claims still has a used count, but the number left is absent; 0
    // would read as a file used up.
    EXPECT_EQ(report.pools[1].used, 1);
    EXPECT_FALSE(report.pools[1].left.has_value()) << "no file given for it";
    EXPECT_EQ(report.pools[2].pool, "sn");
    EXPECT_EQ(report.pools[2].used, 3);
    EXPECT_EQ(report.pools[2].left, 2);
}

// One station's figures are the line's when only its records are asked
// for; a port narrows them to that port's attempts.
TYPED_TEST(JournalReportCases, HostAndPortNarrowTheRecords) {
    ReportQuery query = rj::DayQuery();
    query.filter.host = "st-2";
    JournalReport report = this->Report(query);
    EXPECT_EQ(report.host, "st-2");
    ExpectFigures(report.total, rj::kSt2, "line of st-2");
    ASSERT_EQ(report.stations.size(), 1u);
    ExpectFigures(report.stations[0].figures, rj::kSt2, "st-2");
    EXPECT_EQ(report.firstHour, "2026-12-14T08");
    EXPECT_EQ(report.lastHour, "2026-12-14T09");
    // Both reasons have the same count, so each has half of the failures and the tie is ordered by
    // code.
    ASSERT_EQ(report.reasons.size(), 2u);
    EXPECT_EQ(report.reasons[0].code, "no-reply");
    EXPECT_EQ(report.reasons[1].code, "unknown");
    EXPECT_DOUBLE_EQ(report.reasons[0].share, 0.5);

    // COM2: C (sn-2, pass), F (-, pass), G (-, fail), H (sn-4, interrupted).
    query.filter.host = "";
    query.filter.port = "COM2";
    report = this->Report(query);
    EXPECT_EQ(report.port, "COM2");
    // F and G have no unit id, yet the four records make 4 units, so a record without an id is a
    // unit of its own. C and F pass, which gives yields of 2 / 4 = 0.5 and no retests.
    ExpectFigures(report.total, {4, 4, 2, 2, 300, 800}, "COM2");
}

// A period without records: zeros, no yields or times, no stations or
// hours; the pools are the line's state and stay.
TYPED_TEST(JournalReportCases, AnEmptyPeriodHasZerosAndNoYields) {
    ReportQuery query = rj::DayQuery();
    query.filter.since = "2027-01-01";
    query.filter.until = "";
    const JournalReport report = this->Report(query);
    EXPECT_EQ(report.firstHour, "");
    EXPECT_EQ(report.lastHour, "");
    // The -1 times are fillers: with 0 units ExpectFigures returns before it reads them.
    ExpectFigures(report.total, {0, 0, 0, 0, -1, -1}, "line");
    EXPECT_TRUE(report.stations.empty());
    EXPECT_TRUE(report.hours.empty());
    EXPECT_TRUE(report.reasons.empty());
    EXPECT_EQ(report.pools.size(), 3u);
}

// Without an end of the period, a station is quiet against the moment
// given as now.
TYPED_TEST(JournalReportCases, WithoutAnEndAStationIsQuietAgainstNow) {
    ReportQuery query = rj::DayQuery();
    query.filter.until = "";
    // With until empty, now ends the period. An hour back from it is 09:40, and the last record of
    // st-2 at 09:10 lies before that.
    query.now = "2026-12-14T10:40:00.000Z";
    JournalReport report = this->Report(query);
    ASSERT_EQ(report.stations.size(), 2u);
    EXPECT_EQ(report.stations[0].last.unit, "sn-9") << "N is in the period now";
    EXPECT_FALSE(report.stations[0].quiet);
    EXPECT_TRUE(report.stations[1].quiet);
    // The hour now begins at 10:31:00.001, and the last record of st-1 has to lie before that to
    // make the station quiet.
    query.now = "2026-12-14T11:31:00.001Z";
    report = this->Report(query);
    EXPECT_TRUE(report.stations[0].quiet) << "last record more than an hour ago";
}

// A row an older journal took by its number in a file stays taken: it is
// not among the rows left of that file.
TYPED_TEST(JournalReportCases, ARowTakenByNumberInAnOlderJournalIsNotLeft) {
    // A backing of its own, since the fixture's one is already filled. The old schema must be
    // written before the first connection, which then finds a journal to upgrade.
    TypeParam old;
    ASSERT_EQ(old.Problem(), "");
    ASSERT_EQ(old.WriteSchemaOne(), "");
    std::unique_ptr<IJournalStore> upgraded = old.Connect();
    ASSERT_NE(upgraded, nullptr);
    ReportQuery query;
    // The old journal took row 1 of this path by number, so 2 of the 3 rows are left, while used
    // counts claims by content and stays 0.
    query.pools = {Pool("/units.csv", "sn", {"SN-7", "SN-8", "SN-9"})};
    query.now = "2027-01-01T00:00:00.000Z";
    JournalReport report;
    std::string error;
    ASSERT_TRUE(upgraded->Report(query, report, error)) << error;
    ASSERT_EQ(report.pools.size(), 1u);
    EXPECT_EQ(report.pools[0].used, 0) << "no claim by content";
    EXPECT_EQ(report.pools[0].left, 2) << "row 1 is taken by its number";
    EXPECT_EQ(report.total.units, 1);
    EXPECT_EQ(report.total.passed, 0);
    ASSERT_EQ(report.reasons.size(), 1u);
    EXPECT_EQ(report.reasons[0].code, "unknown") << "a failure of a journal without codes";
}

}  // namespace
