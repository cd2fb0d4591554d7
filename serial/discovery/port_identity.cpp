#include "serial/discovery/port_identity.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "os/read_first_line.h"
#include "serial/discovery/udev_calls.h"

namespace fs = std::filesystem;

namespace {

// A sysfs attribute: its first line, without the line break or blanks
// after it.
std::string ReadAttribute(const fs::path& file) {
    std::string line = ReadFirstLine(file.string());
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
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
        identity.portPath = at.filename();
        return true;
    }
    return false;
}

// libudev's calls, loaded on first use. Called only once AskUdev has found
// the library: before it there is no context or device to call them on.
const UdevCalls& Udev() {
    return *LoadUdev();
}

std::string SysAttribute(udev_device* device, const char* name) {
    const char* value = Udev().udev_device_get_sysattr_value(device, name);
    return value != nullptr ? value : std::string();
}

struct UdevUnref {
    void operator()(udev* handle) const { Udev().udev_unref(handle); }
    void operator()(udev_device* handle) const { Udev().udev_device_unref(handle); }
};

// What udev knows of the tty: the USB device above it and the by-id link
// among its device links (the links need a running udev; the attributes
// need only sysfs). False when udev cannot be asked at all.
bool AskUdev(const std::string& ttyName, PortIdentity& identity) {
    if (LoadUdev() == nullptr) return false;
    std::unique_ptr<udev, UdevUnref> context(Udev().udev_new());
    if (!context) return false;
    std::unique_ptr<udev_device, UdevUnref> tty(
        Udev().udev_device_new_from_subsystem_sysname(context.get(), "tty", ttyName.c_str()));
    if (!tty) return false;
    // The parent is owned by the child device: not unreferenced here.
    udev_device* usb =
        Udev().udev_device_get_parent_with_subsystem_devtype(tty.get(), "usb", "usb_device");
    if (usb != nullptr) {
        identity.usb = true;
        identity.usbDevice.vendorId = SysAttribute(usb, "idVendor");
        identity.usbDevice.productId = SysAttribute(usb, "idProduct");
        identity.usbDevice.serial = SysAttribute(usb, "serial");
        identity.usbDevice.manufacturer = SysAttribute(usb, "manufacturer");
        identity.usbDevice.product = SysAttribute(usb, "product");
        const char* sysname = Udev().udev_device_get_sysname(usb);
        if (sysname != nullptr) identity.usbDevice.portPath = sysname;
    }
    const std::string byIdPrefix = std::string(kSerialByIdDirectory) + "/";
    std::vector<std::string> links;
    for (udev_list_entry* entry = Udev().udev_device_get_devlinks_list_entry(tty.get());
         entry != nullptr; entry = Udev().udev_list_entry_get_next(entry)) {
        std::string link = Udev().udev_list_entry_get_name(entry);
        if (link.rfind(byIdPrefix, 0) == 0) links.push_back(link);
    }
    std::sort(links.begin(), links.end());
    if (!links.empty()) identity.byId = links.front();
    return true;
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
    // On the system itself udev is asked first; what it cannot tell (no
    // udev database in a container) comes from sysfs and the by-id
    // directory, which are also what the tests hand in.
    bool systemRoots = sysfsRoot == kSysfsRoot && byIdDirectory == kSerialByIdDirectory;
    if (systemRoots && !ttyName.empty()) AskUdev(ttyName, identity);
    if (!identity.usb && !ttyName.empty()) {
        identity.usb = ReadUsbIdentity(ttyName, sysfsRoot, identity.usbDevice);
    }
    if (identity.byId.empty()) identity.byId = FindByIdLink(identity.devicePath, byIdDirectory);
    return identity;
}
