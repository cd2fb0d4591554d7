#include "serial/discovery/udev_calls.h"

#include "os/shared_library.h"

namespace {

// The library and its calls, looked up once and never closed before the
// process ends: a library opened and closed by each of its users (each
// session, on its own thread) races in the loader with another user
// opening it at the same moment.
struct LoadedUdev {
    CSharedLibrary library{kUdevLibraryName};
    UdevCalls calls;

    LoadedUdev() {
        if (!library.Loaded()) return;
#define VARNEL_UDEV_LOAD(name) library.Load(calls.name, #name);
        VARNEL_UDEV_CALLS(VARNEL_UDEV_LOAD)
#undef VARNEL_UDEV_LOAD
    }
};

}  // namespace

const UdevCalls* LoadUdev() {
    // Made by the first caller (a function-local static is initialised
    // once; other callers wait for it) and never changed after.
    static const LoadedUdev loaded;
    return loaded.library.Loaded() ? &loaded.calls : nullptr;
}
