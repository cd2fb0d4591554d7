// Which journal a run writes to, and opening it:
//   - `--journal` when given, else the environment's VARNEL_JOURNAL;
//   - a URI of a server store's scheme ("postgresql://" or "postgres://":
//     PostgreSQL), chosen from one table in journal_location.cpp: the
//     server, through the local file (records wait there while the server
//     is away);
//   - any other text: the path of a SQLite journal file;
//   - nothing: ${XDG_STATE_HOME:-~/.local/state}/varnel/journal.sqlite.
// The directory of the default file is made private (0700) and must be the
// user's own, not writable by others, and not a link.
//
// A server's text that holds a password is refused, with where to put the
// password instead (journal/connection_text.h).
//
// Errors: null with a reason that never holds a password. Threads: any.
#pragma once

#include <memory>
#include <string>

#include "journal/journal_store.h"

inline constexpr char kJournalEnvironment[] = "VARNEL_JOURNAL";

// The default journal file; empty when neither XDG_STATE_HOME (absolute)
// nor HOME is set.
std::string DefaultJournalPath();

// `given` (may be empty), else VARNEL_JOURNAL, else empty for the default.
std::string JournalSelector(const std::string& given);

// `selector` names a server store by its scheme.
bool IsServerJournal(const std::string& selector);

// A server that cannot take a record is said once per store on standard
// error ("<program>: journal: record kept in <file>, not sent to <server>:
// <reason>"); the server's notices only with `showServerNotices` (--trace).
std::unique_ptr<IJournalStore> OpenJournal(const std::string& selector, std::string& error,
                                           bool showServerNotices = false);

// The journal a listing reads, opened so that nothing is made or written:
// a SQLite file read-only (a missing one, or its directory, is an error and
// is not made); a server alone, with the records that wait in the local
// file for it read from there (journal/server_listing.h), the file not
// made when it is missing.
std::unique_ptr<IJournalStore> OpenJournalForReading(const std::string& selector,
                                                     std::string& error,
                                                     bool showServerNotices = false);

// Makes the directories of `path` that are missing (0700); the last one
// must then be a directory of this user that no one else may write to.
bool MakePrivateDirectory(const std::string& path, std::string& error);
