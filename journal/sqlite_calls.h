// libsqlite3, loaded when a journal file is first opened rather than
// linked: the commands that write nothing (read, export, describe, ports)
// are most of the runs, and loading the library and binding its calls at
// every start cost them about a tenth of a read's CPU time. Each call is
// named once, in the list below; the table is loaded once per process and
// kept until the process ends, as libpq's is (journal/pq_calls.h).
//
// Errors: LoadSqlite() is null when the library or one of its calls is
// missing. Threads: any; the calls are SQLite's own and follow its rules.
#pragma once

#include <sqlite3.h>

// Every SQLite call the journal makes.
#define VARNEL_SQLITE_CALLS(X) \
    X(sqlite3_bind_int64)      \
    X(sqlite3_bind_text)       \
    X(sqlite3_busy_handler)    \
    X(sqlite3_changes)         \
    X(sqlite3_close_v2)        \
    X(sqlite3_column_count)    \
    X(sqlite3_column_int)      \
    X(sqlite3_column_int64)    \
    X(sqlite3_column_text)     \
    X(sqlite3_column_type)     \
    X(sqlite3_errcode)         \
    X(sqlite3_errmsg)          \
    X(sqlite3_exec)            \
    X(sqlite3_finalize)        \
    X(sqlite3_free)            \
    X(sqlite3_open_v2)         \
    X(sqlite3_prepare_v2)      \
    X(sqlite3_prepare_v3)      \
    X(sqlite3_reset)           \
    X(sqlite3_step)

inline constexpr char kSqliteLibraryName[] = "libsqlite3.so.0";
// Said when it cannot be loaded, with the Debian package that holds it (a
// dependency of the packages, so only a broken installation lacks it).
inline constexpr char kSqliteMissingText[] =
    "libsqlite3.so.0 cannot be loaded; install the package libsqlite3-0 (sudo apt install "
    "libsqlite3-0)";

// Named as in SQLite, so that the calls read as SQLite's own.
struct SqliteCalls {
#define VARNEL_SQLITE_DECLARE(name) decltype(&::name) name = nullptr;
    VARNEL_SQLITE_CALLS(VARNEL_SQLITE_DECLARE)
#undef VARNEL_SQLITE_DECLARE
};

// The process's table, loaded by the first call (from any thread).
const SqliteCalls* LoadSqlite();
