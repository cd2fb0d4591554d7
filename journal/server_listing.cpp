/*
 * Puts a station's unsent records beside what its server holds, for reading only. List takes the
 * server's rows first, drops those the local file has at a higher revision, adds the file's own
 * matching rows and sorts the result by start. Report leaves the server's figures untouched and
 * only tells how many local records they lack. Trouble with the local file becomes a told line and
 * never fails either call, while the writing calls refuse outright.
 */
#include "journal/server_listing.h"

#include <algorithm>
#include <map>

namespace {

constexpr char kOnlyListed[] = "opened to be listed: nothing is written";

}  // namespace

CServerListing::CServerListing(std::unique_ptr<CSqliteJournal> localFile, std::string problem,
                               std::unique_ptr<IJournalStore> serverStore, Tell tellLine)
    : local(std::move(localFile)),
      localProblem(std::move(problem)),
      server(std::move(serverStore)),
      tell(std::move(tellLine)) {}

bool CServerListing::Save(const JournalRecord&, std::string& error) {
    error = Describe() + ": " + kOnlyListed;
    return false;
}

bool CServerListing::ClaimUnitRow(const UnitPool&, const std::string&, int64_t& row,
                                  std::string& error) {
    // Zero is no row number, as rows count from 1, so a caller that reads it despite the failure
    // holds no row.
    row = 0;
    error = Describe() + ": " + kOnlyListed;
    return false;
}

bool CServerListing::ReleaseUnitRow(const UnitPool&, int64_t, const std::string&,
                                    std::string& error) {
    error = Describe() + ": " + kOnlyListed;
    return false;
}

bool CServerListing::Report(const ReportQuery& query, JournalReport& report, std::string& error) {
    if (!server->Report(query, report, error)) return false;
    if (!local || !tell) return true;
    const JournalFilter& f = query.filter;
    // Only port, since, until and host carry over, so a waiting record counts whatever its unit,
    // result, operation or reason code.
    const JournalFilter period = {"", f.port, f.since, "", f.until, f.host, "", ""};
    std::vector<JournalRecord> waiting;
    std::string problem;
    if (!local->PendingRecords(server->Describe(), waiting, problem, period)) {
        tell("records waiting to be sent may be missing from the report: " + problem);
    } else if (!waiting.empty()) {
        tell(std::to_string(waiting.size()) +
             (waiting.size() == 1 ? " record of the period waits" : " records of the period wait") +
             " in " + local->Describe() + " to be sent to " + server->Describe() +
             ", not in the report");
    }
    return true;
}

bool CServerListing::List(const JournalFilter& filter, std::vector<JournalRecord>& records,
                          std::string& error) {
    if (!server->List(filter, records, error)) return false;
    auto say = [this](const std::string& line) {
        if (tell) tell(line);
    };
    if (!localProblem.empty()) {
        say("records waiting to be sent are not listed: " + localProblem);
        // Cleared once said, so later listings on this object do not repeat it.
        localProblem.clear();
    }
    if (!local) return true;
    // Every waiting record, to know which of the server's are older than
    // the file's; and those the filter selects, to list.
    std::vector<JournalRecord> waiting;
    std::vector<JournalRecord> selected;
    std::string problem;
    // Pending records are matched to their server by this exact text, so it must equal the name
    // they were saved under.
    const std::string name = server->Describe();
    if (!local->PendingRecords(name, waiting, problem) ||
        !local->PendingRecords(name, selected, problem, filter)) {
        say("records waiting to be sent are not listed: " + problem);
        return true;
    }
    if (waiting.empty()) return true;
    std::map<std::string, int64_t> newest;
    for (const JournalRecord& record : waiting) newest[record.uuid] = record.revision;
    std::map<std::string, int64_t> listed;
    std::vector<JournalRecord> kept;
    for (JournalRecord& record : records) {
        auto found = newest.find(record.uuid);
        // With revision 1 on the server and 2 waiting here, the server's row goes even if revision
        // 2 no longer matches the filter; otherwise an outdated state would be listed. At equal
        // revisions the server's row stays.
        if (found != newest.end() && found->second > record.revision) continue;
        // Noted only for rows that stay, so a dropped row's newer revision can still come in from
        // the file below.
        listed[record.uuid] = record.revision;
        kept.push_back(std::move(record));
    }
    size_t fromFile = 0;
    for (JournalRecord& record : selected) {
        // The server holds it already (its acknowledgement was lost).
        if (listed.count(record.uuid) != 0) continue;
        kept.push_back(std::move(record));
        ++fromFile;
    }
    // By start, as both stores list; the server's first within one moment.
    std::stable_sort(kept.begin(), kept.end(), [](const JournalRecord& a, const JournalRecord& b) {
        return a.started < b.started;
    });
    records = std::move(kept);
    if (fromFile > 0) {
        say("listed from " + local->Describe() + ", not yet sent to " + name + ": " +
            std::to_string(fromFile) + (fromFile == 1 ? " record" : " records"));
    }
    return true;
}
