/*
 * Tells ttys from other paths and hands out COM numbers to them for one run. NotATtyReason sorts a
 * path by its file type first, and only a character device goes on to be matched, through
 * DriverTypeOf, against the kernel's driver table. Assign lets a path in only when that reason is
 * empty, then records it in `assigned`, the list that DevicePath searches before it falls back to
 * the general mapping.
 */
#include "serial/discovery/run_ports.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "serial/discovery/com_ports.h"

namespace {

// The type of the tty driver a line of /proc/tty/drivers ("serial_8250
// /dev/ttyS 4 64-95 serial") gives for the device numbers; empty when the
// line does not cover them.
std::string DriverTypeOf(const std::string& line, unsigned major, unsigned minor) {
    std::istringstream words(line);
    std::string name, node, minors, type;
    unsigned driverMajor = 0;
    if (!(words >> name >> node >> driverMajor >> minors >> type) || driverMajor != major) {
        return "";
    }
    unsigned first = 0, last = 0;
    // Without a dash, substr(0, npos) takes the whole word, so minors "0" give first = last = 0;
    // "64-95" gives 64 and 95, and minor 70 is covered.
    const size_t dash = minors.find('-');
    try {
        first = static_cast<unsigned>(std::stoul(minors.substr(0, dash)));
        last = dash == std::string::npos
                   ? first
                   : static_cast<unsigned>(std::stoul(minors.substr(dash + 1)));
    } catch (const std::exception&) {
        // stoul throws on text that is no number or is too large; such a line counts as not
        // covering the device.
        return "";
    }
    return minor >= first && minor <= last ? type : std::string();
}

}  // namespace

std::string NotATtyReason(const std::string& path) {
    struct stat node {};
    if (::stat(path.c_str(), &node) != 0) {
        // Saved before lstat, which may overwrite errno.
        const int error = errno;
        struct stat link {};
        // stat follows links and lstat does not, so a link whose target cannot be reached fails
        // the first call and passes this one.
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            return "a link that leads nowhere";
        }
        return std::strerror(error);
    }
    if (S_ISREG(node.st_mode)) return "a regular file, not a tty";
    if (S_ISDIR(node.st_mode)) return "a directory, not a tty";
    if (S_ISFIFO(node.st_mode)) return "a FIFO, not a tty";
    if (S_ISSOCK(node.st_mode)) return "a socket, not a tty";
    if (!S_ISCHR(node.st_mode)) return "not a character device, so not a tty";
    std::ifstream drivers("/proc/tty/drivers");
    if (!drivers) return "";
    const unsigned major = ::major(node.st_rdev);
    const unsigned minor = ::minor(node.st_rdev);
    for (std::string line; std::getline(drivers, line);) {
        const std::string type = DriverTypeOf(line, major, minor);
        if (type.empty()) continue;
        // A serial line (a UART, a USB or Bluetooth adapter, a gadget) or a
        // pseudo-terminal's slave side; not /dev/tty, the consoles or ptmx.
        if (type == "serial" || type == "pty:slave") return "";
        // The first line that covers the device decides; later lines are not read.
        return "a console or the system's terminal, not a serial line";
    }
    return "a character device that is not a tty";
}

int CRunPorts::Assign(const std::string& given, std::string& why) {
    if (std::string reason = NotATtyReason(given); !reason.empty()) {
        why = "'" + given + "' is not a port: " + reason;
        return 0;
    }
    // The device itself, so that a tty and a link to it are one port.
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::canonical(given, error);
    // When the path cannot be resolved, it is kept as given.
    const std::string path = error ? given : canonical.string();
    for (const auto& [number, earlier] : assigned) {
        if (earlier == path) return number;
    }
    const std::vector<int> links = ComLinkNumbers();
    for (int number = kFirstRunComNumber; number <= kLastRunComNumber; ++number) {
        const bool linked = std::find(links.begin(), links.end(), number) != links.end();
        const bool taken =
            std::any_of(assigned.begin(), assigned.end(),
                        [number](const auto& entry) { return entry.first == number; });
        // With 177 held by a link and 178 by an earlier tty, the new one gets 179.
        if (linked || taken) continue;
        assigned.emplace_back(number, path);
        return number;
    }
    why = "'" + path + "' has no COM number: COM" + std::to_string(kFirstRunComNumber) + " to COM" +
          std::to_string(kLastRunComNumber) + " are all taken";
    return 0;
}

std::string CRunPorts::DevicePath(int number) const {
    // Searched first because these numbers exist only in this object.
    for (const auto& [assignedNumber, path] : assigned) {
        if (assignedNumber == number) return path;
    }
    return ComDevicePath(number);
}
