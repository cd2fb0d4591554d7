#include "editing/backup_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "editing/param_file.h"

namespace {

constexpr char kStateSubdirectory[] = "/varnel/backups";
constexpr char kDefaultStateHome[] = "/.local/state";
constexpr mode_t kDirectoryMode = 0700;
constexpr mode_t kFileMode = 0600;
// Far more than one second's worth of backups of one port; past it something
// is wrong with the directory, not the clock.
constexpr int kMaxSuffix = 999;

std::string SystemReason(int error) {
    return std::strerror(error);
}

// mkdir -p: every missing directory of `path` is made with `mode`.
bool MakeDirectories(const std::string& path, std::string& errorText) {
    for (size_t slash = 1; slash <= path.size(); ++slash) {
        if (slash != path.size() && path[slash] != '/') continue;
        std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), kDirectoryMode) == 0 || errno == EEXIST) continue;
        errorText = part + ": " + SystemReason(errno);
        return false;
    }
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        errorText = path + ": " + SystemReason(ENOTDIR);
        return false;
    }
    return true;
}

std::string TimeStamp(std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    size_t length = std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return std::string(text, length);
}

}  // namespace

std::string BackupDirectory() {
    const char* stateHome = std::getenv("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is to be ignored, as the base directory
    // rules say.
    if (stateHome != nullptr && stateHome[0] == '/') {
        return std::string(stateHome) + kStateSubdirectory;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return std::string();
    return std::string(home) + kDefaultStateHome + kStateSubdirectory;
}

bool WriteBackupFileIn(const std::string& directory, int comNumber, const ParamTable& table,
                       std::time_t now, std::string& path, std::string& errorText) {
    if (directory.empty()) {
        errorText = "no backup directory: neither XDG_STATE_HOME nor HOME is set";
        return false;
    }
    if (!MakeDirectories(directory, errorText)) return false;
    const std::string stem = directory + "/COM" + std::to_string(comNumber) + "-" + TimeStamp(now);
    for (int suffix = 0; suffix <= kMaxSuffix; ++suffix) {
        std::string candidate = stem + (suffix == 0 ? "" : "-" + std::to_string(suffix)) + ".ini";
        // The empty file claims the name; the writer then replaces it
        // atomically and keeps its mode.
        int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            errorText = candidate + ": " + SystemReason(errno);
            return false;
        }
        close(fd);
        std::string writeError;
        if (!WriteParamFile(table, candidate, writeError)) {
            unlink(candidate.c_str());
            errorText = candidate + ": " + writeError;
            return false;
        }
        path = candidate;
        return true;
    }
    errorText = stem + ".ini: " + SystemReason(EEXIST);
    return false;
}

bool WriteBackupFile(int comNumber, const ParamTable& table, std::time_t now, std::string& path,
                     std::string& errorText) {
    return WriteBackupFileIn(BackupDirectory(), comNumber, table, now, path, errorText);
}
