// A server journal opened to be listed: the server's records, and those of
// this station's local file that wait to be sent to that server, read from
// the file without sending them or marking anything (a listing writes
// nothing, on the server or here). Where the file holds a newer revision of
// a record than the server, the file's is listed. How many records come
// from the file is said through `tell` ("listed from FILE, not yet sent to
// SERVER: 2 records").
//
// Errors: List fails when the server cannot be read; a local file that
// cannot be read is said through `tell` and the server's records are
// listed alone. The writing calls fail. Threads: any (the stores serialise
// their own calls).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "journal/sqlite_journal.h"

class CServerListing : public IJournalStore {
  public:
    using Tell = std::function<void(const std::string& line)>;

    // `local`: the station's file opened read-only, or null when there is
    // none; `localProblem`: why it could not be read (said at the first
    // listing), or empty.
    CServerListing(std::unique_ptr<CSqliteJournal> local, std::string localProblem,
                   std::unique_ptr<IJournalStore> server, Tell tell);

    bool Save(const JournalRecord& record, std::string& error) override;
    bool List(const JournalFilter& filter, std::vector<JournalRecord>& records,
              std::string& error) override;
    // The server's figures: it counts what it holds. Records still waiting
    // in the local file are not in them, and how many is said through
    // `tell`.
    bool Report(const ReportQuery& query, JournalReport& report, std::string& error) override;
    bool ClaimUnitRow(const UnitPool& pool, const std::string& recordUuid, int64_t& row,
                      std::string& error) override;
    bool ReleaseUnitRow(const UnitPool& pool, int64_t row, const std::string& recordUuid,
                        std::string& error) override;
    std::string Describe() const override { return server->Describe(); }

  private:
    std::unique_ptr<CSqliteJournal> local;
    std::string localProblem;
    std::unique_ptr<IJournalStore> server;
    Tell tell;
};
