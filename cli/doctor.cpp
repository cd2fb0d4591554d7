#include "cli/doctor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "os/com_names.h"
#include "os/group_database.h"
#include "os/process_table.h"
#include "serial/discovery/com_ports.h"
#include "serial/discovery/port_identity.h"
#include "serial/port_lock_file.h"

namespace fs = std::filesystem;

namespace {

constexpr char kRootVariable[] = "VARNEL_DOCTOR_ROOT";
constexpr char kSerialGroup[] = "dialout";
constexpr char kModemManager[] = "ModemManager";
constexpr char kModemManagerExample[] = "99-varnel-modemmanager.rules";
// The adapters brltty's rules claim as braille displays: CH340 and CP210x.
constexpr const char* kBrlttyAdapterIds[] = {"1a86", "10c4"};

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string ReadSmallFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Where a link leads, as far as it goes ("" for no link).
std::string LinkTarget(const fs::path& link) {
    std::error_code error;
    fs::path target = fs::read_symlink(link, error);
    return error ? std::string() : target.string();
}

bool IsCharacterDevice(const std::string& path) {
    struct stat node {};
    return ::stat(path.c_str(), &node) == 0 && S_ISCHR(node.st_mode);
}

// --- the user and the serial group ------------------------------------------

// The group whose members may open the port: the device's own when it
// gives the group read and write, else dialout.
GroupEntry SerialGroup(const DoctorSystem& system, const std::string& device) {
    struct stat node {};
    if (!device.empty() && ::stat(device.c_str(), &node) == 0 && node.st_gid != 0 &&
        (node.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP)) {
        GroupEntry owner = FindGroup(system.groupFile, "", node.st_gid);
        if (owner.found) return owner;
    }
    return FindGroup(system.groupFile, kSerialGroup);
}

void CheckGroup(const DoctorSystem& system, const std::string& device,
                std::vector<std::string>& findings) {
    const ProcessCredentials self = SelfCredentials(system.procRoot);
    // root opens every port.
    if (!self.known || self.uid == 0) return;
    const GroupEntry group = SerialGroup(system, device);
    if (!group.found) return;
    const UserEntry user = FindUser(system.passwdFile, self.uid);
    const std::string name = user.found ? user.name : std::to_string(self.uid);
    const bool listed =
        (user.found && user.primaryGid == group.gid) ||
        std::find(group.members.begin(), group.members.end(), name) != group.members.end();
    const bool held = self.gid == group.gid || std::find(self.groups.begin(), self.groups.end(),
                                                         group.gid) != self.groups.end();
    if (held) return;
    const std::string of = device.empty() ? std::string() : " that owns " + device;
    if (listed) {
        findings.push_back("group: " + name + " is in the group " + group.name + of +
                           " since this login began, which does not have it yet: log in again "
                           "(or, in this shell only: newgrp " +
                           group.name + ")");
    } else {
        findings.push_back("group: " + name + " is not in the group " + group.name + of +
                           ": sudo usermod -aG " + group.name + " " + name + ", then log in again");
    }
}

// --- programs that take the port ---------------------------------------------

void CheckModemManager(const DoctorSystem& system, const std::string& device,
                       std::vector<std::string>& findings) {
    for (const ProcessEntry& process : ListProcesses(system.procRoot)) {
        if (process.name != kModemManager) continue;
        std::string vendor = "VVVV";
        std::string product = "PPPP";
        std::string which = "the adapter's ids (varnel-cli ports shows them)";
        if (!device.empty()) {
            const PortIdentity identity = IdentifyPort(device);
            if (identity.usb && !identity.usbDevice.vendorId.empty()) {
                vendor = identity.usbDevice.vendorId;
                product = identity.usbDevice.productId;
                which = "this adapter";
            }
        }
        const std::string rule = "ACTION==\"add|change\", SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"" +
                                 vendor + "\", ATTRS{idProduct}==\"" + product +
                                 "\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"";
        findings.push_back(
            "modemmanager: ModemManager (pid " + std::to_string(process.pid) +
            ") opens new ttyACM and USB serial devices and sends AT commands into them: tell it "
            "to leave " +
            which + " alone with the rule line '" + rule + "' in /etc/udev/rules.d/" +
            kModemManagerExample + " (see " + system.examplesDirectory + "/" +
            kModemManagerExample + "), then: sudo udevadm control --reload");
        return;
    }
}

// A rules file of brltty that names one of the adapters, and is not hidden
// by a file of the same name in a directory that comes before it.
void CheckBrltty(const DoctorSystem& system, std::vector<std::string>& findings) {
    std::set<std::string> seen;
    for (size_t d = 0; d < system.rulesDirectories.size(); ++d) {
        std::error_code error;
        std::vector<fs::path> files;
        for (fs::directory_iterator it(system.rulesDirectories[d], error), end; !error && it != end;
             it.increment(error)) {
            if (it->path().extension() == ".rules") files.push_back(it->path());
        }
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            const std::string name = file.filename().string();
            if (!seen.insert(name).second) continue;  // hidden by an earlier one
            // A link to /dev/null is udev's way of turning a rule off.
            if (LinkTarget(file) == "/dev/null") continue;
            const std::string text = Lower(ReadSmallFile(file));
            if (text.find("brltty") == std::string::npos) continue;
            bool claims = false;
            for (const char* id : kBrlttyAdapterIds)
                claims = claims || text.find(id) != std::string::npos;
            if (!claims) continue;
            const std::string etc = system.rulesDirectories.front();
            const std::string mend =
                d == 0 ? "sudo mv " + file.string() + " " + file.string() + ".off"
                       : "sudo ln -s /dev/null " + (fs::path(etc) / name).string();
            findings.push_back("brltty: " + file.string() +
                               " takes CH340 and CP210x adapters (1a86, 10c4) as braille "
                               "displays: turn it off with " +
                               mend +
                               ", then: sudo udevadm control --reload (or: sudo apt remove "
                               "brltty, without a braille display)");
        }
    }
}

