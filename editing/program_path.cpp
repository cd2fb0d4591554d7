#include "editing/program_path.h"

#include <unistd.h>

#include <vector>

namespace {

constexpr char kSelfExe[] = "/proc/self/exe";
constexpr char kFallbackDirectory[] = ".";
constexpr size_t kInitialPathBuffer = 256;
constexpr size_t kMaxPathBuffer = 1 << 16;

std::string ReadSelfExe() {
    for (size_t size = kInitialPathBuffer; size <= kMaxPathBuffer; size *= 2) {
        std::vector<char> buffer(size);
        ssize_t length = readlink(kSelfExe, buffer.data(), buffer.size());
        if (length < 0) return std::string();
        if (static_cast<size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<size_t>(length));
        }
    }
    return std::string();
}

}  // namespace

std::string GetProgramDirectory() {
    std::string path = ReadSelfExe();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return kFallbackDirectory;
    if (slash == 0) return std::string();  // the program sits in "/"
    return path.substr(0, slash);
}

std::string GetProgramFilePath(const std::string& fileName) {
    return GetProgramDirectory() + "/" + fileName;
}
