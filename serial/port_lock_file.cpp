#include "serial/port_lock_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <utility>

#include "os/canonical_path.h"
#include "os/read_first_line.h"
#include "os/unique_fd.h"
#include "os/write_all.h"

namespace {

constexpr const char* kLockDirectoryVariable = "VARNEL_LOCK_DIR";
constexpr const char* kSystemLockDirectories[] = {"/run/lock", "/var/lock"};
constexpr std::string_view kDevPrefix = "/dev/";
constexpr std::string_view kLockPrefix = "LCK..";
// A stale file is removed and the lock tried again; a second stale file in
// a row means another program is racing for the device: it wins.
constexpr int kAttempts = 3;
constexpr mode_t kLockFileMode = 0644;  // others read the PID
// An empty lock file this young is another program's, between creating it
// and writing its PID.
constexpr time_t kFreshEmptyLockSeconds = 5;
// Enough of a lock file for the PID, the program and the host.
constexpr size_t kLockReadLimit = 256;
constexpr size_t kMaxProgramName = 32;

bool IsDirectory(const char* path) {
    struct stat node {};
    return ::stat(path, &node) == 0 && S_ISDIR(node.st_mode);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The PID at the start of a lock file's first line: ASCII digits with
// blanks around them, as the HDB form and the "PID\nprogram\nhost\n" form
// of other programs write it; or the old 4-byte binary form. 0 when the
// file names none.
pid_t ParseLockPid(std::string_view text) {
    if (text.size() == sizeof(int) &&
        std::any_of(text.begin(), text.end(), [](char c) { return c < ' ' || c > '~'; })) {
        int binary = 0;
        std::memcpy(&binary, text.data(), sizeof binary);
        return binary > 0 ? static_cast<pid_t>(binary) : 0;
    }
    std::string_view line = text.substr(0, text.find('\n'));
    size_t at = 0;
    while (at < line.size() && IsBlank(line[at])) ++at;
    long long pid = 0;
    size_t digits = 0;
    for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at, ++digits) {
        pid = pid * 10 + (line[at] - '0');
        if (pid > INT_MAX) return 0;
    }
    while (at < line.size() && (IsBlank(line[at]) || line[at] == '\r')) ++at;
    if (digits == 0 || at != line.size() || pid <= 0) return 0;
    return static_cast<pid_t>(pid);
}

// The program named on a lock file's second line; "" when there is none.
// Only printable ASCII is kept: the name ends up in messages.
std::string ParseLockProgram(std::string_view text) {
    const size_t newline = text.find('\n');
    if (newline == std::string_view::npos) return {};
    std::string_view line = text.substr(newline + 1);
    line = line.substr(0, line.find('\n'));
    std::string program;
    for (char c : line) {
        if (c > ' ' && c <= '~' && program.size() < kMaxProgramName) program += c;
    }
    return program;
}

enum class LockState {
    Missing,     // gone meanwhile
    NotRegular,  // a FIFO, device, directory or link: no lock of anybody's
    Unreadable,  // there, but this user may not read it
    Read,
};

struct LockContent {
    LockState state = LockState::Missing;
    pid_t pid = 0;
    std::string program;
    bool empty = false;
    time_t modified = 0;
};

// Reads a lock file without blocking (a FIFO would wait for a writer
// forever) and without following a link.
LockContent ReadLock(const std::string& path) {
    LockContent lock;
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!file.Valid()) {
        if (errno == ENOENT) {
            lock.state = LockState::Missing;
        } else if (errno == ELOOP || errno == ENXIO) {
            lock.state = LockState::NotRegular;  // a link, or a socket
        } else {
            lock.state = LockState::Unreadable;
        }
        return lock;
    }
    struct stat node {};
    if (::fstat(file.Get(), &node) != 0 || !S_ISREG(node.st_mode)) {
        lock.state = LockState::NotRegular;
        return lock;
    }
    char text[kLockReadLimit];
    ssize_t length;
    do {
        length = ::read(file.Get(), text, sizeof text);
    } while (length < 0 && errno == EINTR);
    lock.state = LockState::Read;
    if (length <= 0) {
        lock.empty = length == 0;
        lock.modified = node.st_mtime;
        return lock;
    }
    const std::string_view content(text, static_cast<size_t>(length));
    lock.pid = ParseLockPid(content);
    lock.program = ParseLockProgram(content);
    return lock;
}

