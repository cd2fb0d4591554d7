#include "devsim/com_link.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace devsim {

namespace fs = std::filesystem;

namespace {

// A new name is created in place; an existing one is replaced by writing a
// link beside it and renaming it over, so readers never see the name missing
// while it changes.
bool PlaceLink(const std::string& path, const std::string& target, std::string& error) {
    if (::symlink(target.c_str(), path.c_str()) == 0) return true;
    if (errno != EEXIST) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string temporary = path + ".new." + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0) {
        error = "cannot create " + temporary + ": " + std::strerror(errno);
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::string ComLinkPath(const std::string& directory, int number) {
    return (fs::path(directory) / ("com" + std::to_string(number))).string();
}

std::unique_ptr<ComLink> ComLink::Create(const std::string& directory, int number,
                                         const std::string& target, std::string& error,
                                         std::string& note) {
    std::error_code ec;
    fs::create_directories(directory, ec);
    if (ec) {
        error = "cannot create " + directory + ": " + ec.message();
        return nullptr;
    }
    std::string path = ComLinkPath(directory, number);
    fs::file_status status = fs::symlink_status(path, ec);
    if (fs::exists(status)) {
        if (!fs::is_symlink(status)) {
            error = path + " exists and is not a link; remove it or choose another --com";
            return nullptr;
        }
        std::string old = fs::read_symlink(path, ec).string();
        if (fs::exists(path, ec)) note = "replacing " + path + " -> " + old;
    }
    if (!PlaceLink(path, target, error)) return nullptr;
    return std::unique_ptr<ComLink>(new ComLink(path, target));
}

ComLink::ComLink(std::string path, std::string target)
    : path(std::move(path)), target(std::move(target)) {}

ComLink::~ComLink() {
    std::error_code ec;
    if (fs::read_symlink(path, ec).string() == target && !ec) ::unlink(path.c_str());
}

}  // namespace devsim
