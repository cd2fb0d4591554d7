// mkdir -p: makes every missing directory of a path, each with the mode
// given (less the umask). Directories that exist already are left as they
// are; whether the last one may be trusted is the caller's check.
//
// Errors: false with "<directory>: <reason>" for the first one that could
// not be made. Threads: any thread.
#pragma once

#include <sys/types.h>

#include <string>

bool MakeDirectories(const std::string& path, mode_t mode, std::string& error);
