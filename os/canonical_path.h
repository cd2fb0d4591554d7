// The absolute path of a file with every symbolic link and "." or ".."
// resolved, found in three system calls whatever its depth: the file is
// looked up once (O_PATH, which opens no device) and the kernel names what
// it found. realpath(3) asks for every component in turn, a failed
// readlink each. Where /proc is not mounted, realpath answers.
//
// Errors: empty when the file does not exist or cannot be looked up.
// Threads: any thread.
#pragma once

#include <string>

std::string CanonicalPath(const std::string& path);
