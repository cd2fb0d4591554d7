#include "os/write_all.h"

#include <unistd.h>

#include <cerrno>

bool WriteAll(int fd, std::string_view data) {
    size_t written = 0;
    while (written < data.size()) {
        const ssize_t done = ::write(fd, data.data() + written, data.size() - written);
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (done == 0) {
            // write(2) gives 0 only for a zero-byte request; a device that
            // does it anyway would keep this loop turning.
            errno = EIO;
            return false;
        }
        written += static_cast<size_t>(done);
    }
    return true;
}
