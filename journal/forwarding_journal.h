// The journal of a station that reports to a server: every record is saved
// in the local SQLite journal first and then sent to the server; what the
// server has not acknowledged stays marked in the local file and is sent
// with the next save or flush once the server answers again, also by a
// later run. A record the server already holds is never doubled: the server
// keeps one row per uuid and the newest revision.
//
// Unit rows are handed out by the local journal: the unit-values file
// belongs to the station that reads it.
//
// Errors: Save fails only when the local file cannot take the record; a
// server that does not answer is not an error for Save (the record waits),
// and is reported by Flush. Threads: any; a save made while another thread
// sends to the server returns once its record is in the local file, and
// that thread sends it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "journal/sqlite_journal.h"

class CForwardingJournal : public IJournalStore {
  public:
    // `server`: any store that keeps records elsewhere (a PostgreSQL
    // server); its Save must keep one record per uuid and revision.
    CForwardingJournal(std::unique_ptr<CSqliteJournal> local,
                       std::unique_ptr<IJournalStore> server);

    bool Save(const JournalRecord& record, std::string& error) override;
    // From the server, after sending what waits.
    bool List(const JournalFilter& filter, std::vector<JournalRecord>& records,
              std::string& error) override;
    bool ClaimUnitRow(const std::string& source, int64_t rowCount, const std::string& recordUuid,
                      int64_t& row, std::string& error) override;
    bool ReleaseUnitRow(const std::string& source, int64_t row, const std::string& recordUuid,
                        std::string& error) override;
    std::string Describe() const override;
    bool Flush(std::string& error) override;

  private:
    void SendWaiting();

    std::mutex flushMutex;  // one sender at a time: records go in order
    // A save's sending: whether a session is sending, and whether records
    // were saved since it last looked.
    std::mutex sendMutex;
    bool sending = false;
    bool sendAgain = false;
    std::unique_ptr<CSqliteJournal> local;
    std::unique_ptr<IJournalStore> server;
};
