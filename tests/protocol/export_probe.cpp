// A program that exports the protocol functions the way varnel does. It
// calls none of them and uses no C++ library type itself, so that whatever
// its dynamic symbol table holds comes from the protocol module: it looks
// each name up there and fails if one is missing or an internal one shows.
#include <dlfcn.h>

#include <cstdio>

#include "tests/protocol/exported_names.h"

int main() {
    int failures = 0;
    for (const char* name : varnel::test::kExportedNames) {
        if (dlsym(RTLD_DEFAULT, name) == nullptr) {
            std::printf("not exported: %s\n", name);
            ++failures;
        }
    }
    for (const char* name : varnel::test::kHiddenNames) {
        if (dlsym(RTLD_DEFAULT, name) != nullptr) {
            std::printf("exported but internal: %s\n", name);
            ++failures;
        }
    }
    std::printf("%d problem(s)\n", failures);
    return failures == 0 ? 0 : 1;
}
