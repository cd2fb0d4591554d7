#include "serial/discovery/port_access.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr char kNoAccess[] = "no access";

// The name of a group; empty when the database has none for it.
std::string GroupName(gid_t gid) {
    long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    group entry{};
    group* found = nullptr;
    while (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    return found != nullptr && found->gr_name != nullptr ? found->gr_name : std::string();
}

}  // namespace

std::string PortGroupHint(const std::string& devicePath) {
    struct stat node {};
    if (::stat(devicePath.c_str(), &node) < 0) {
        return {};
    }
    // Membership helps only when the group may both read and write.
    constexpr mode_t kGroupReadWrite = S_IRGRP | S_IWGRP;
    if ((node.st_mode & kGroupReadWrite) != kGroupReadWrite || node.st_gid == 0) {
        return {};
    }
    const std::string name = GroupName(node.st_gid);
    return name.empty() ? std::string() : "add the user to the " + name + " group";
}

std::string PortAccessNote(const std::string& devicePath) {
    // The effective IDs decide, as they do for the open.
    if (::faccessat(AT_FDCWD, devicePath.c_str(), R_OK | W_OK, AT_EACCESS) == 0) {
        return {};
    }
    const int code = errno;
    if (code != EACCES && code != EPERM && code != EROFS) {
        return {};
    }
    const std::string hint = PortGroupHint(devicePath);
    return std::string(kNoAccess) + ": " + (hint.empty() ? std::strerror(code) : hint);
}
