// Whole-file reading and replacing. A replacement leaves a reader, or the
// disk after a crash, with either the old content or the new one, never a
// mix: the new content goes to a temporary file beside the old one, is
// flushed to disk and renamed over it. Any thread; concurrent writers of one
// file are not coordinated.
#pragma once

#include <cstddef>
#include <string>

// Reads the file at `path` into `content`. A missing file reads as empty
// content with `missing` set; other failures (a directory included) return
// false with errno set.
bool ReadWholeFile(const std::string& path, std::string& content, bool& missing);

// Returns false with errno set when the file could not be replaced; the old
// file is then untouched and no temporary file is left. A new file gets mode
// 0666 narrowed by the umask; a replaced one keeps its permissions. Only a
// regular file is replaced: anything else at the path fails with EISDIR
// (a directory) or EINVAL. Temporary files of this path left by processes
// that no longer run (killed in mid-write) are removed first.
bool ReplaceFileAtomically(const std::string& path, const std::string& content);

enum class FileReadResult {
    Read,        // `content` holds the whole file
    Missing,     // nothing at the path
    NotRegular,  // a directory, device, FIFO or socket: not read
    TooLarge,    // more than the limit: not read
    Failed,      // errno says why
};

// Reads a regular file of at most `sizeLimit` bytes into `content` (links
// followed). Never blocks on a FIFO or a device: those are not read.
FileReadResult ReadRegularFile(const std::string& path, size_t sizeLimit, std::string& content);

// Why `path` (links followed) cannot be replaced by a regular file: empty
// when nothing is there or a regular file is, else a short reason such as
// "Is a directory" or "not a regular file (FIFO)".
std::string NotReplaceableReason(const std::string& path);
