/*
 * Judges a journal path by file metadata alone, opening nothing, and gives the first problem found
 * or an empty string. JournalFileProblem checks the directory, then the file, then the directory
 * above, then the companions; later steps use what earlier ones read, so the order matters. Owners
 * are compared with the effective user.
 */
#include "journal/journal_file_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Files SQLite makes beside the journal: whoever owns them reads and
// changes what is written.
constexpr const char* kCompanionSuffixes[] = {"-wal", "-shm", "-journal"};

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link (not followed)";
    return "not a regular file";
}

// Mode 1777 is shared, 0777 and 0755 are not: the sticky bit keeps users from replacing each
// other's files.
bool IsShared(const struct stat& directory) {
    return (directory.st_mode & S_IWOTH) != 0 && (directory.st_mode & S_ISVTX) != 0;
}

bool IsOthers(uid_t owner) {
    return owner != geteuid() && owner != 0;
}

// "j.sqlite" gives ".", "/j.sqlite" gives "/", "/a/j.sqlite" gives "/a".
std::string ParentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

std::string JournalFileProblem(const std::string& path, bool reading) {
    const std::string directoryPath = ParentOf(path);
    struct stat directory {};
    if (stat(directoryPath.c_str(), &directory) != 0) {
        return directoryPath + ": " + std::strerror(errno);
    }
    if ((directory.st_mode & S_IWOTH) != 0 && (directory.st_mode & S_ISVTX) == 0) {
        return directoryPath +
               ": every user may write to this directory (and replace the journal in it)";
    }
    struct stat file {};
    // lstat judges a link as a link, not as its target. ENOENT is the one failure let through: a
    // journal yet to be made still gets the remaining checks.
    const bool exists = lstat(path.c_str(), &file) == 0;
    if (!exists && errno != ENOENT) return path + ": " + std::strerror(errno);
    if (exists && !S_ISREG(file.st_mode)) return path + ": " + KindOf(file.st_mode);
    if (exists && IsShared(directory) && file.st_uid != geteuid()) {
        return path + ": a file of another user in a shared directory";
    }
    if (IsOthers(directory.st_uid)) {
        const std::string placePath = ParentOf(directoryPath);
        struct stat place {};
        if (directoryPath != "/" && stat(placePath.c_str(), &place) == 0 && IsShared(place)) {
            return directoryPath + ": a directory of another user in a shared directory";
        }
    }
    for (const char* suffix : kCompanionSuffixes) {
        const std::string companion = path + suffix;
        struct stat beside {};
        if (lstat(companion.c_str(), &beside) != 0) continue;
        if (!S_ISREG(beside.st_mode)) return companion + ": " + KindOf(beside.st_mode);
        // A listing by user 1002 takes a "-wal" of user 1001 when 1001 owns the journal too; a
        // writing run does not. Without `exists`, st_uid would still be its initial 0 and match
        // root.
        const bool ownersToo = reading && exists && beside.st_uid == file.st_uid;
        if (beside.st_uid != geteuid() && !ownersToo) {
            return companion +
                   ": a file of another user beside the journal (it would read and "
                   "change the records)";
        }
    }
    return std::string();
}
