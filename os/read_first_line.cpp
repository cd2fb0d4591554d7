/*
 * Reads a file in chunks up to a line break, the limit or the end of the file, then cuts the text
 * to its first line.
 */
#include "os/read_first_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "os/unique_fd.h"

std::string ReadFirstLine(const std::string& path, size_t limit) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!file.Valid()) return std::string();
    std::string text;
    char chunk[256];
    // The last chunk can overshoot the limit by up to 255 bytes, hence the final cut.
    while (text.size() < limit) {
        const ssize_t got = ::read(file.Get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::string();
        if (got == 0) break;
        text.append(chunk, static_cast<size_t>(got));
        if (text.find('\n') != std::string::npos) break;
    }
    const size_t end = text.find('\n');
    if (end != std::string::npos) text.resize(end);
    if (text.size() > limit) text.resize(limit);
    return text;
}
