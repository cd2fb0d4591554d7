#include "journal/pq_calls.h"

#include "os/shared_library.h"

namespace {

// The library and its calls, looked up once. The library is never closed
// before the process ends: a library opened and closed by each of its
// users (each session, on its own thread) races in the loader with
// another user opening it at the same moment.
struct LoadedPq {
    CSharedLibrary library{kPqLibraryName};
    PqCalls calls;

    LoadedPq() {
        if (!library.Loaded()) return;
#define VARNEL_PQ_LOAD(name) library.Load(calls.name, #name);
        VARNEL_PQ_CALLS(VARNEL_PQ_LOAD)
#undef VARNEL_PQ_LOAD
    }
};

}  // namespace

const PqCalls* LoadPq() {
    // The one piece of state the process shares: made by the first caller
    // (a function-local static is initialised once, other callers wait for
    // it, as with std::call_once) and never changed after, so every thread
    // reads the same finished table. Its owner would otherwise have to be
    // passed from main() through every front end down to the store.
    static const LoadedPq loaded;
    return loaded.library.Loaded() ? &loaded.calls : nullptr;
}
