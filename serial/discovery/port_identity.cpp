#include "serial/discovery/port_identity.h"

#include <dlfcn.h>
#include <libudev.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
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
        identity.portPath = at.filename();
        return true;
    }
    return false;
}

// libudev, loaded only when a port's identity is asked for: a command that
// shows none (every device command of varnel-cli) does not pay for loading
// it and the libraries it needs. The library stays loaded while the object
// lives; a system without it answers nothing and sysfs is read instead.
class CUdevCalls {
  public:
    CUdevCalls() : library(dlopen("libudev.so.1", RTLD_LAZY | RTLD_LOCAL)) {
        if (library == nullptr) return;
        Load(newContext, "udev_new");
        Load(unref, "udev_unref");
        Load(deviceFromSysname, "udev_device_new_from_subsystem_sysname");
        Load(deviceUnref, "udev_device_unref");
        Load(parentWithSubsystem, "udev_device_get_parent_with_subsystem_devtype");
        Load(sysattrValue, "udev_device_get_sysattr_value");
        Load(sysname, "udev_device_get_sysname");
        Load(devlinks, "udev_device_get_devlinks_list_entry");
        Load(nextEntry, "udev_list_entry_get_next");
        Load(entryName, "udev_list_entry_get_name");
    }
    ~CUdevCalls() {
        if (library != nullptr) dlclose(library);
    }
    CUdevCalls(const CUdevCalls&) = delete;
    CUdevCalls& operator=(const CUdevCalls&) = delete;

    bool Loaded() const { return library != nullptr && complete; }

    decltype(&udev_new) newContext = nullptr;
    decltype(&udev_unref) unref = nullptr;
    decltype(&udev_device_new_from_subsystem_sysname) deviceFromSysname = nullptr;
    decltype(&udev_device_unref) deviceUnref = nullptr;
    decltype(&udev_device_get_parent_with_subsystem_devtype) parentWithSubsystem = nullptr;
    decltype(&udev_device_get_sysattr_value) sysattrValue = nullptr;
    decltype(&udev_device_get_sysname) sysname = nullptr;
    decltype(&udev_device_get_devlinks_list_entry) devlinks = nullptr;
    decltype(&udev_list_entry_get_next) nextEntry = nullptr;
    decltype(&udev_list_entry_get_name) entryName = nullptr;

  private:
    template <typename Function>
    void Load(Function& function, const char* name) {
        function = reinterpret_cast<Function>(dlsym(library, name));
        if (function == nullptr) complete = false;
    }

    void* library;
    bool complete = true;
};

std::string SysAttribute(const CUdevCalls& calls, udev_device* device, const char* name) {
    const char* value = calls.sysattrValue(device, name);
    return value != nullptr ? value : std::string();
}

// What udev knows of the tty: the USB device above it and the by-id link
// among its device links (the links need a running udev; the attributes
// need only sysfs). False when udev cannot be asked at all.
bool AskUdev(const std::string& ttyName, PortIdentity& identity) {
    const CUdevCalls calls;
    if (!calls.Loaded()) return false;
    auto unrefContext = [&calls](udev* handle) { calls.unref(handle); };
    auto unrefDevice = [&calls](udev_device* handle) { calls.deviceUnref(handle); };
    std::unique_ptr<udev, decltype(unrefContext)> context(calls.newContext(), unrefContext);
    if (!context) return false;
    std::unique_ptr<udev_device, decltype(unrefDevice)> tty(
        calls.deviceFromSysname(context.get(), "tty", ttyName.c_str()), unrefDevice);
    if (!tty) return false;
    // The parent is owned by the child device: not unreferenced here.
    udev_device* usb = calls.parentWithSubsystem(tty.get(), "usb", "usb_device");
    if (usb != nullptr) {
        identity.usb = true;
        identity.usbDevice.vendorId = SysAttribute(calls, usb, "idVendor");
        identity.usbDevice.productId = SysAttribute(calls, usb, "idProduct");
        identity.usbDevice.serial = SysAttribute(calls, usb, "serial");
        identity.usbDevice.manufacturer = SysAttribute(calls, usb, "manufacturer");
        identity.usbDevice.product = SysAttribute(calls, usb, "product");
        const char* sysname = calls.sysname(usb);
        if (sysname != nullptr) identity.usbDevice.portPath = sysname;
    }
    const std::string byIdPrefix = std::string(kSerialByIdDirectory) + "/";
    std::vector<std::string> links;
    for (udev_list_entry* entry = calls.devlinks(tty.get()); entry != nullptr;
         entry = calls.nextEntry(entry)) {
        std::string link = calls.entryName(entry);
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
