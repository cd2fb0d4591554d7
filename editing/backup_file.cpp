#include "editing/backup_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "editing/file_io.h"
#include "editing/param_file.h"
#include "os/com_names.h"
#include "os/make_directories.h"
#include "os/unique_fd.h"
#include "os/user_directories.h"
#include "os/write_all.h"

namespace {

constexpr char kStateSubdirectory[] = "/varnel/backups";
constexpr mode_t kDirectoryMode = 0700;
constexpr mode_t kFileMode = 0600;
// Far more than one second's worth of backups of one port; past it something
// is wrong with the directory, not the clock.
constexpr int kMaxSuffix = 999;

// Why a backup directory is not used.
constexpr char kLinkReason[] = "not used for backups: it is a symbolic link";
constexpr char kForeignOwnerReason[] = "not used for backups: another user owns it";
constexpr char kSharedReason[] = "not used for backups: group or others may write to it";

std::string SystemReason(int error) {
    return std::strerror(error);
}

// mkdir -p, and the last one must be a directory.
bool MakeBackupDirectory(const std::string& path, std::string& errorText) {
    if (!MakeDirectories(path, kDirectoryMode, errorText)) return false;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        errorText = path + ": " + SystemReason(ENOTDIR);
        return false;
    }
    return true;
}

// Opens the backup directory once, for every step of the write to go
// through: only a directory of this user's that nobody else may write (a
// link there is not followed), so that no other user can swap or read the
// backups. Invalid with the directory and the reason in `errorText`.
UniqueFd OpenPrivateDirectory(const std::string& directory, std::string& errorText) {
    auto refuse = [&](const std::string& reason) {
        errorText = directory + ": " + reason;
        return UniqueFd();
    };
    struct stat node {};
    if (lstat(directory.c_str(), &node) != 0) return refuse(SystemReason(errno));
    if (S_ISLNK(node.st_mode)) return refuse(kLinkReason);
    UniqueFd folder(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.Valid()) return refuse(errno == ELOOP ? kLinkReason : SystemReason(errno));
    if (fstat(folder.Get(), &node) != 0) return refuse(SystemReason(errno));
    if (node.st_uid != geteuid()) return refuse(kForeignOwnerReason);
    if ((node.st_mode & (S_IWGRP | S_IWOTH)) != 0) return refuse(kSharedReason);
    return folder;
}

// Writes `text` to a new temporary file of `finalName` in the directory and
// flushes it to disk; `temporary` is its name. False with errno set; no file
// is left then.
bool WriteTemporary(int folder, const std::string& finalName, const std::string& text,
                    std::string& temporary) {
    static std::atomic<unsigned> counter{0};
    UniqueFd file;
    for (int attempt = 0; attempt < kMaxSuffix && !file.Valid(); ++attempt) {
        temporary = TemporaryFileName(finalName, counter++);
        file.Reset(openat(folder, temporary.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
        if (!file.Valid() && errno != EEXIST) return false;
    }
    if (!file.Valid()) return false;
    // Once fsync has the data on disk, closing cannot lose it.
    if (!WriteAll(file.Get(), text) || fsync(file.Get()) != 0) {
        int saved = errno;
        file.Reset();
        unlinkat(folder, temporary.c_str(), 0);
        errno = saved;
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
    const std::string stateHome = StateHome();
    return stateHome.empty() ? stateHome : stateHome + kStateSubdirectory;
}

bool WriteBackupFileIn(const std::string& directory, int comNumber, const ParamTable& table,
                       std::time_t now, std::string& path, std::string& errorText) {
    if (directory.empty()) {
        errorText = "no backup directory: neither XDG_STATE_HOME nor HOME is set";
        return false;
    }
    if (!MakeBackupDirectory(directory, errorText)) return false;
    UniqueFd folder = OpenPrivateDirectory(directory, errorText);
    if (!folder.Valid()) return false;
    const std::string name = ComName(comNumber) + "-" + TimeStamp(now);
    std::string text;
    std::string textError;
    if (!ParamFileText(table, text, textError)) {
        errorText = directory + "/" + name + ".ini: " + textError;
        return false;
    }
    // A backup killed in mid-write left its temporary file; this one clears it.
    RemoveStaleTemporaryFiles(folder.Get(), std::string());
    std::string temporary;
    if (!WriteTemporary(folder.Get(), name + ".ini", text, temporary)) {
        errorText = directory + "/" + temporary + ": " + SystemReason(errno);
        return false;
    }
    // The complete file gets its final name only now, and never one that is
    // taken: link fails when the name exists.
    for (int suffix = 0; suffix <= kMaxSuffix; ++suffix) {
        std::string candidate = name + (suffix == 0 ? "" : "-" + std::to_string(suffix)) + ".ini";
        if (linkat(folder.Get(), temporary.c_str(), folder.Get(), candidate.c_str(), 0) != 0) {
            if (errno == EEXIST) continue;
            errorText = directory + "/" + candidate + ": " + SystemReason(errno);
            unlinkat(folder.Get(), temporary.c_str(), 0);
            return false;
        }
        unlinkat(folder.Get(), temporary.c_str(), 0);
        fsync(folder.Get());
        path = directory + "/" + candidate;
        return true;
    }
    unlinkat(folder.Get(), temporary.c_str(), 0);
    errorText = directory + "/" + name + ".ini: " + SystemReason(EEXIST);
    return false;
}

bool WriteBackupFile(int comNumber, const ParamTable& table, std::time_t now, std::string& path,
                     std::string& errorText) {
    return WriteBackupFileIn(BackupDirectory(), comNumber, table, now, path, errorText);
}
