// varnel-cli journal: the journal's records, oldest first, as one line each,
// as a table with a header row (TSV or CSV) or as one JSON document, read
// without making or writing anything; and journal init.
//
// Errors: a journal that cannot be opened or read is reported on standard
// error and gives PortUnavailable (the store is out of reach) or BadInput.
// Threads: main thread.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/exit_status.h"
#include "descriptions/description.h"
#include "journal/journal_record.h"
#include "journal/journal_store.h"

ExitStatus ListJournal(const CliOptions& options, std::FILE* results);
// journal init: makes or upgrades the selected journal's tables and says
// so on `results`; run once by the journal's owner.
ExitStatus InitJournal(const CliOptions& options, std::FILE* results);

// One line: started, ended, host, user, port, device, USB serial, USB port
// path, unit, operation, result, verify, duration (ms), backup, reason and
// the parameters as name=before>after, comma-separated; tab-separated.
// With `typed` (journal --describe FILE) the line gains one more field, the
// parameters' typed values as name=before>after separated by "; ", and each
// parameter in JSON its before_typed, written_typed and after_typed (null
// where the description does not read the value). The journal keeps hex.
struct JournalTyping {
    Description description;
    TextLanguage language;
};
std::string JournalRecordLine(const JournalRecord& record, const JournalTyping* typed = nullptr);
std::string JournalRecordsJson(const std::vector<JournalRecord>& records,
                               const JournalTyping* typed = nullptr);

// --format tsv and csv: a header row of the column names (the JSON
// document's keys; unit_values.file and unit_values.row for its
// unit_values, params_typed with --describe), then one row per record:
// every field the JSON document holds, the parameters as in the line
// above. TSV lines end with LF and keep each field terminal-safe as the
// line does; CSV is RFC 4180 (CR LF, quoted fields) with the bytes as the
// journal keeps them.
enum class JournalTableForm { Tsv, Csv };
std::vector<std::string> JournalColumnNames(bool typed);
std::vector<std::string> JournalRecordFields(const JournalRecord& record,
                                             const JournalTyping* typed);
std::string JournalRecordsTable(const std::vector<JournalRecord>& records, JournalTableForm form,
                                const JournalTyping* typed = nullptr);

// The journal the commands that only read list (journal, report): the
// selected store opened so that nothing is made or written in it
// (OpenJournalForReading, journal/journal_location.h); null with the
// reason written to standard error when it cannot be.
std::unique_ptr<IJournalStore> OpenCommandJournal(const CliOptions& options);
