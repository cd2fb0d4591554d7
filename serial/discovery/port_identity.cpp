#include "serial/discovery/port_identity.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A sysfs attribute: its first line, without the line break.
std::string ReadAttribute(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line)) return std::string();
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) {
        line.pop_back();
    }
    return line;
}

fs::path Canonical(const fs::path& path) {
    std::error_code error;
    fs::path resolved = fs::canonical(path, error);
    return error ? fs::path() : resolved;
}

// True when `path` lies inside `root` (both resolved).
bool IsInside(const fs::path& path, const fs::path& root) {
    auto mismatch = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return mismatch.first == root.end();
}

bool ReadUsbIdentity(const std::string& ttyName, const std::string& sysfsRoot,
                     UsbPortIdentity& identity) {
    fs::path root = Canonical(sysfsRoot);
    if (root.empty()) return false;
    fs::path device = Canonical(fs::path(sysfsRoot) / "class" / "tty" / ttyName / "device");
    if (device.empty()) return false;
    // Up from the tty's device (a USB interface or a usb-serial port) to the
    // USB device; never out of the sysfs tree.
    for (fs::path at = device; IsInside(at, root) && at != root; at = at.parent_path()) {
        std::error_code error;
        if (!fs::exists(at / "idVendor", error) || !fs::exists(at / "idProduct", error)) continue;
        identity.vendorId = ReadAttribute(at / "idVendor");
        identity.productId = ReadAttribute(at / "idProduct");
        identity.serial = ReadAttribute(at / "serial");
        identity.manufacturer = ReadAttribute(at / "manufacturer");
        identity.product = ReadAttribute(at / "product");
        return true;
    }
    return false;
}

}  // namespace

std::string FindByIdLink(const std::string& devicePath, const std::string& byIdDirectory) {
    fs::path target = Canonical(devicePath);
    if (target.empty()) return std::string();
    std::error_code error;
    fs::directory_iterator entries(byIdDirectory, error);
    if (error) return std::string();
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : entries) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        fs::path link = fs::path(byIdDirectory) / name;
        if (Canonical(link) == target) return link.string();
    }
    return std::string();
}

PortIdentity IdentifyPort(const std::string& devicePath, const std::string& sysfsRoot,
                          const std::string& byIdDirectory) {
    PortIdentity identity;
    fs::path resolved = Canonical(devicePath);
    identity.devicePath = resolved.empty() ? devicePath : resolved.string();
    std::string ttyName = fs::path(identity.devicePath).filename();
    if (!ttyName.empty()) identity.usb = ReadUsbIdentity(ttyName, sysfsRoot, identity.usbDevice);
    identity.byId = FindByIdLink(identity.devicePath, byIdDirectory);
    return identity;
}
