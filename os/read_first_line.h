// The first line of a small system file (a sysfs attribute, /proc/<pid>/comm),
// read with plain system calls: no stream object, no locale set up for it.
//
// Errors: an empty text when the file cannot be opened or read. A line
// longer than `limit` bytes is cut there. Threads: any.
#pragma once

#include <cstddef>
#include <string>

inline constexpr size_t kFirstLineLimit = 4096;

// Without its line break.
std::string ReadFirstLine(const std::string& path, size_t limit = kFirstLineLimit);
