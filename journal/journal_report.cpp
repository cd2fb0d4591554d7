/*
 * Turns the counts a store leaves in a report into the finished report. CompleteJournalReport
 * marks the stations gone quiet, adds the hours without units, works out each reason's share and
 * sorts the lists. Times stay text in a fixed-width UTC form, so comparing strings compares
 * moments; SecondsOf and TextOf convert them only to step by an hour. FillQuietHours takes its
 * hosts from the stations and its range from firstHour and lastHour, so these must be set
 * beforehand.
 */
#include "journal/journal_report.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <map>
#include <utility>

namespace {

constexpr time_t kHourSeconds = 3600;
// The most hours a station's quiet ones are filled in for (five years): a
// record with a start far in the future must not make millions of rows;
// past it only the hours with units are listed.
constexpr int kMostFilledHours = 24 * 366 * 5;

// "YYYY-MM-DDTHH[:MM[:SS]]" at the start of `text` as seconds since the
// epoch (UTC); `digits` is how much of it there must be.
std::optional<time_t> SecondsOf(const std::string& text, size_t length) {
    // `length` must not exceed the 19 characters of this pattern; callers pass 13 (to the hour) or
    // 19 (to the second).
    const char* pattern = "dddd-dd-ddTdd:dd:dd";
    if (text.size() < length) return std::nullopt;
    for (size_t i = 0; i < length; ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        if (pattern[i] == 'd' ? !digit : text[i] != pattern[i]) return std::nullopt;
    }
    // A field beyond `length` counts as 0: with 13, minutes and seconds are 0 whatever follows in
    // the text.
    auto number = [&](size_t at) { return at + 2 <= length ? std::stoi(text.substr(at, 2)) : 0; };
    std::tm parts{};
    parts.tm_year = std::stoi(text.substr(0, 4)) - 1900;
    parts.tm_mon = std::stoi(text.substr(5, 2)) - 1;
    parts.tm_mday = std::stoi(text.substr(8, 2));
    parts.tm_hour = number(11);
    parts.tm_min = number(14);
    parts.tm_sec = number(17);
    // Only the shape was checked above; timegm carries values out of range over, so hour 24 of the
    // 14th becomes hour 0 of the 15th.
    return timegm(&parts);
}

std::string TextOf(time_t seconds, const char* format) {
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    const size_t length = std::strftime(text, sizeof text, format, &parts);
    return std::string(text, length);
}

// An hour before `moment` (a record's start time text), in the same form.
std::string HourBefore(const std::string& moment) {
    const std::optional<time_t> seconds = SecondsOf(moment, 19);
    if (!seconds) return moment;
    // The fraction and "Z" are carried over unchanged: "2027-01-03T18:00:00.000Z" gives
    // "2027-01-03T17:00:00.000Z".
    return TextOf(*seconds - kHourSeconds, "%Y-%m-%dT%H:%M:%S") + moment.substr(19);
}

std::optional<double> ShareOf(int64_t part, int64_t whole) {
    if (whole <= 0) return std::nullopt;
    return static_cast<double>(part) / static_cast<double>(whole);
}

void FillQuietHours(JournalReport& report) {
    // Ordered by host, then hour, which is also the order the report's hours need.
    std::map<std::pair<std::string, std::string>, ReportHour> byKey;
    for (ReportHour& hour : report.hours) {
        // The key copies both texts before the hour is moved from.
        std::pair<std::string, std::string> key(hour.host, hour.hour);
        byKey.emplace(std::move(key), std::move(hour));
    }
    if (!report.firstHour.empty() && !report.lastHour.empty()) {
        for (const ReportStation& station : report.stations) {
            int filled = 0;
            // From "2026-12-14T22" to "2026-12-15T01" this visits 22, 23, 00 and 01. `filled`
            // counts hours that had units too, and an hour that cannot be read ends the loop, as
            // its successor is empty.
            for (std::string hour = report.firstHour;
                 !hour.empty() && hour <= report.lastHour && filled < kMostFilledHours;
                 hour = NextReportHour(hour), ++filled) {
                // Leaves an hour that already has figures as it is.
                byKey.try_emplace({station.host, hour}, ReportHour{station.host, hour, {}});
            }
        }
    }
    report.hours.clear();
    for (auto& [key, hour] : byKey) report.hours.push_back(std::move(hour));
}

}  // namespace

std::optional<double> ReportFigures::FirstPassYield() const {
    return ShareOf(firstPassed, units);
}

std::optional<double> ReportFigures::FinalYield() const {
    return ShareOf(passed, units);
}

std::string NextReportHour(const std::string& hour) {
    if (hour.size() != 13) return std::string();
    const std::optional<time_t> seconds = SecondsOf(hour, 13);
    if (!seconds) return std::string();
    return TextOf(*seconds + kHourSeconds, "%Y-%m-%dT%H");
}

std::string ReportPeriodEnd(const std::string& until, const std::string& now) {
    std::string given = until;
    if (!given.empty() && given.back() == 'Z') given.pop_back();
    // The latest moment of the precision given.
    const std::string latest = "0000-00-00T23:59:59.999Z";
    if (given.size() == 10 || given.size() == 13 || given.size() == 16 || given.size() == 19) {
        return given + latest.substr(given.size());
    }
    return now;
}

void CompleteJournalReport(const ReportQuery& query, JournalReport& report) {
    report.since = query.filter.since;
    report.until = query.filter.until;
    report.host = query.filter.host;
    report.port = query.filter.port;

    std::sort(report.stations.begin(), report.stations.end(),
              [](const ReportStation& a, const ReportStation& b) { return a.host < b.host; });
    const std::string quietBefore = HourBefore(ReportPeriodEnd(query.filter.until, query.now));
    for (ReportStation& station : report.stations) {
        // Strictly earlier: a station whose last record started exactly an hour before the end is
        // not quiet.
        station.quiet = station.last.started < quietBefore;
    }
    FillQuietHours(report);

    // The sum must be complete before any share is taken: counts 3 and 1 give 0.75 and 0.25. With
    // a sum of 0 the shares are 0.
    int64_t notPassed = 0;
    for (const ReportReason& reason : report.reasons) notPassed += reason.count;
    for (ReportReason& reason : report.reasons) {
        reason.share = ShareOf(reason.count, notPassed).value_or(0);
    }
    std::sort(report.reasons.begin(), report.reasons.end(),
              [](const ReportReason& a, const ReportReason& b) {
                  return a.count != b.count ? a.count > b.count : a.code < b.code;
              });
    std::sort(report.pools.begin(), report.pools.end(),
              [](const ReportPool& a, const ReportPool& b) { return a.pool < b.pool; });
}
