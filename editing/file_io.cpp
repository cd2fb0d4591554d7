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

namespace {

constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask
constexpr size_t kReadChunk = 64 * 1024;

// Closes a file descriptor when it goes out of scope.
class CFileDescriptor {
  public:
    explicit CFileDescriptor(int fd) : fd(fd) {}
    ~CFileDescriptor() { Close(); }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;
    int Get() const { return fd; }
    int Close() {
        int result = 0;
        if (fd >= 0) result = close(fd);
        fd = -1;
        return result;
    }

  private:
    int fd;
};

bool WriteAll(int fd, const std::string& content) {
    size_t written = 0;
    while (written < content.size()) {
        ssize_t done = write(fd, content.data() + written, content.size() - written);
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += static_cast<size_t>(done);
    }
    return true;
}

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

// The process id of a temporary file name of `baseName`, or 0.
pid_t TemporaryOwner(std::string_view entry, std::string_view baseName) {
    std::string_view mark = kTemporaryMark;
    if (entry.size() <= baseName.size() + mark.size() ||
        entry.substr(0, baseName.size()) != baseName ||
        entry.substr(baseName.size(), mark.size()) != mark) {
        return 0;
    }
    std::string_view rest = entry.substr(baseName.size() + mark.size());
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

// A write killed between creating its temporary file and the rename leaves
// the file behind; once its process is gone nobody else removes it. A
// process that still runs, or that we may not signal, keeps its file.
void RemoveStaleTemporaries(const std::string& path) {
    std::string directoryPath = DirectoryOf(path);
    std::string baseName = BaseNameOf(path);
    DIR* directory = opendir(directoryPath.c_str());
    if (directory == nullptr) return;
    while (dirent* entry = readdir(directory)) {
        pid_t owner = TemporaryOwner(entry->d_name, baseName);
        if (owner <= 0 || owner == getpid()) continue;
        if (kill(owner, 0) == 0 || errno != ESRCH) continue;
        std::string stale = directoryPath + "/" + entry->d_name;
        struct stat status;
        if (lstat(stale.c_str(), &status) == 0 && S_ISREG(status.st_mode)) unlink(stale.c_str());
    }
    closedir(directory);
}

const char* KindOf(mode_t mode) {
    if (S_ISCHR(mode)) return "character device";
    if (S_ISBLK(mode)) return "block device";
    if (S_ISFIFO(mode)) return "FIFO";
    if (S_ISSOCK(mode)) return "socket";
    return "special file";
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& content, bool& missing) {
    content.clear();
    missing = false;
    CFileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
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

FileReadResult ReadRegularFile(const std::string& path, size_t sizeLimit, std::string& content) {
    content.clear();
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    CFileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() < 0) {
        if (errno == ENOENT) return FileReadResult::Missing;
        return FileReadResult::Failed;
    }
    struct stat status;
    if (fstat(file.Get(), &status) != 0) return FileReadResult::Failed;
    if (!S_ISREG(status.st_mode)) return FileReadResult::NotRegular;
    if (static_cast<unsigned long long>(status.st_size) > sizeLimit)
        return FileReadResult::TooLarge;
    // Sized once: growing the string would copy it and double its memory.
    content.resize(static_cast<size_t>(status.st_size));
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
    static std::atomic<unsigned> counter{0};
    struct stat present;
    if (stat(path.c_str(), &present) == 0 && !S_ISREG(present.st_mode)) {
        errno = S_ISDIR(present.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    RemoveStaleTemporaries(path);
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = path + ".~" + std::to_string(getpid()) + "." + std::to_string(counter++);
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    CFileDescriptor file(fd);

    auto fail = [&temporary, &file]() {
        int saved = errno;
        file.Close();
        unlink(temporary.c_str());
        errno = saved;
        return false;
    };

    struct stat old;
    if (stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        fchmod(file.Get(), old.st_mode & 07777);  // keep the old file's permissions
    }
    if (!WriteAll(file.Get(), content)) return fail();
    if (fsync(file.Get()) != 0) return fail();
    if (file.Close() != 0) return fail();
    if (rename(temporary.c_str(), path.c_str()) != 0) return fail();

    // Make the rename itself durable; a failure here no longer risks the data.
    CFileDescriptor directory(open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.Get() >= 0) fsync(directory.Get());
    return true;
}
