#include "journal/sqlite_calls.h"

#include "os/shared_library.h"

namespace {

// The library and its calls, looked up once and never closed before the
// process ends: sessions on several threads open journal files at the same
// moment, and a library opened and closed by each user races in the loader.
struct LoadedSqlite {
    CSharedLibrary library{kSqliteLibraryName};
    SqliteCalls calls;

    LoadedSqlite() {
        if (!library.Loaded()) return;
#define VARNEL_SQLITE_LOAD(name) library.Load(calls.name, #name);
        VARNEL_SQLITE_CALLS(VARNEL_SQLITE_LOAD)
#undef VARNEL_SQLITE_LOAD
    }
};

}  // namespace

const SqliteCalls* LoadSqlite() {
    // Made by the first caller (a function-local static is initialised
    // once; other callers wait for it) and never changed after, as libpq's
    // table (journal/pq_calls.cpp).
    static const LoadedSqlite loaded;
    return loaded.library.Loaded() ? &loaded.calls : nullptr;
}
