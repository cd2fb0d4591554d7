/*
 * Pins the file with a descriptor, asks /proc for that descriptor's name, and turns to realpath
 * whenever the answer cannot be used.
 */
#include "os/canonical_path.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string_view>

#include "os/unique_fd.h"

namespace {

// What /proc gives for a file that was removed after the look-up.
constexpr std::string_view kDeletedMark = " (deleted)";

}  // namespace

std::string CanonicalPath(const std::string& path) {
    UniqueFd found(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!found.Valid()) {
        return std::string();
    }
    char text[PATH_MAX];
    const std::string self = "/proc/self/fd/" + std::to_string(found.Get());
    const ssize_t length = ::readlink(self.c_str(), text, sizeof text);
    // readlink neither terminates the text nor reports a cut, so a result that fills the whole
    // buffer counts as truncated and is left to realpath.
    if (length > 0 && static_cast<size_t>(length) < sizeof text && text[0] == '/') {
        const std::string_view name(text, static_cast<size_t>(length));
        if (!name.ends_with(kDeletedMark)) {
            return std::string(name);
        }
    }
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}
