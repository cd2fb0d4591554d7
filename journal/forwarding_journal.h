// The journal of a station that reports to a server: every record is saved
// in the local SQLite journal first, marked with the server it is meant
// for, and then sent to that server (and no other) by the store's own
// forwarder thread; what the server has not acknowledged stays marked in
// the local file and is sent once the server answers again, also by a
// later run against the same server. A record the server already holds is
// never doubled: the server keeps one row per uuid and the newest revision.
//
// A save never waits for the server: it returns once its record is in the
// local file, and the forwarder sends what waits, every record found
// waiting in one transaction. After a failure the forwarder waits before
// it tries again (longer each time, up to a limit) instead of trying at
// every save; the first failure of a run is said once, through `tell`:
// "record kept in <file>, not sent to <server>: <reason>". When the store
// ends, what waits is sent unless the server is failing (then it waits in
// the file for a later run).
//
// Unit rows are handed out by the server, so that every station of the
// line draws from one pool; a station that cannot reach it hands out none.
//
// Errors: Save fails only when the local file cannot take the record; a
// server that does not answer is not an error for Save (the record waits),
// and is reported by Flush and List. Threads: any.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "journal/sqlite_journal.h"

class CForwardingJournal : public IJournalStore {
  public:
    using Tell = std::function<void(const std::string& line)>;

    // `server`: any store that keeps records elsewhere (a PostgreSQL
    // server); its Save must keep one record per uuid and revision, and
    // its Describe names it (records wait in the file under that name).
    CForwardingJournal(std::unique_ptr<CSqliteJournal> local, std::unique_ptr<IJournalStore> server,
                       Tell tell = {});
    ~CForwardingJournal() override;
    CForwardingJournal(const CForwardingJournal&) = delete;
    CForwardingJournal& operator=(const CForwardingJournal&) = delete;

    bool Save(const JournalRecord& record, std::string& error) override;
    // From the server, after sending what waits.
    bool List(const JournalFilter& filter, std::vector<JournalRecord>& records,
              std::string& error) override;
    // From the server, after sending what waits.
    bool Report(const ReportQuery& query, JournalReport& report, std::string& error) override;
    bool ClaimUnitRow(const UnitPool& pool, const std::string& recordUuid, int64_t& row,
                      std::string& error) override;
    bool ReleaseUnitRow(const UnitPool& pool, int64_t row, const std::string& recordUuid,
                        std::string& error) override;
    std::string Describe() const override;
    // Sends what waits now, on the caller's thread.
    bool Flush(std::string& error) override;
    // The server's tables (the local file makes its own on opening).
    bool Init(std::string& error) override;

  private:
    void Forward();
    bool SendWaiting(std::string& error);
    void TellOnce(const std::string& error);

    std::unique_ptr<CSqliteJournal> local;
    std::unique_ptr<IJournalStore> server;
    const std::string serverName;
    const Tell tell;

    std::mutex sendMutex;  // one sender at a time: records go in order
    // The forwarder's state: records saved since it last looked, the store
    // ending, the server failing at its last try, and whether it was said.
    std::mutex stateMutex;
    std::condition_variable wake;
    bool work = false;
    bool stopping = false;
    bool failing = false;
    bool told = false;
    std::thread forwarder;  // last: it starts once everything above is made
};
