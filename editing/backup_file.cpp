#include "editing/backup_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "editing/file_io.h"
#include "editing/param_file.h"
#include "os/com_names.h"
#include "os/make_directories.h"
#include "os/unique_fd.h"
#include "os/user_directories.h"
#include "os/write_all.h"

namespace {

constexpr char kStateSubdirectory[] = "/varnel/backups";
// Temporary files, and nothing else, are written in this subdirectory, so
// that clearing those of killed writers never reads the backups themselves.
constexpr char kPartialSubdirectory[] = ".partial";
// ".COM3.index": the backups of COM3 in the order they were taken.
constexpr char kIndexSuffix[] = ".index";
constexpr mode_t kDirectoryMode = 0700;
constexpr mode_t kFileMode = 0600;
// Far more than one second's worth of backups of one port; past it something
// is wrong with the directory, not the clock.
constexpr int kMaxSuffix = 999;

// Why a backup directory is not used.
constexpr char kLinkReason[] = "not used for backups: it is a symbolic link";
constexpr char kForeignOwnerReason[] = "not used for backups: another user owns it";
constexpr char kSharedReason[] = "not used for backups: group or others may write to it";

// Names the temporary files of this process; its first backup is the one
// that clears what killed writers left.
std::atomic<unsigned> temporaryCounter{0};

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

// Only a directory of this user's that nobody else may write is used, so
// that no other user can swap or read the backups. "" or the reason.
std::string NotPrivateReason(int folder) {
    struct stat node {};
    if (fstat(folder, &node) != 0) return SystemReason(errno);
    if (node.st_uid != geteuid()) return kForeignOwnerReason;
    if ((node.st_mode & (S_IWGRP | S_IWOTH)) != 0) return kSharedReason;
    return std::string();
}

// Opens the backup directory once, for every step of the write to go
// through (a link there is not followed). Invalid with the directory and
// the reason in `errorText`.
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
    std::string reason = NotPrivateReason(folder.Get());
    if (!reason.empty()) return refuse(reason);
    return folder;
}

// The subdirectory that holds the temporary files, made private when
// missing, held to the same rules as the backup directory.
UniqueFd OpenPartialDirectory(int folder, const std::string& directory, std::string& errorText) {
    const std::string path = directory + "/" + kPartialSubdirectory;
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    // Made only when missing: a make that finds it there would still lock
    // the backup directory against every other port's backup meanwhile.
    UniqueFd partial(openat(folder, kPartialSubdirectory, kFlags));
    if (!partial.Valid() && errno == ENOENT) {
        if (mkdirat(folder, kPartialSubdirectory, kDirectoryMode) != 0 && errno != EEXIST) {
            errorText = path + ": " + SystemReason(errno);
            return UniqueFd();
        }
        partial.Reset(openat(folder, kPartialSubdirectory, kFlags));
    }
    std::string reason =
        !partial.Valid()
            ? (errno == ELOOP || errno == ENOTDIR ? std::string(kLinkReason) : SystemReason(errno))
            : NotPrivateReason(partial.Get());
    if (!reason.empty()) {
        errorText = path + ": " + reason;
        return UniqueFd();
    }
    return partial;
}

// Writes `text` to a new temporary file of `finalName` in the directory of
// temporaries and flushes it to disk; `temporary` is its name. False with
// errno set; no file is left then.
bool WriteTemporary(int partial, const std::string& finalName, const std::string& text,
                    std::string& temporary) {
    UniqueFd file;
    for (int attempt = 0; attempt < kMaxSuffix && !file.Valid(); ++attempt) {
        temporary = TemporaryFileName(finalName, temporaryCounter++);
        file.Reset(openat(partial, temporary.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
        if (!file.Valid() && errno != EEXIST) return false;
    }
    if (!file.Valid()) return false;
    // Once fsync has the data on disk, closing cannot lose it.
    if (!WriteAll(file.Get(), text) || fsync(file.Get()) != 0) {
        int saved = errno;
        file.Reset();
        unlinkat(partial, temporary.c_str(), 0);
        errno = saved;
        return false;
    }
    return true;
}

// The backups of one port in the order they were taken, from its index
// file open as `index`: one line "<seconds since the epoch> TAB <file
// name>" each. An empty or unreadable index lists none; a line that does
// not parse is left out.
std::vector<BackupEntry> ReadIndex(int index) {
    std::vector<BackupEntry> entries;
    std::string content;
    char buffer[16 * 1024];
    for (;;) {
        ssize_t got = read(index, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        content.append(buffer, static_cast<size_t>(got));
    }
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) break;  // a line cut short is no entry
        std::string_view line(content.data() + start, end - start);
        start = end + 1;
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        long long taken = 0;
        auto [stop, error] = std::from_chars(line.data(), line.data() + tab, taken);
        if (error != std::errc() || stop != line.data() + tab) continue;
        entries.push_back(
            BackupEntry{static_cast<std::time_t>(taken), std::string(line.substr(tab + 1))});
    }
    return entries;
}

// Writes `entries` over the index in place: no temporary file and no
// rename, which would lock the backup directory against every other port's
// backup. Not flushed to disk, and a write cut short leaves lines that do
// not parse: an index damaged or lost in a crash only leaves older backups
// for the user to remove, it loses none.
void WriteIndex(int index, const std::vector<BackupEntry>& entries) {
    std::string text;
    for (const BackupEntry& entry : entries) {
        text += std::to_string(static_cast<long long>(entry.taken)) + "\t" + entry.name + "\n";
    }
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t done = pwrite(index, text.data() + written, text.size() - written,
                                    static_cast<off_t>(written));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return;
        written += static_cast<size_t>(done);
    }
    if (ftruncate(index, static_cast<off_t>(text.size())) != 0) return;
}

