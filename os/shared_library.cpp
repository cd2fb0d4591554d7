#include "os/shared_library.h"

#include <dlfcn.h>

// RTLD_NODELETE: a library once loaded stays mapped until the process
// ends. The libraries a store loads (libpq and what it needs) keep
// thread-local data; unmapped at dlclose, that data is left dangling in
// the thread's records, which the leak checker reads at exit and crashes on.
CSharedLibrary::CSharedLibrary(const char* name)
    : handle(dlopen(name, RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE)) {}

CSharedLibrary::~CSharedLibrary() {
    if (handle != nullptr) dlclose(handle);
}

void* CSharedLibrary::Symbol(const char* name) const {
    return handle != nullptr ? dlsym(handle, name) : nullptr;
}
