// A pseudo-terminal for tests of the real back end: the test plays the
// device on the master side, the port opens the slave path.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "os/unique_fd.h"

class PseudoTerminal {
  public:
    PseudoTerminal() : m_master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK)) {
        char name[128] = {};
        if (m_master.Valid() && ::grantpt(m_master.Get()) == 0 && ::unlockpt(m_master.Get()) == 0 &&
            ::ptsname_r(m_master.Get(), name, sizeof name) == 0) {
            m_slavePath = name;
        }
    }

    bool Valid() const { return m_master.Valid() && !m_slavePath.empty(); }
    const std::string& SlavePath() const { return m_slavePath; }

    bool Write(const std::string& bytes) {
        return ::write(m_master.Get(), bytes.data(), bytes.size()) ==
               static_cast<ssize_t>(bytes.size());
    }

    // Reads until `count` bytes came or the limit passed.
    std::string Read(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::string bytes;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (bytes.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                break;
            }
            pollfd entry{m_master.Get(), POLLIN, 0};
            if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
                continue;
            }
            char buffer[256];
            const ssize_t done = ::read(m_master.Get(), buffer, sizeof buffer);
            if (done > 0) {
                bytes.append(buffer, static_cast<size_t>(done));
            }
        }
        return bytes;
    }

    // Waits until bytes can be read, without reading them.
    bool WaitReadable(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        pollfd entry{m_master.Get(), POLLIN, 0};
        return ::poll(&entry, 1, static_cast<int>(limit.count())) > 0 &&
               (entry.revents & POLLIN) != 0;
    }

    // The device hangs up.
    void CloseMaster() { m_master.Reset(); }

    // Whether the slave side was opened and closed again since the last
    // open (the master then sees a hang-up), without waiting.
    bool HungUp() const {
        pollfd entry{m_master.Get(), POLLIN, 0};
        return ::poll(&entry, 1, 0) > 0 && (entry.revents & POLLHUP) != 0;
    }

  private:
    UniqueFd m_master;
    std::string m_slavePath;
};
