/*
 * Finds the home and base directories from the environment, with the password database as the
 * fallback for home. ConfigHome and StateHome go through BaseDirectory, which asks HomeDirectory
 * only when its variable holds no absolute path. An empty home is passed up as an empty result.
 */
#include "os/user_directories.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace {

// When sysconf cannot tell how large a password entry may be.
constexpr size_t kPasswdBufferFallback = 16384;
// Past this an entry is not read at all: no sane entry needs it.
constexpr size_t kPasswdBufferLimit = 1 << 20;

// The size test keeps "/" whole and guards back() against an empty string.
std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string PasswdHome() {
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    size_t size = suggested > 0 ? static_cast<size_t>(suggested) : kPasswdBufferFallback;
    for (; size <= kPasswdBufferLimit; size *= 2) {
        std::vector<char> buffer(size);
        passwd entry{};
        passwd* found = nullptr;
        const int failure = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        // The buffer was too small: try again with twice the size, until the limit is passed.
        if (failure == ERANGE) continue;
        if (failure != 0 || found == nullptr || found->pw_dir == nullptr) return std::string();
        // Copied into the returned string before the buffer that holds it goes.
        return found->pw_dir;
    }
    return std::string();
}

std::string BaseDirectory(const char* variable, const char* underHome) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') return WithoutTrailingSlashes(value);
    const std::string home = HomeDirectory();
    if (home.empty()) return std::string();
    // A home of "/" is dropped here, giving "/.config" and not "//.config".
    return (home == "/" ? std::string() : home) + underHome;
}

}  // namespace

std::string HomeDirectory() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return WithoutTrailingSlashes(home);
    return WithoutTrailingSlashes(PasswdHome());
}

std::string ConfigHome() {
    return BaseDirectory("XDG_CONFIG_HOME", "/.config");
}

std::string StateHome() {
    return BaseDirectory("XDG_STATE_HOME", "/.local/state");
}
