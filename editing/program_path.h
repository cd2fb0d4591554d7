// Where the program lives: the directory of the running executable (from
// /proc/self/exe) and files beside it.
//
// Errors: when the executable's path cannot be read, the directory is "."
// (the working directory). Threads: any thread.
#pragma once

#include <string>

// The executable's directory, without a trailing "/".
std::string GetProgramDirectory();

// GetProgramDirectory(), "/", then `fileName`.
std::string GetProgramFilePath(const std::string& fileName);
