/*
 * Ties one dlopen handle to an object's lifetime; a null handle makes every lookup give null.
 */
#include "os/shared_library.h"

#include <dlfcn.h>

CSharedLibrary::CSharedLibrary(const char* name) : handle(dlopen(name, RTLD_LAZY | RTLD_LOCAL)) {}

CSharedLibrary::~CSharedLibrary() {
    if (handle != nullptr) dlclose(handle);
}

void* CSharedLibrary::Symbol(const char* name) const {
    return handle != nullptr ? dlsym(handle, name) : nullptr;
}
