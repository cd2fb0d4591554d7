// Where the program lives: the directory of the running executable (from
// /proc/self/exe) and files beside it; where the files the user asks for go
// by default; and where an installed program finds its shared data.
//
// Errors: when the executable's path cannot be read, the directory is "."
// (the working directory). Threads: any thread.
#pragma once

#include <string>

// The executable's directory, without a trailing "/".
std::string GetProgramDirectory();

// GetProgramDirectory(), "/", then `fileName`.
std::string GetProgramFilePath(const std::string& fileName);

// The user's documents directory: XDG_DOCUMENTS_DIR from the environment,
// else from ${XDG_CONFIG_HOME:-$HOME/.config}/user-dirs.dirs, else
// $HOME/Documents; the first of these that is an existing directory, else
// $HOME itself. Never ends with "/" (unless it is "/").
std::string GetDocumentsDirectory();

// The directory of the shared data (the simulated device's default profile)
// of a program installed in `programDirectory`: the data directory that the
// install rules put beside the program directory. Empty when there is no
// such directory (a build tree).
std::string InstalledDataDirectory(const std::string& programDirectory);

// InstalledDataDirectory of the running program.
std::string GetInstalledDataDirectory();

// Where files the user writes go by default for a program in
// `programDirectory`: that directory itself when the user may write there
// and it is not an installed program's directory (a build tree or an
// unpacked copy), otherwise GetDocumentsDirectory().
std::string UserFileDirectory(const std::string& programDirectory);

// UserFileDirectory of the running program, "/", then `fileName`.
std::string GetUserFilePath(const std::string& fileName);
