#include "serial/port_lock_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "serial/unique_fd.h"

namespace {

constexpr const char* kLockDirectoryVariable = "VARNEL_LOCK_DIR";
constexpr const char* kSystemLockDirectories[] = {"/run/lock", "/var/lock"};
constexpr std::string_view kDevPrefix = "/dev/";
constexpr std::string_view kLockPrefix = "LCK..";
// A stale file is removed and the lock tried again; a second stale file in
// a row means another program is racing for the device: it wins.
constexpr int kAttempts = 3;
constexpr mode_t kLockFileMode = 0644;  // others read the PID

bool IsDirectory(const char* path) {
    struct stat node {};
    return ::stat(path, &node) == 0 && S_ISDIR(node.st_mode);
}

// The PID a lock file names; 0 when it names none (empty, garbage). The
// HDB form is ASCII; blanks around the number are allowed.
pid_t ReadLockPid(const std::string& path) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!file.Valid()) {
        return 0;
    }
    char text[32] = {};
    ssize_t length;
    do {
        length = ::read(file.Get(), text, sizeof text - 1);
    } while (length < 0 && errno == EINTR);
    if (length <= 0) {
        return 0;
    }
    text[length] = '\0';
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || pid <= 0 || pid > INT_MAX) {
        return 0;
    }
    while (*end == ' ' || *end == '\n' || *end == '\r' || *end == '\t') {
        ++end;
    }
    return *end == '\0' ? static_cast<pid_t>(pid) : 0;
}

bool ProcessAlive(pid_t pid) {
    // EPERM: it lives, under another user.
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

enum class Placed { Done, Exists, Skipped };

// Makes the lock file in one step, so that nobody ever reads it half
// written: the content goes to a temporary file that is then hard-linked
// under the lock's name (link fails when the name exists). A directory this
// user may not write, or any other failure to make the file, skips the
// lock.
Placed PlaceLockFile(const std::string& directory, const std::string& path,
                     const std::string& content) {
    std::string temporary = directory + "/LTMP.varnel.XXXXXX";
    UniqueFd file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!file.Valid()) {
        return Placed::Skipped;
    }
    const bool written = ::fchmod(file.Get(), kLockFileMode) == 0 && WriteAll(file.Get(), content);
    file.Reset();
    Placed placed = Placed::Skipped;
    if (written) {
        if (::link(temporary.c_str(), path.c_str()) == 0) {
            placed = Placed::Done;
        } else if (errno == EEXIST) {
            placed = Placed::Exists;
        }
    }
    ::unlink(temporary.c_str());
    return placed;
}

}  // namespace

std::string PortLockDirectory() {
    const char* chosen = std::getenv(kLockDirectoryVariable);
    if (chosen != nullptr && chosen[0] != '\0') {
        return chosen;
    }
    for (const char* directory : kSystemLockDirectories) {
        if (IsDirectory(directory)) {
            return directory;
        }
    }
    return {};
}

std::string PortLockFileName(const std::string& devicePath) {
    std::string name;
    if (devicePath.starts_with(kDevPrefix)) {
        name = devicePath.substr(kDevPrefix.size());
    } else {
        const size_t slash = devicePath.rfind('/');
        name = slash == std::string::npos ? devicePath : devicePath.substr(slash + 1);
    }
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    return std::string(kLockPrefix) + name;
}

std::string PortLockContent(pid_t pid) {
    char text[32];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

int CPortLockFile::Acquire(const std::string& devicePath) {
    Release();
    m_holder = 0;
    const std::string directory = PortLockDirectory();
    if (directory.empty() || ::access(directory.c_str(), W_OK) != 0) {
        return 0;  // nowhere to lock: exclusive use and flock remain
    }
    char resolved[PATH_MAX];
    const std::string device =
        ::realpath(devicePath.c_str(), resolved) != nullptr ? resolved : devicePath;
    const std::string path = directory + "/" + PortLockFileName(device);
    const std::string content = PortLockContent(::getpid());
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        switch (PlaceLockFile(directory, path, content)) {
            case Placed::Done:
                m_path = path;
                return 0;
            case Placed::Skipped:
                return 0;
            case Placed::Exists:
                break;
        }
        const pid_t holder = ReadLockPid(path);
        // This very process counts as a holder too: another port of ours
        // has the device under a second COM number.
        if (holder > 0 && (holder == ::getpid() || ProcessAlive(holder))) {
            m_holder = holder;
            return EBUSY;
        }
        // A dead owner's file, or one that names nobody: stale.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            return 0;  // not ours to remove (a sticky directory): no lock
        }
    }
    return EBUSY;
}

void CPortLockFile::Release() {
    if (m_path.empty()) {
        return;
    }
    // Someone may have broken the lock and taken it since; theirs stays.
    if (ReadLockPid(m_path) == ::getpid()) {
        ::unlink(m_path.c_str());
    }
    m_path.clear();
}
