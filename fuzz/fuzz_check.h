// What every harness shares: a broken invariant ends the run with a line
// that says which one, so that a finding reads as more than "it crashed".
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace varnel_fuzz {

[[noreturn]] inline void Fail(const char* file, int line, const char* condition,
                              const std::string& detail) {
    std::fprintf(stderr, "\n%s:%d: invariant broken: %s\n", file, line, condition);
    if (!detail.empty()) std::fprintf(stderr, "  %s\n", detail.c_str());
    std::fflush(stderr);
    std::abort();
}

// Bytes as C-escaped text for a failure line.
inline std::string Shown(std::string_view bytes) {
    std::string text = "\"";
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            text += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            text += escaped;
        }
    }
    return text + "\"";
}

}  // namespace varnel_fuzz

#define FUZZ_CHECK(condition, detail)                                                \
    do {                                                                             \
        if (!(condition)) varnel_fuzz::Fail(__FILE__, __LINE__, #condition, detail); \
    } while (false)
