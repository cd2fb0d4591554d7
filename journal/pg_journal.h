// The journal on a PostgreSQL server, through libpq (loaded at the first
// connection, journal/pq_calls.h): the same tables as the local file, made or upgraded only by
// Init (`varnel-cli journal init`, the journal's owner); a connection checks their version and
// needs no right but to insert, read and call the owner's function that gives a unit row back. The
// connection is made on first use and made again after the server went away; a call that finds the
// server unreachable fails and the next one tries again. Saving is idempotent (the record's uuid is
// the key and an older revision never replaces a newer one), so a record sent twice after a lost
// acknowledgement is still one record.
//
// Every wait has an end: the connection (connect_timeout), each statement
// on the server (statement_timeout), each answer awaited here, and a
// connection gone quiet (keepalives, tcp_user_timeout).
//
// Errors: false with a reason naming the server without its password.
// Threads: one connection per object; its calls are serialised by a mutex.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "journal/connection_text.h"
#include "journal/journal_store.h"

struct pg_conn;
struct pg_result;
struct PqCalls;

// Frees a libpq result through the process's libpq.
struct PqResultDeleter {
    const PqCalls* pq = nullptr;
    void operator()(pg_result* result) const;
};

class CPgJournal : public IJournalStore {
  public:
    // `connection`: a libpq connection URI or key=value string.
    explicit CPgJournal(std::string connection);
    ~CPgJournal() override;
    CPgJournal(const CPgJournal&) = delete;
    CPgJournal& operator=(const CPgJournal&) = delete;

    // Connects (if not connected) and checks that the tables are of this
    // program's version; it never makes them.
    bool Connect(std::string& error);
    // Makes or upgrades the tables (run by the journal's owner).
    bool Init(std::string& error) override;

    // Where the server's notices go (one line each, naming the server);
    // none: dropped. Set before the first call.
    void SetNoticeSink(std::function<void(const std::string&)> sink) {
        noticeSink = std::move(sink);
    }

    bool Save(const JournalRecord& record, std::string& error) override;
    // Every record in one transaction: all are on the server or none.
    bool SaveAll(const std::vector<JournalRecord>& records, std::string& error) override;
    bool List(const JournalFilter& filter, std::vector<JournalRecord>& records,
              std::string& error) override;
    bool Report(const ReportQuery& query, JournalReport& report, std::string& error) override;
    bool ClaimUnitRow(const UnitPool& pool, const std::string& recordUuid, int64_t& row,
                      std::string& error) override;
    bool ReleaseUnitRow(const UnitPool& pool, int64_t row, const std::string& recordUuid,
                        std::string& error) override;
    std::string Describe() const override { return described; }

  private:
    using Answer = std::unique_ptr<pg_result, PqResultDeleter>;
    static void TakeNotice(void* self, const char* message);
    // Runs one statement and waits for its answer at most a fixed time;
    // null with the reason when it failed (the connection is dropped when
    // it broke or did not answer).
    Answer Execute(const char* sql, const std::vector<std::string>& arguments, std::string& error);
    bool WriteRecord(const JournalRecord& record, std::string& error);
    bool ConnectLocked(std::string& error);
    bool ConnectUnchecked(std::string& error);
    bool CheckSchema(std::string& error);
    bool CreateSchema(std::string& error);
    bool Run(const char* sql, const std::vector<std::string>& arguments, std::string& error,
             int* changed = nullptr);
    void Drop();

    std::mutex mutex;
    const std::string connection;
    const std::string described;
    const std::string problem;    // why the text is not used; empty when it is
    const PqCalls* pq = nullptr;  // the process's libpq, from the first connection
    pg_conn* conn = nullptr;
    std::function<void(const std::string&)> noticeSink;
};
