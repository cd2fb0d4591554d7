#include "editing/line_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Large enough that a read call brings many lines, small enough to stay
// in the cache.
constexpr size_t kBufferSize = 256 * 1024;
// A small file gets a buffer of its own size (one read brings it all, the
// next tells its end), so that reading a few lines does not first clear a
// quarter megabyte.
constexpr size_t kSmallestBuffer = 4096;

}  // namespace

FileReadResult CFileLineReader::Open(const std::string& path, size_t limit) {
    sizeLimit = limit;
    bytesRead = 0;
    begin = end = 0;
    size_t size = 0;
    result = OpenRegularFile(path, sizeLimit, file, size);
    error = result == FileReadResult::Failed ? errno : 0;
    atEnd = result != FileReadResult::Read;
    if (!atEnd) {
        const size_t wanted = std::clamp(size + 1, kSmallestBuffer, kBufferSize);
        if (buffer.size() < wanted) buffer.resize(wanted);
    }
    return result;
}

// Moves what is left to the front, makes room for at least one more
// buffer's worth when the line being read fills it, and reads. False at the
// end of the file or when reading stopped.
bool CFileLineReader::Fill() {
    if (begin > 0) {
        std::memmove(buffer.data(), buffer.data() + begin, end - begin);
        end -= begin;
        begin = 0;
    }
    if (end == buffer.size()) buffer.resize(buffer.size() * 2);
    for (;;) {
        ssize_t got = read(file.Get(), buffer.data() + end, buffer.size() - end);
        if (got < 0) {
            if (errno == EINTR) continue;
            error = errno;
            result = FileReadResult::Failed;
            return false;
        }
        if (got == 0) return false;
        bytesRead += static_cast<size_t>(got);
        if (bytesRead > sizeLimit) {
            result = FileReadResult::TooLarge;
            return false;
        }
        end += static_cast<size_t>(got);
        return true;
    }
}

bool CFileLineReader::Next(std::string_view& line) {
    if (atEnd) return false;
    size_t searched = begin;  // no "\n" before here in the unread part
    for (;;) {
        const void* found = std::memchr(buffer.data() + searched, '\n', end - searched);
        if (found != nullptr) {
            const size_t newline =
                static_cast<size_t>(static_cast<const char*>(found) - buffer.data());
            line = std::string_view(buffer.data() + begin, newline - begin);
            begin = newline + 1;
            return true;
        }
        searched = end - begin;  // offsets shift to the front with Fill
        if (!Fill()) break;
    }
    atEnd = true;
    if (result != FileReadResult::Read || begin == end) return false;
    line = std::string_view(buffer.data() + begin, end - begin);  // the unterminated last line
    begin = end;
    return true;
}
