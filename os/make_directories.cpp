/*
 * Makes a path's directories from the outermost inwards, one mkdir for each prefix.
 */
#include "os/make_directories.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

bool MakeDirectories(const std::string& path, mode_t mode, std::string& error) {
    // Starting at 1 skips a leading slash: "/a/b" gives "/a", then "/a/b".
    for (size_t slash = 1; slash <= path.size(); ++slash) {
        if (slash != path.size() && path[slash] != '/') continue;
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), mode) == 0 || errno == EEXIST) continue;
        error = part + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
