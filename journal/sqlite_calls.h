// libsqlite3, loaded when a journal file is first opened: commands that
// write nothing (read, export, ports) and a window that submits nothing do
// not pay for loading it at every start. The library stays loaded while the
// object lives.
//
// Errors: Loaded() is false when the library or one of its calls is
// missing. Threads: the loaded calls are SQLite's own and follow its rules.
#pragma once

#include <sqlite3.h>

#include "os/shared_library.h"

class CSqliteCalls {
  public:
    static constexpr char kLibraryName[] = "libsqlite3.so.0";

    CSqliteCalls() : library(kLibraryName) {
        if (!library.Loaded()) return;
        library.Load(sqlite3_bind_int64, "sqlite3_bind_int64");
        library.Load(sqlite3_bind_text, "sqlite3_bind_text");
        library.Load(sqlite3_busy_handler, "sqlite3_busy_handler");
        library.Load(sqlite3_changes, "sqlite3_changes");
        library.Load(sqlite3_close_v2, "sqlite3_close_v2");
        library.Load(sqlite3_column_int, "sqlite3_column_int");
        library.Load(sqlite3_column_int64, "sqlite3_column_int64");
        library.Load(sqlite3_column_text, "sqlite3_column_text");
        library.Load(sqlite3_errcode, "sqlite3_errcode");
        library.Load(sqlite3_errmsg, "sqlite3_errmsg");
        library.Load(sqlite3_exec, "sqlite3_exec");
        library.Load(sqlite3_finalize, "sqlite3_finalize");
        library.Load(sqlite3_free, "sqlite3_free");
        library.Load(sqlite3_open_v2, "sqlite3_open_v2");
        library.Load(sqlite3_prepare_v2, "sqlite3_prepare_v2");
        library.Load(sqlite3_prepare_v3, "sqlite3_prepare_v3");
        library.Load(sqlite3_reset, "sqlite3_reset");
        library.Load(sqlite3_step, "sqlite3_step");
    }

    bool Loaded() const { return library.Loaded(); }

    // Named as in SQLite, so that the calls read as SQLite's own.
    decltype(&::sqlite3_bind_int64) sqlite3_bind_int64 = nullptr;
    decltype(&::sqlite3_bind_text) sqlite3_bind_text = nullptr;
    decltype(&::sqlite3_busy_handler) sqlite3_busy_handler = nullptr;
    decltype(&::sqlite3_changes) sqlite3_changes = nullptr;
    decltype(&::sqlite3_close_v2) sqlite3_close_v2 = nullptr;
    decltype(&::sqlite3_column_int) sqlite3_column_int = nullptr;
    decltype(&::sqlite3_column_int64) sqlite3_column_int64 = nullptr;
    decltype(&::sqlite3_column_text) sqlite3_column_text = nullptr;
    decltype(&::sqlite3_errcode) sqlite3_errcode = nullptr;
    decltype(&::sqlite3_errmsg) sqlite3_errmsg = nullptr;
    decltype(&::sqlite3_exec) sqlite3_exec = nullptr;
    decltype(&::sqlite3_finalize) sqlite3_finalize = nullptr;
    decltype(&::sqlite3_free) sqlite3_free = nullptr;
    decltype(&::sqlite3_open_v2) sqlite3_open_v2 = nullptr;
    decltype(&::sqlite3_prepare_v2) sqlite3_prepare_v2 = nullptr;
    decltype(&::sqlite3_prepare_v3) sqlite3_prepare_v3 = nullptr;
    decltype(&::sqlite3_reset) sqlite3_reset = nullptr;
    decltype(&::sqlite3_step) sqlite3_step = nullptr;

  private:
    CSharedLibrary library;
};
