// Where journal records are kept: an interface with one implementation per
// kind of store (a local SQLite file, a PostgreSQL server, and the local
// file that forwards to a server). The store is chosen by the scheme of its
// selector (journal/journal_location.cpp). A new kind of store is one file
// pair (its class), one line in that scheme table and one fixture in
// tests/journal/journal_store_cases.h, whose cases every store passes.
//
// Errors: each call returns false with a one-line reason that never holds
// a password. Threads: one store object may be used from several threads;
// each implementation serialises its own calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "journal/journal_record.h"
#include "journal/journal_report.h"
#include "journal/unit_pool.h"

inline constexpr int kJournalSchemaVersion = 3;

class IJournalStore {
  public:
    virtual ~IJournalStore() = default;

    // Adds the record's revision; the store keeps every revision and lists
    // the highest. Saving the same revision twice changes nothing.
    virtual bool Save(const JournalRecord& record, std::string& error) = 0;

    // Saves each record; a store that can saves them together (one
    // transaction, one round trip). False at the first that failed.
    virtual bool SaveAll(const std::vector<JournalRecord>& records, std::string& error) {
        for (const JournalRecord& record : records) {
            if (!Save(record, error)) return false;
        }
        return true;
    }

    // Makes the store's tables, or brings those of an older version up to
    // date keeping every record (`varnel-cli journal init`, run by the
    // journal's owner). A server store never does this on its own: a
    // station's role may only insert and read. Stores made on first use
    // (a local file): true.
    virtual bool Init(std::string& error) {
        (void)error;
        return true;
    }

    // Records that match, each as its latest revision, oldest first.
    virtual bool List(const JournalFilter& filter, std::vector<JournalRecord>& records,
                      std::string& error) = 0;

    // The line's figures over the records `query` selects, counted by the
    // store itself (journal/report_sql.h) and completed by
    // CompleteJournalReport: a server sends the figures, not the records.
    virtual bool Report(const ReportQuery& query, JournalReport& report, std::string& error) = 0;

    // Hands the first row of `pool` (in its file's order) whose content no
    // record has taken yet to `recordUuid`, atomically: two stations at once
    // get two rows. `row` is its number (1 = rowKeys[0]), 0 when every row
    // is taken. A row handed out stays taken unless released.
    virtual bool ClaimUnitRow(const UnitPool& pool, const std::string& recordUuid, int64_t& row,
                              std::string& error) = 0;

    // Gives row `row` of `pool` back, for a unit that failed before anything
    // was written to it. Only the record that took the row may release it.
    virtual bool ReleaseUnitRow(const UnitPool& pool, int64_t row, const std::string& recordUuid,
                                std::string& error) = 0;

    // What the store is, for messages: a path, or a server without its
    // password.
    virtual std::string Describe() const = 0;

    // Records kept locally that a server has not acknowledged yet are sent
    // now; true when none is left waiting. Stores without a server: true.
    virtual bool Flush(std::string& error) {
        (void)error;
        return true;
    }
};
