// A private directory for harnesses that work through files: on tmpfs when
// there is one (a write is flushed to disk before its rename), removed with
// everything in it when the process ends.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace varnel_fuzz {

inline const std::string& ScratchDir() {
    // Never freed: the clean-up at exit still needs the name.
    static const std::string* const dir = new std::string([] {
        std::string base = "/dev/shm";
        if (access(base.c_str(), W_OK) != 0) {
            const char* tmp = std::getenv("TMPDIR");
            base = tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
        }
        std::string pattern = base + "/varnel-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(ScratchDir(), ignored);
        });
        return pattern;
    }());
    return *dir;
}

}  // namespace varnel_fuzz
