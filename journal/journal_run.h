// One run that writes to a device, on record: Open saves the record before
// the first write with the result "interrupted", Close saves it again with
// the result, the end time and the duration. A process killed between the
// two leaves "interrupted" in the journal; a run object that goes away
// without Close (an early return) closes its record as interrupted too.
//
// Errors: Open and Close return false with a reason. Threads: one run is
// used by one thread at a time; the store may be shared.
#pragma once

#include <chrono>
#include <string>

#include "journal/journal_record.h"
#include "journal/journal_store.h"
#include "journal/reason_code.h"

class CJournalRun {
  public:
    // `base` holds what is known before the run: port, device, operation.
    CJournalRun(IJournalStore& store, JournalRecord base);
    ~CJournalRun();
    CJournalRun(const CJournalRun&) = delete;
    CJournalRun& operator=(const CJournalRun&) = delete;

    // Fills in the uuid, start time, host and user, and saves.
    bool Open(std::string& error);
    // Saves what the record holds now (e.g. once the values are known).
    bool Update(std::string& error);
    // `code` and `reason` say why a run did not pass (ReasonCode::None and
    // "" for a pass).
    bool Close(const std::string& result, ReasonCode code, const std::string& reason,
               std::string& error);

    bool IsOpen() const { return opened && !closed; }
    JournalRecord& Record() { return record; }
    const JournalRecord& Record() const { return record; }
    IJournalStore& Store() { return store; }

  private:
    IJournalStore& store;
    JournalRecord record;
    std::chrono::steady_clock::time_point startedAt{};
    bool opened = false;
    bool closed = false;
};

// "2026-12-14T21:30:05.123Z"
std::string UtcTimeText(std::chrono::system_clock::time_point when);
// A random (version 4) UUID in its usual text form.
std::string NewRecordUuid();
// This machine's name, and the user the process runs as.
std::string JournalHostName();
std::string JournalUserName();
