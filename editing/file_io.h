// Whole-file reading and replacing. A replacement leaves a reader, or the
// disk after a crash, with either the old content or the new one, never a
// mix: the new content goes to a temporary file beside the old one, is
// flushed to disk and renamed over it. Any thread; concurrent writers of one
// file are not coordinated.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "os/unique_fd.h"

// Reads the file at `path` into `content`. A missing file reads as empty
// content with `missing` set; other failures (a directory included) return
// false with errno set.
bool ReadWholeFile(const std::string& path, std::string& content, bool& missing);

// Returns false with errno set when the file could not be replaced; the old
// file is then untouched and no temporary file is left. A new file gets mode
// 0666 narrowed by the umask; a replaced one keeps its permissions, without
// the set-user-ID, set-group-ID and sticky bits. Only a regular file is
// replaced: anything else at the path fails with EISDIR (a directory) or
// EINVAL. Symbolic links are followed as ResolveWriteTarget says; where it
// refuses, the write fails with EACCES. Temporary files of this path that
// this user's processes left and that no longer run (killed in mid-write)
// are removed first.
bool ReplaceFileAtomically(const std::string& path, const std::string& content);

// The same, with the reason of a failure as text (the system's, or
// ResolveWriteTarget's).
bool ReplaceFileAtomically(const std::string& path, const std::string& content,
                           std::string& errorText);

// Where a write to `path` lands, and whether it may. Symbolic links are
// followed as the kernel follows them under fs.protected_symlinks: a link in
// a sticky directory that others may write is followed only when its owner
// is this user or the directory's owner, so that nobody can steer a write
// into a file of theirs choosing. A file in a sticky directory that another
// user owns is never replaced. Returns "" with `target` set to the file to
// write (the path itself when it is no link), or the reason it may not.
std::string ResolveWriteTarget(const std::string& path, std::string& target);

// The name of a temporary file of a write of `baseName`: "<baseName>.~<pid>.<counter>".
std::string TemporaryFileName(const std::string& baseName, unsigned counter);

// Removes the temporary files of writes killed in mid-write from the
// directory open as `directoryFd`: those of `baseName` (of any name when it
// is empty) whose process no longer runs, and only regular files this user
// owns; a file of another user, or of a living process, stays.
void RemoveStaleTemporaryFiles(int directoryFd, const std::string& baseName);

enum class FileReadResult {
    Read,        // `content` holds the whole file
    Missing,     // nothing at the path
    NotRegular,  // a directory, device, FIFO or socket: not read
    TooLarge,    // more than the limit: not read
    Failed,      // errno says why
};

// Opens a regular file of at most `sizeLimit` bytes for reading (links
// followed) into `file`, with the checks of ReadRegularFile: Read when it is
// open, anything else with `file` left closed. `size` gets the size the
// open file had (it may change while it is read).
FileReadResult OpenRegularFile(const std::string& path, size_t sizeLimit, UniqueFd& file,
                               size_t& size);

// Reads a regular file of at most `sizeLimit` bytes into `content` (links
// followed). A FIFO, a device or a directory is never opened (opening a
// serial device would toggle its lines): NotRegular.
FileReadResult ReadRegularFile(const std::string& path, size_t sizeLimit, std::string& content);

// Why `path` (links followed) cannot be replaced by a regular file: empty
// when nothing is there or a regular file is, else a short reason such as
// "Is a directory" or "not a regular file (FIFO)".
std::string NotReplaceableReason(const std::string& path);

// "not a regular file (<kind>)" for a file of `mode` that is no regular
// file ("directory", "character device", "FIFO", ...); "" for a regular one.
std::string NotRegularFileReason(mode_t mode);
