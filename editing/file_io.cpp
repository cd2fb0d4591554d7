#include "editing/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "os/unique_fd.h"
#include "os/write_all.h"

namespace {

constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask
constexpr size_t kReadChunk = 64 * 1024;

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Temporary files are named "<file>.~<pid>.<counter>".
constexpr char kTemporaryMark[] = ".~";
// Links followed in a row before a write gives up, as the kernel's limit.
constexpr int kMaxLinkHops = 40;

constexpr char kForeignLinkReason[] =
    "not followed: a symbolic link of another user in a shared sticky directory";
constexpr char kForeignFileReason[] = "not replaced: a file of another user in a sticky directory";

// The process id of a temporary file name of `baseName` (of any name when
// it is empty), or 0.
pid_t TemporaryOwner(std::string_view entry, std::string_view baseName) {
    std::string_view mark = kTemporaryMark;
    const size_t markAt = baseName.empty() ? entry.rfind(mark) : baseName.size();
    if (markAt == std::string_view::npos || markAt == 0 || entry.size() <= markAt + mark.size() ||
        (!baseName.empty() && entry.substr(0, markAt) != baseName) ||
        entry.substr(markAt, mark.size()) != mark) {
        return 0;
    }
    std::string_view rest = entry.substr(markAt + mark.size());
    size_t dot = rest.find('.');
    if (dot == 0 || dot == std::string_view::npos || dot > 9 || dot + 1 == rest.size()) return 0;
    auto allDigits = [](std::string_view text) {
        for (char c : text) {
            if (c < '0' || c > '9') return false;
        }
        return true;
    };
    if (!allDigits(rest.substr(0, dot)) || !allDigits(rest.substr(dot + 1))) return 0;
    return static_cast<pid_t>(std::stol(std::string(rest.substr(0, dot))));
}

std::string ReadLinkText(const std::string& path) {
    std::string text(256, '\0');
    for (;;) {
        ssize_t length = readlink(path.c_str(), text.data(), text.size());
        if (length < 0) return std::string();
        if (static_cast<size_t>(length) < text.size()) {
            text.resize(static_cast<size_t>(length));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "directory";
    if (S_ISCHR(mode)) return "character device";
    if (S_ISBLK(mode)) return "block device";
    if (S_ISFIFO(mode)) return "FIFO";
    if (S_ISSOCK(mode)) return "socket";
    return "special file";
}

}  // namespace

std::string TemporaryFileName(const std::string& baseName, unsigned counter) {
    return baseName + kTemporaryMark + std::to_string(getpid()) + "." + std::to_string(counter);
}

// A write killed between creating its temporary file and the rename leaves
// the file behind; once its process is gone nobody else removes it. A
// process that still runs, or that we may not signal, keeps its file; so
// does a file of another user (a name in a shared directory says nothing
// about whose it is).
void RemoveStaleTemporaryFiles(int directoryFd, const std::string& baseName) {
    int listFd = openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return;
    DIR* directory = fdopendir(listFd);
    if (directory == nullptr) {
        close(listFd);
        return;
    }
    while (dirent* entry = readdir(directory)) {
        pid_t owner = TemporaryOwner(entry->d_name, baseName);
        if (owner <= 0 || owner == getpid()) continue;
        if (kill(owner, 0) == 0 || errno != ESRCH) continue;
        struct stat status;
        if (fstatat(directoryFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode) && status.st_uid == geteuid()) {
            unlinkat(directoryFd, entry->d_name, 0);
        }
    }
    closedir(directory);
}

std::string ResolveWriteTarget(const std::string& path, std::string& target) {
    target = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat node;
        if (lstat(target.c_str(), &node) != 0) return std::string();  // a new file
        const std::string directoryPath = DirectoryOf(target);
        struct stat directory;
        const bool sticky =
            stat(directoryPath.c_str(), &directory) == 0 && (directory.st_mode & S_ISVTX) != 0;
        if (!S_ISLNK(node.st_mode)) {
            // Another user's file could be renamed over by root only; theirs stays.
            if (sticky && S_ISREG(node.st_mode) && node.st_uid != geteuid()) {
                return kForeignFileReason;
            }
            return std::string();
        }
        const bool shared = sticky && (directory.st_mode & S_IWOTH) != 0;
        if (shared && node.st_uid != geteuid() && node.st_uid != directory.st_uid) {
            return kForeignLinkReason;
        }
        std::string destination = ReadLinkText(target);
        if (destination.empty()) return std::strerror(errno != 0 ? errno : EINVAL);
        target = destination.front() == '/' ? destination : directoryPath + "/" + destination;
    }
    return std::strerror(ELOOP);
}

std::string NotRegularFileReason(mode_t mode) {
    if (S_ISREG(mode)) return std::string();
    return std::string("not a regular file (") + KindOf(mode) + ")";
}

bool ReadWholeFile(const std::string& path, std::string& content, bool& missing) {
    content.clear();
    missing = false;
    UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) {
        if (errno == ENOENT) {
            missing = true;
            return true;
        }
        return false;
    }
    char buffer[kReadChunk];
    for (;;) {
        ssize_t got = read(file.Get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) return true;
        content.append(buffer, static_cast<size_t>(got));
    }
}