// A name the index may make us remove: one of this port's backups, in the
// directory itself.
bool IsBackupNameOf(std::string_view name, std::string_view portPrefix) {
    return name.size() > portPrefix.size() && name.substr(0, portPrefix.size()) == portPrefix &&
           name.find('/') == std::string_view::npos && name.ends_with(".ini");
}

// Notes the backup just written in its port's index and removes the ones
// the rule lets go. Never reads the directory: what a port has is what its
// index says.
void ApplyRetention(int folder, const std::string& portName, const std::string& written,
                    std::time_t now, const BackupRetention& retention) {
    const std::string indexName = "." + portName + kIndexSuffix;
    UniqueFd index(
        openat(folder, indexName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kFileMode));
    if (!index.Valid()) return;  // the backup stands; only the rule waits
    std::vector<BackupEntry> entries = ReadIndex(index.Get());
    entries.push_back(BackupEntry{now, written});
    const std::vector<size_t> removed = BackupsToRemove(entries, now, retention);
    std::vector<BackupEntry> kept;
    size_t next = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (next < removed.size() && removed[next] == i) {
            ++next;
            if (IsBackupNameOf(entries[i].name, portName + "-")) {
                unlinkat(folder, entries[i].name.c_str(), 0);
            }
            continue;
        }
        kept.push_back(std::move(entries[i]));
    }
    WriteIndex(index.Get(), kept);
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
                       std::time_t now, std::string& path, std::string& errorText,
                       const BackupRetention& retention) {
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
    UniqueFd partial = OpenPartialDirectory(folder.Get(), directory, errorText);
    if (!partial.Valid()) return false;
    // A backup killed in mid-write left its temporary file; the first backup
    // of a process clears them. Only temporary files are there to be read.
    if (temporaryCounter.load() == 0) RemoveStaleTemporaryFiles(partial.Get(), std::string());
    std::string temporary;
    if (!WriteTemporary(partial.Get(), name + ".ini", text, temporary)) {
        errorText =
            directory + "/" + kPartialSubdirectory + "/" + temporary + ": " + SystemReason(errno);
        return false;
    }
    // The complete file gets its final name only now, and never one that is
    // taken: link fails when the name exists.
    for (int suffix = 0; suffix <= kMaxSuffix; ++suffix) {
        std::string candidate = name + (suffix == 0 ? "" : "-" + std::to_string(suffix)) + ".ini";
        if (linkat(partial.Get(), temporary.c_str(), folder.Get(), candidate.c_str(), 0) != 0) {
            if (errno == EEXIST) continue;
            errorText = directory + "/" + candidate + ": " + SystemReason(errno);
            unlinkat(partial.Get(), temporary.c_str(), 0);
            return false;
        }
        unlinkat(partial.Get(), temporary.c_str(), 0);
        fsync(folder.Get());
        path = directory + "/" + candidate;
        ApplyRetention(folder.Get(), ComName(comNumber), candidate, now, retention);
        return true;
    }
    unlinkat(partial.Get(), temporary.c_str(), 0);
    errorText = directory + "/" + name + ".ini: " + SystemReason(EEXIST);
    return false;
}

bool WriteBackupFile(int comNumber, const ParamTable& table, std::time_t now, std::string& path,
                     std::string& errorText) {
    return WriteBackupFileIn(BackupDirectory(), comNumber, table, now, path, errorText,
                             BackupRetentionFromEnvironment());
}