std::string HolderName(const std::string& name, pid_t pid) {
    return (name.empty() ? std::string("a process") : name) + " (pid " + std::to_string(pid) + ")";
}

void CheckHolders(const DoctorSystem& system, const std::string& device,
                  std::vector<std::string>& findings) {
    std::set<pid_t> named;
    const pid_t self = ::getpid();
    for (const ProcessEntry& holder : ProcessesHolding(device, system.procRoot)) {
        if (holder.pid == self) continue;
        named.insert(holder.pid);
        findings.push_back("busy: " + device + " is open in " +
                           HolderName(holder.name, holder.pid) + ": close it there, or: kill " +
                           std::to_string(holder.pid));
    }
    const PortLockEntry lock = FindPortLock(device);
    if (lock.path.empty() || lock.pid == self || named.count(lock.pid) != 0) return;
    if (lock.alive) {
        findings.push_back("busy: " + lock.path + " says " + HolderName(lock.program, lock.pid) +
                           " holds " + device + ": close it there, or: kill " +
                           std::to_string(lock.pid));
    }
}

void CheckStaleLocks(const std::string& device, std::vector<std::string>& findings) {
    std::vector<PortLockEntry> locks;
    if (device.empty()) {
        locks = PortLocks();
    } else {
        PortLockEntry lock = FindPortLock(device);
        if (!lock.path.empty()) locks.push_back(lock);
    }
    for (const PortLockEntry& lock : locks) {
        if (lock.alive || lock.pid <= 0) continue;
        const bool mine = ::access(fs::path(lock.path).parent_path().c_str(), W_OK) == 0;
        findings.push_back("stale lock: " + lock.path + " names pid " + std::to_string(lock.pid) +
                           ", which is gone: " + (mine ? "rm " : "sudo rm ") + lock.path);
    }
}

// Links of the port directory that lead to no character device.
void CheckLinks(int comNumber, std::vector<std::string>& findings) {
    const fs::path directory = PortLinkDirectory();
    for (int number : ComLinkNumbers()) {
        if (comNumber != 0 && number != comNumber) continue;
        const fs::path link = directory / ComLinkName(number);
        if (LeadsToCharacterDevice(link.string())) continue;
        const std::string target = LinkTarget(link);
        findings.push_back("link: " + link.string() + " (" + ComName(number) + ") leads to " +
                           target + ", which is no device here: plug the device in, or: rm " +
                           link.string());
    }
}

}  // namespace

DoctorSystem DoctorSystem::FromEnvironment() {
    DoctorSystem system;
    const char* root = std::getenv(kRootVariable);
    if (root == nullptr || root[0] == '\0') return system;
    const std::string prefix = root;
    system.procRoot = prefix + system.procRoot;
    system.groupFile = prefix + system.groupFile;
    system.passwdFile = prefix + system.passwdFile;
    for (std::string& directory : system.rulesDirectories) directory = prefix + directory;
    return system;
}

std::vector<std::string> DoctorFindings(const DoctorSystem& system, int comNumber,
                                        const CRunPorts& ports) {
    std::vector<std::string> findings;
    std::string device;
    if (comNumber != 0) {
        const std::string path = ports.DevicePath(comNumber);
        std::error_code error;
        const fs::path resolved = fs::canonical(path, error);
        device = error ? path : resolved.string();
        // A link of the port directory that leads nowhere is told below.
        const bool link = !path.empty() && fs::path(path).parent_path() == PortLinkDirectory();
        if ((path.empty() || !IsCharacterDevice(device)) && !link) {
            findings.push_back(
                "port: " + ComName(comNumber) +
                (path.empty() ? " names no device" : " (" + path + ") is not there") +
                ": plug the device in, or see: varnel-cli ports");
        }
        if (!IsCharacterDevice(device)) device.clear();
    }
    CheckGroup(system, device, findings);
    CheckModemManager(system, device, findings);
    CheckBrltty(system, findings);
    if (!device.empty()) CheckHolders(system, device, findings);
    CheckStaleLocks(device, findings);
    CheckLinks(comNumber, findings);
    return findings;
}

size_t RunDoctor(const DoctorSystem& system, int comNumber, std::FILE* out,
                 const CRunPorts& ports) {
    const std::vector<std::string> findings = DoctorFindings(system, comNumber, ports);
    for (const std::string& finding : findings) std::fprintf(out, "%s\n", finding.c_str());
    if (findings.empty()) {
        std::fprintf(out, "nothing found that keeps %s from this user\n",
                     comNumber != 0 ? ComName(comNumber).c_str() : "the ports");
    }
    return findings.size();
}
