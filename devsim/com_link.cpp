#include "devsim/com_link.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "serial/discovery/com_ports.h"

namespace devsim {

namespace fs = std::filesystem;

namespace {

// A new name is created in place; an existing one is replaced by writing a
// link beside it and renaming it over, so readers never see the name missing
// while it changes.
bool PlaceLink(const std::string& path, const std::string& target, std::string& error) {
    if (::symlink(target.c_str(), path.c_str()) == 0) return true;
    if (errno != EEXIST) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string temporary = path + ".new." + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0) {
        error = "cannot create " + temporary + ": " + std::strerror(errno);
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// A lock that covers the whole file.
struct flock WholeFileLock(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

// Whether the descriptor still names what the path names now: a lock file
// removed or replaced between the open and the lock is no lock at all.
bool SameFile(int fd, const std::string& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Every other link of the directory that leads to `target` and that no
// living device holds: left by a device that died, whose terminal the
// system has now handed to this one.
void RemoveStaleLinksTo(const std::string& directory, int number, const std::string& target,
                        std::string& note) {
    std::error_code ec;
    const fs::path wanted = fs::weakly_canonical(target, ec);
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        const int other = ComNumberOfLinkName(it->path().filename().string());
        if (other == 0 || other == number || !fs::is_symlink(it->symlink_status(ec))) continue;
        std::error_code resolveError;
        const fs::path leadsTo = fs::weakly_canonical(it->path(), resolveError);
        if (resolveError || leadsTo != wanted || ComLinkHeld(directory, other)) continue;
        if (::unlink(it->path().c_str()) == 0) {
            if (!note.empty()) note += "; ";
            note += "removed " + it->path().string() + " -> " + target +
                    ", left by a device that is gone";
        }
    }
}

}  // namespace

std::string ComLockPath(const std::string& directory, int number) {
    return (fs::path(directory) / (".com" + std::to_string(number) + ".lock")).string();
}

std::unique_ptr<ComLinkLock> ComLinkLock::Take(const std::string& directory, int number,
                                               std::string& error) {
    std::error_code ec;
    fs::create_directories(directory, ec);
    if (ec) {
        error = "cannot create " + directory + ": " + ec.message();
        return nullptr;
    }
    const std::string path = ComLockPath(directory, number);
    // The file may be removed by its last holder between our open and our
    // lock; then try again on the new one.
    constexpr int kAttempts = 5;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            error = "cannot open " + path + ": " + std::strerror(errno);
            return nullptr;
        }
        struct flock lock = WholeFileLock(F_WRLCK);
        if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
            const int code = errno;
            ::close(fd);
            if (code == EAGAIN || code == EACCES) {
                error = "COM" + std::to_string(number) +
                        " is held by another running varnel-devsim (" + path +
                        " is locked); stop it or choose another --com";
            } else {
                error = "cannot lock " + path + ": " + std::strerror(code);
            }
            return nullptr;
        }
        if (SameFile(fd, path)) {
            // The holder's PID, for a curious user; the lock is what counts.
            const std::string pid = std::to_string(::getpid()) + "\n";
            if (::ftruncate(fd, 0) == 0) {
                [[maybe_unused]] ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
            }
            return std::unique_ptr<ComLinkLock>(new ComLinkLock(fd, path));
        }
        ::close(fd);
    }
    error = "cannot lock " + path + ": it keeps being replaced";
    return nullptr;
}

ComLinkLock::ComLinkLock(int fd, std::string path) : fd(fd), path(std::move(path)) {}

ComLinkLock::~ComLinkLock() {
    // Removed while still locked: a device that opens it meanwhile finds
    // its descriptor no longer names the file and tries again.
    ::unlink(path.c_str());
    ::close(fd);
}

bool ComLinkHeld(const std::string& directory, int number) {
    const std::string path = ComLockPath(directory, number);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;  // no lock file: nobody holds it
    // Only asks: taking the lock, even briefly, could turn away a device
    // that is starting on that number right now.
    struct flock lock = WholeFileLock(F_WRLCK);
    const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

std::string ComLinkPath(const std::string& directory, int number) {
    return (fs::path(directory) / ComLinkName(number)).string();
}

std::unique_ptr<ComLink> ComLink::Create(const std::string& directory, int number,
                                         const std::string& target, std::string& error,
                                         std::string& note) {
    std::error_code ec;
    fs::create_directories(directory, ec);
    if (ec) {
        error = "cannot create " + directory + ": " + ec.message();
        return nullptr;
    }
    std::string path = ComLinkPath(directory, number);
    fs::file_status status = fs::symlink_status(path, ec);
    if (fs::exists(status)) {
        if (!fs::is_symlink(status)) {
            error = path + " exists and is not a link; remove it or choose another --com";
            return nullptr;
        }
        std::string old = fs::read_symlink(path, ec).string();
        if (fs::exists(path, ec)) note = "replacing " + path + " -> " + old;
    }
    RemoveStaleLinksTo(directory, number, target, note);
    if (!PlaceLink(path, target, error)) return nullptr;
    return std::unique_ptr<ComLink>(new ComLink(path, target));
}

ComLink::ComLink(std::string path, std::string target)
    : path(std::move(path)), target(std::move(target)) {}

ComLink::~ComLink() {
    std::error_code ec;
    if (fs::read_symlink(path, ec).string() == target && !ec) ::unlink(path.c_str());
}

}  // namespace devsim
