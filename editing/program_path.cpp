/*
 * Works out directories at run time: where the executable sits, where the user's documents go, and
 * where shared data lies relative to the program. The program's directory comes from the kernel's
 * link to the running executable, and the other lookups take it as a plain string. The default
 * place for user files is decided last, from write permission and the presence of the data
 * directory, with the documents lookup as the other choice. Nothing is cached, so each call looks
 * at the file system and environment afresh. Failures show as an empty string or as ".", not as an
 * error.
 */
#include "editing/program_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "os/user_directories.h"

#ifndef VARNEL_DATA_DIR_FROM_PROGRAM
// Set by the build from the install directories; this is their default.
#define VARNEL_DATA_DIR_FROM_PROGRAM "../share/varnel"
#endif

namespace {

constexpr char kSelfExe[] = "/proc/self/exe";
constexpr char kFallbackDirectory[] = ".";
constexpr size_t kInitialPathBuffer = 256;
constexpr size_t kMaxPathBuffer = 1 << 16;

constexpr char kDocumentsKey[] = "XDG_DOCUMENTS_DIR";
constexpr char kUserDirsFile[] = "user-dirs.dirs";
constexpr char kHomeVariable[] = "$HOME";
constexpr char kDefaultDocumentsName[] = "Documents";

std::string ReadSelfExe() {
    for (size_t size = kInitialPathBuffer; size <= kMaxPathBuffer; size *= 2) {
        std::vector<char> buffer(size);
        ssize_t length = readlink(kSelfExe, buffer.data(), buffer.size());
        if (length < 0) return std::string();
        // readlink cuts a long path without an error and adds no terminating zero, so a completely
        // filled buffer may hold only part of the path. Only a shorter result is accepted;
        // otherwise the size doubles, from 256 up to 65536.
        if (static_cast<size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<size_t>(length));
        }
    }
    return std::string();
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool IsDirectory(const std::string& path) {
    struct stat status;
    return !path.empty() && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// "$HOME" and "$HOME/..." stand for the home directory, as in user-dirs.dirs.
std::string ExpandHome(const std::string& path, const std::string& home) {
    const std::string variable = kHomeVariable;
    if (path == variable) return home;
    // The slash is part of the comparison, so "$HOMEWORK/x" is left as it is, while "$HOME/Docs"
    // with home "/home/u" becomes "/home/u/Docs".
    if (path.compare(0, variable.size() + 1, variable + "/") == 0) {
        return home + path.substr(variable.size());
    }
    return path;
}

// The documents entry of user-dirs.dirs: a line XDG_DOCUMENTS_DIR="<path>"
// (comments start with "#"). Empty when the file or the line is missing or
// the value is neither absolute nor relative to $HOME.
std::string DocumentsFromUserDirs(const std::string& home) {
    const std::string configHome = ConfigHome();
    if (configHome.empty()) return std::string();  // no home: no file to read
    std::ifstream in(configHome + "/" + kUserDirsFile);
    std::string line;
    std::string found;
    const std::string key = std::string(kDocumentsKey) + "=";
    while (std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        if (line.compare(start, key.size(), key) != 0) continue;
        std::string value = line.substr(start + key.size());
        // Blanks and the "\r" of a CR LF file must go first, or the closing quote would not be the
        // last character and the quotes would stay.
        while (!value.empty() &&
               (value.back() == '\r' || value.back() == ' ' || value.back() == '\t')) {
            value.pop_back();
        }
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        value = ExpandHome(value, home);
        // Assigned for an unusable value too: a later relative entry clears an earlier absolute
        // one.
        found = (!value.empty() && value.front() == '/') ? value : std::string();
    }
    return found;  // the last entry wins, as for a shell sourcing the file
}

bool UserMayWrite(const std::string& directory) {
    // Creating a file in a directory takes search permission as well as write permission.
    return access(directory.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

std::string GetProgramDirectory() {
    std::string path = ReadSelfExe();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return kFallbackDirectory;
    // Empty rather than "/", so that callers appending "/" and a name get "/name".
    if (slash == 0) return std::string();  // the program sits in "/"
    return path.substr(0, slash);
}

std::string GetProgramFilePath(const std::string& fileName) {
    return GetProgramDirectory() + "/" + fileName;
}

std::string GetDocumentsDirectory() {
    const std::string home = HomeDirectory();
    const std::string candidates[] = {
        ExpandHome(Environment(kDocumentsKey), home),
        DocumentsFromUserDirs(home),
        home.empty() ? std::string() : home + "/" + kDefaultDocumentsName,
    };
    // An empty candidate fails IsDirectory, so an unset source just passes the turn to the next.
    for (const std::string& candidate : candidates) {
        if (IsDirectory(candidate)) return WithoutTrailingSlashes(candidate);
    }
    return home.empty() ? std::string(kFallbackDirectory) : home;
}

std::string InstalledDataDirectory(const std::string& programDirectory) {
    std::string data = programDirectory + "/" + VARNEL_DATA_DIR_FROM_PROGRAM;
    if (!IsDirectory(data)) return std::string();
    // Resolves ".." in the text alone: with the default setting, "/opt/v/bin" gives
    // "/opt/v/share/varnel".
    return WithoutTrailingSlashes(std::filesystem::path(data).lexically_normal().string());
}

std::string GetInstalledDataDirectory() {
    return InstalledDataDirectory(GetProgramDirectory());
}

std::string UserFileDirectory(const std::string& programDirectory) {
    // An empty program directory means the root, which access needs spelled out; the empty form is
    // still what gets returned.
    const std::string directory = programDirectory.empty() ? "/" : programDirectory;
    if (UserMayWrite(directory) && InstalledDataDirectory(programDirectory).empty()) {
        return programDirectory;
    }
    return GetDocumentsDirectory();
}

std::string GetUserFilePath(const std::string& fileName) {
    std::string directory = UserFileDirectory(GetProgramDirectory());
    // The documents directory may be "/" itself, which would otherwise give "//name".
    if (directory == "/") directory.clear();
    return directory + "/" + fileName;
}
