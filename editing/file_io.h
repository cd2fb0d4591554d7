// Whole-file reading and replacing. A replacement leaves a reader, or the
// disk after a crash, with either the old content or the new one, never a
// mix: the new content goes to a temporary file beside the old one, is
// flushed to disk and renamed over it. Any thread; concurrent writers of one
// file are not coordinated.
#pragma once

#include <string>

// Reads the file at `path` into `content`. A missing file reads as empty
// content with `missing` set; other failures (a directory included) return
// false with errno set.
bool ReadWholeFile(const std::string& path, std::string& content, bool& missing);

// Returns false with errno set when the file could not be replaced; the old
// file is then untouched and no temporary file is left. A new file gets mode
// 0666 narrowed by the umask; a replaced one keeps its permissions.
bool ReplaceFileAtomically(const std::string& path, const std::string& content);