// The process's own name from /proc; "" when it cannot be read.
std::string ProcessName(pid_t pid) {
    const std::string name = ReadFirstLine("/proc/" + std::to_string(pid) + "/comm");
    std::string printable;
    for (char c : name) {
        if (c >= ' ' && c <= '~' && printable.size() < kMaxProgramName) printable += c;
    }
    return printable;
}

bool ProcessAlive(pid_t pid) {
    // EPERM: it lives, under another user.
    return ::kill(pid, 0) == 0 || errno != ESRCH;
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
    m_holderProgram.clear();
    const std::string directory = PortLockDirectory();
    if (directory.empty() || ::access(directory.c_str(), W_OK) != 0) {
        return 0;  // nowhere to lock: exclusive use and flock remain
    }
    const std::string canonical = CanonicalPath(devicePath);
    const std::string& device = canonical.empty() ? devicePath : canonical;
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
        const LockContent lock = ReadLock(path);
        switch (lock.state) {
            case LockState::Missing:
                continue;  // its holder let it go meanwhile
            case LockState::NotRegular:
                return 0;  // nobody's lock, and not ours to remove: no lock
            case LockState::Unreadable:
                return EBUSY;  // whose it is cannot be told: it is respected
            case LockState::Read:
                break;
        }
        // This very process counts as a holder too: another port of ours
        // has the device under a second COM number.
        if (lock.pid > 0 && (lock.pid == ::getpid() || ProcessAlive(lock.pid))) {
            m_holder = lock.pid;
            m_holderProgram = lock.program;
            return EBUSY;
        }
        if (lock.empty && std::time(nullptr) - lock.modified < kFreshEmptyLockSeconds) {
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
    if (ReadLock(m_path).pid == ::getpid()) {
        ::unlink(m_path.c_str());
    }
    m_path.clear();
}

std::string CPortLockFile::HolderText() const {
    return DescribeHolder(m_holder, m_holderProgram);
}

std::string DescribeHolder(pid_t pid, const std::string& program) {
    if (pid <= 0) {
        return {};
    }
    const std::string name = program.empty() ? ProcessName(pid) : program;
    return "(" + (name.empty() ? std::string() : name + ", ") + "pid " + std::to_string(pid) + ")";
}

std::string PortLockHolderText(const std::string& devicePath) {
    const std::string directory = PortLockDirectory();
    if (directory.empty()) {
        return {};
    }
    const std::string canonical = CanonicalPath(devicePath);
    const std::string& device = canonical.empty() ? devicePath : canonical;
    const LockContent lock = ReadLock(directory + "/" + PortLockFileName(device));
    if (lock.state != LockState::Read || lock.pid <= 0 || !ProcessAlive(lock.pid)) {
        return {};
    }
    return DescribeHolder(lock.pid, lock.program);
}

namespace {

PortLockEntry EntryOf(const std::string& directory, const std::string& name) {
    PortLockEntry entry;
    const LockContent lock = ReadLock(directory + "/" + name);
    if (lock.state != LockState::Read) return entry;
    entry.path = directory + "/" + name;
    entry.device = name.substr(sizeof("LCK..") - 1);
    entry.pid = lock.pid;
    entry.program = lock.program;
    entry.alive = lock.pid > 0 && ProcessAlive(lock.pid);
    return entry;
}

}  // namespace

PortLockEntry FindPortLock(const std::string& devicePath) {
    const std::string directory = PortLockDirectory();
    if (directory.empty()) return {};
    char resolved[PATH_MAX];
    const std::string device =
        ::realpath(devicePath.c_str(), resolved) != nullptr ? resolved : devicePath;
    return EntryOf(directory, PortLockFileName(device));
}

std::vector<PortLockEntry> PortLocks() {
    std::vector<PortLockEntry> locks;
    const std::string directory = PortLockDirectory();
    if (directory.empty()) return locks;
    std::vector<std::string> names;
    if (DIR* listing = ::opendir(directory.c_str())) {
        while (const dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            if (name.rfind("LCK..", 0) == 0 && name.size() > sizeof("LCK..") - 1) {
                names.push_back(name);
            }
        }
        ::closedir(listing);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        PortLockEntry entry = EntryOf(directory, name);
        if (!entry.path.empty()) locks.push_back(std::move(entry));
    }
    return locks;
}
