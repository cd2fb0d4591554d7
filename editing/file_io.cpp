#include "editing/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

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

bool ReplaceFileAtomically(const std::string& path, const std::string& content) {
    static std::atomic<unsigned> counter{0};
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