FileReadResult OpenRegularFile(const std::string& path, size_t sizeLimit, UniqueFd& file,
                               size_t& size) {
    file.Reset();
    size = 0;
    // Looked at before it is opened: opening a serial device would toggle
    // its lines, and a FIFO would wait for a writer.
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) return FileReadResult::Missing;
        return FileReadResult::Failed;
    }
    if (!S_ISREG(status.st_mode)) return FileReadResult::NotRegular;
    // Non-blocking all the same: the path may have changed since.
    UniqueFd opened(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!opened.Valid()) {
        if (errno == ENOENT) return FileReadResult::Missing;
        return FileReadResult::Failed;
    }
    if (fstat(opened.Get(), &status) != 0) return FileReadResult::Failed;
    if (!S_ISREG(status.st_mode)) return FileReadResult::NotRegular;
    if (static_cast<unsigned long long>(status.st_size) > sizeLimit)
        return FileReadResult::TooLarge;
    size = static_cast<size_t>(status.st_size);
    file = std::move(opened);
    return FileReadResult::Read;
}

FileReadResult ReadRegularFile(const std::string& path, size_t sizeLimit, std::string& content) {
    content.clear();
    UniqueFd file;
    size_t size = 0;
    const FileReadResult opened = OpenRegularFile(path, sizeLimit, file, size);
    if (opened != FileReadResult::Read) return opened;
    // Sized once: growing the string would copy it and double its memory.
    content.resize(size);
    size_t filled = 0;
    while (filled < content.size()) {
        ssize_t got = read(file.Get(), content.data() + filled, content.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return FileReadResult::Failed;
        }
        if (got == 0) break;  // the file shrank meanwhile
        filled += static_cast<size_t>(got);
    }
    content.resize(filled);
    // The file may have grown since fstat: read the rest, up to the limit.
    char more[kReadChunk];
    for (;;) {
        ssize_t got = read(file.Get(), more, sizeof more);
        if (got < 0) {
            if (errno == EINTR) continue;
            return FileReadResult::Failed;
        }
        if (got == 0) return FileReadResult::Read;
        if (content.size() + static_cast<size_t>(got) > sizeLimit) return FileReadResult::TooLarge;
        content.append(more, static_cast<size_t>(got));
    }
}

std::string NotReplaceableReason(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode)) return std::string();
    if (S_ISDIR(status.st_mode)) return std::strerror(EISDIR);
    return std::string("not a regular file (") + KindOf(status.st_mode) + ")";
}

bool ReplaceFileAtomically(const std::string& path, const std::string& content) {
    std::string errorText;
    return ReplaceFileAtomically(path, content, errorText);
}

bool ReplaceFileAtomically(const std::string& path, const std::string& content,
                           std::string& errorText) {
    static std::atomic<unsigned> counter{0};
    auto failWith = [&errorText](int error) {
        errorText = std::strerror(error);
        errno = error;
        return false;
    };
    std::string target;
    errorText = ResolveWriteTarget(path, target);
    if (!errorText.empty()) {
        errno = EACCES;
        return false;
    }
    struct stat present;
    const bool exists = lstat(target.c_str(), &present) == 0;
    if (exists && !S_ISREG(present.st_mode)) {
        return failWith(S_ISDIR(present.st_mode) ? EISDIR : EINVAL);
    }
    const std::string directoryPath = DirectoryOf(target);
    UniqueFd directory(open(directoryPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.Get() < 0) return failWith(errno);
    const std::string baseName = BaseNameOf(target);
    RemoveStaleTemporaryFiles(directory.Get(), baseName);
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = TemporaryFileName(baseName, counter++);
        fd = openat(directory.Get(), temporary.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
        if (fd < 0 && errno != EEXIST) return failWith(errno);
    }
    if (fd < 0) return failWith(errno);
    UniqueFd file(fd);

    auto fail = [&]() {
        int saved = errno;
        file.Close();
        unlinkat(directory.Get(), temporary.c_str(), 0);
        return failWith(saved);
    };

    // The old file's permissions stay, but not the set-ID and sticky bits:
    // the new file is this user's, and need not run as anybody.
    if (exists) fchmod(file.Get(), present.st_mode & 0777);
    if (!WriteAll(file.Get(), content)) return fail();
    if (fsync(file.Get()) != 0) return fail();
    if (file.Close() != 0) return fail();
    if (renameat(directory.Get(), temporary.c_str(), directory.Get(), baseName.c_str()) != 0) {
        return fail();
    }

    // Make the rename itself durable; a failure here no longer risks the data.
    fsync(directory.Get());
    errorText.clear();
    return true;
}
