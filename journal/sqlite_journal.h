// The journal in a local SQLite file. Many processes may write one file at
// once: the file is in WAL mode and each writer waits for the others (busy
// timeout) instead of failing. The schema is made on first use and its
// version kept in the file (PRAGMA user_version); a file made by a newer
// program is refused rather than changed.
//
// Records that a server has not acknowledged yet are tracked here too, for
// the forwarding store: PendingRecords and MarkForwarded.
//
// Errors: false with a reason (the path and SQLite's message). Threads:
// one connection per object; its calls are serialised by a mutex, and
// saves made from several threads at the same moment are committed in one
// transaction (each returns once its own record is committed).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "journal/journal_store.h"

struct sqlite3;
struct sqlite3_stmt;

class CSqliteJournal : public IJournalStore {
  public:
    CSqliteJournal();
    ~CSqliteJournal() override;
    CSqliteJournal(const CSqliteJournal&) = delete;
    CSqliteJournal& operator=(const CSqliteJournal&) = delete;

    // Opens (and on first use creates, mode 0600) the file at `path`; its
    // directory must exist. A link at `path` is not followed.
    bool Open(const std::string& path, std::string& error);

    // Opens the file at `path` to be read only: nothing is made, changed or
    // set up, neither the file nor the files SQLite keeps beside it (a file
    // whose writers are all gone is read as it stands; beside a writer the
    // reader shares its index). A file of an older schema is listed as it
    // stands (its records have no reason code and no first attempt); a
    // missing file, one of a newer schema and anything Open refuses are
    // refused with what to do. The writing calls then fail.
    bool OpenReadOnly(const std::string& path, std::string& error);

    bool Save(const JournalRecord& record, std::string& error) override;
    bool List(const JournalFilter& filter, std::vector<JournalRecord>& records,
              std::string& error) override;
    bool Report(const ReportQuery& query, JournalReport& report, std::string& error) override;
    bool ClaimUnitRow(const UnitPool& pool, const std::string& recordUuid, int64_t& row,
                      std::string& error) override;
    bool ReleaseUnitRow(const UnitPool& pool, int64_t row, const std::string& recordUuid,
                        std::string& error) override;
    std::string Describe() const override { return path; }

    // Saves the record as Save does, meant for `server` (a server store's
    // Describe()): the first server a record is saved for is the one it is
    // sent to; a record saved with Save alone is sent to none.
    bool SaveFor(const JournalRecord& record, const std::string& server, std::string& error);
    // Records meant for `server` whose latest revision it has not
    // acknowledged, oldest first; only those `filter` selects.
    bool PendingRecords(const std::string& server, std::vector<JournalRecord>& records,
                        std::string& error, const JournalFilter& filter = {});
    // The server holds the revision of each record given (or a later one);
    // one transaction.
    bool MarkAllForwarded(const std::vector<JournalRecord>& records, std::string& error);

  private:
    // A record waiting to be saved, and how its save ended.
    struct PendingSave {
        const JournalRecord* record = nullptr;
        const std::string* server = nullptr;  // the server it is meant for; null: none
        bool done = false;
        bool saved = false;
        std::string error;
    };

    // Writes the waiting saves, and those that join while it writes, in one
    // transaction; returns every save it took.
    std::vector<PendingSave*> SaveTogether();
    std::vector<PendingSave*> TakeWaiting();
    void SaveAlone(PendingSave& save);
    bool WriteRecord(const JournalRecord& record, const std::string* server, std::string& error);
    bool Enqueue(PendingSave& mine);
    bool MarkOneForwarded(const std::string& uuid, int64_t revision, std::string& error);
    bool Execute(const char* sql, std::string& error);
    bool ExecuteWhenFree(const char* sql, std::string& error);
    bool RunWrite(const char* sql, const std::function<void(sqlite3_stmt*)>& bind, const char* what,
                  std::string& error);
    bool CreateSchema(std::string& error);
    // The read-only connection, as the files beside the journal are now.
    bool ConnectReading(std::string& error);
    bool CheckReadableVersion(std::string& error);
    bool TableExists(const char* name);
    bool WriterAppeared() const;
    bool LoadRecords(const std::string& sql, const std::vector<std::string>& arguments,
                     std::vector<JournalRecord>& records, std::string& error,
                     const char* paramsSql = nullptr);
    std::string Failure(const std::string& what) const;
    // The statement for `sql` (one of this file's constant texts), prepared
    // on its first use and kept with the connection; null on failure.
    sqlite3_stmt* Prepared(const char* sql);

    struct StatementFinalizer {
        void operator()(sqlite3_stmt* statement) const;
    };
    using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;
    static Statement Owned(sqlite3_stmt* statement) { return Statement(statement); }

    std::mutex mutex;
    sqlite3* db = nullptr;
    std::string path;
    bool readOnly = false;
    // Read as it stands, without locks: no writer had it open (no "-wal").
    bool readAsItStands = false;
    // Read-only, a file of schema 1 or 2: one row per record, no codes.
    bool olderRecords = false;
    std::chrono::steady_clock::time_point busyUntil;  // of the wait under way
    // Each save runs the same three statements; parsing them anew every
    // time cost more than running them.
    std::map<const char*, Statement> prepared;
    // Saves waiting for the transaction being written (see Save).
    std::mutex queueMutex;
    std::condition_variable queueChanged;
    std::vector<PendingSave*> waiting;
    bool writing = false;
};
