// What the report works out beside its SQL: the hours that follow one
// another across a day, a month and a year, and where a period ends.
#include "journal/journal_report.h"

#include <gtest/gtest.h>

namespace {

TEST(ReportHours, TheNextHourCrossesDaysMonthsAndYears) {
    EXPECT_EQ(NextReportHour("2026-12-14T09"), "2026-12-14T10");
    EXPECT_EQ(NextReportHour("2026-12-14T23"), "2026-12-15T00");
    EXPECT_EQ(NextReportHour("2028-02-28T23"), "2028-02-29T00");
    EXPECT_EQ(NextReportHour("2026-12-31T23"), "2027-01-01T00");
    EXPECT_EQ(NextReportHour("2026-12-14"), "");
    EXPECT_EQ(NextReportHour("2026-12-14Tx9"), "");
}

TEST(ReportPeriod, EndsAtTheLastMomentOfUntilsPrecisionElseNow) {
    const std::string now = "2027-01-03T18:00:00.000Z";
    EXPECT_EQ(ReportPeriodEnd("2026-12-14", now), "2026-12-14T23:59:59.999Z");
    EXPECT_EQ(ReportPeriodEnd("2026-12-14T10:30", now), "2026-12-14T10:30:59.999Z");
    EXPECT_EQ(ReportPeriodEnd("2026-12-14T10:30:05", now), "2026-12-14T10:30:05.999Z");
    EXPECT_EQ(ReportPeriodEnd("2026-12-14T10:30:05Z", now), "2026-12-14T10:30:05.999Z");
    EXPECT_EQ(ReportPeriodEnd("", now), now);
}

// A station with records is named in every hour of the period, at zero
// where it had no unit; one gone quiet is marked.
TEST(ReportCompletion, QuietHoursAreFilledAndQuietStationsMarked) {
    ReportQuery query;
    query.filter.until = "2026-12-14T12:00";
    JournalReport report;
    report.firstHour = "2026-12-14T10";
    report.lastHour = "2026-12-14T12";
    report.stations = {{"st-b", {}, {"2026-12-14T11:00:59.998Z", "", "", ""}, false},
                       {"st-a", {}, {"2026-12-14T11:01:00.000Z", "", "", ""}, false}};
    report.hours = {{"st-b", "2026-12-14T11", {1, 1, 1, 1, 5, 5}}};
    report.reasons = {{"b", 1, 0}, {"a", 1, 0}, {"c", 2, 0}};
    CompleteJournalReport(query, report);
    ASSERT_EQ(report.stations.size(), 2u);
    EXPECT_EQ(report.stations[0].host, "st-a");
    EXPECT_FALSE(report.stations[0].quiet) << "within the hour before 12:00:59.999";
    EXPECT_TRUE(report.stations[1].quiet);
    ASSERT_EQ(report.hours.size(), 6u);
    EXPECT_EQ(report.hours[0].host, "st-a");
    EXPECT_EQ(report.hours[0].hour, "2026-12-14T10");
    EXPECT_EQ(report.hours[4].host, "st-b");
    EXPECT_EQ(report.hours[4].hour, "2026-12-14T11");
    EXPECT_EQ(report.hours[4].figures.units, 1);
    EXPECT_EQ(report.hours[5].figures.units, 0);
    ASSERT_EQ(report.reasons.size(), 3u);
    EXPECT_EQ(report.reasons[0].code, "c");
    EXPECT_DOUBLE_EQ(report.reasons[0].share, 0.5);
    EXPECT_EQ(report.reasons[1].code, "a");
    EXPECT_EQ(report.reasons[2].code, "b");
}

// A record dated far ahead (a station's clock gone wrong) does not make a
// row for every hour up to it.
TEST(ReportCompletion, QuietHoursStopAtFiveYears) {
    JournalReport report;
    report.firstHour = "2026-12-14T10";
    report.lastHour = "9999-12-31T23";
    report.stations = {{"st", {}, {}, false}};
    report.hours = {{"st", "9999-12-31T23", {1, 1, 1, 1, 5, 5}}};
    CompleteJournalReport(ReportQuery{}, report);
    EXPECT_EQ(report.hours.size(), 24u * 366 * 5 + 1);
    EXPECT_EQ(report.hours.back().hour, "9999-12-31T23");
}

}  // namespace
