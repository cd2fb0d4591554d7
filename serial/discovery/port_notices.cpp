#include "serial/discovery/port_notices.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "os/make_directories.h"
#include "os/poll_wait.h"
#include "os/unique_fd.h"
#include "serial/discovery/com_ports.h"
#include "serial/discovery/port_events.h"
#include "serial/discovery/udev_calls.h"

namespace fs = std::filesystem;

namespace {

// Where udevd keeps its state; absent when no udev daemon runs (containers),
// and then its monitor would stay silent anyway.
constexpr const char* kUdevRunDirectory = "/run/udev";
constexpr const char* kTtySubsystem = "tty";

constexpr uint32_t kLinkEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

// libudev's calls, loaded on first use. Called only once OpenUdev has found
// the library: before it there is no context or monitor to call them on.
const UdevCalls& Udev() {
    return *LoadUdev();
}

struct UdevUnref {
    void operator()(udev* handle) const { Udev().udev_unref(handle); }
    void operator()(udev_monitor* handle) const { Udev().udev_monitor_unref(handle); }
    void operator()(udev_device* handle) const { Udev().udev_device_unref(handle); }
};
using UdevPtr = std::unique_ptr<udev, UdevUnref>;
using UdevMonitorPtr = std::unique_ptr<udev_monitor, UdevUnref>;
using UdevDevicePtr = std::unique_ptr<udev_device, UdevUnref>;

// The directory sits in the user's configuration tree: made private.
constexpr mode_t kDirectoryMode = 0700;

}  // namespace

struct CPortNotices::Watchers {
    UniqueFd stopEvent;
    UniqueFd inotify;
    int linkWatch = -1;
    UdevPtr udevContext;
    UdevMonitorPtr udevMonitor;
    CDeviceNumbers deviceNumbers;
    // The numbers whose links the directory holds as far as the notices
    // know: they leave the list with the directory.
    std::set<int> linkedNumbers;

    bool WatchDirectory(const std::string& directory) {
        std::string ignored;  // a directory that cannot be made is not watched
        MakeDirectories(directory, kDirectoryMode, ignored);
        linkWatch = inotify_add_watch(inotify.Get(), directory.c_str(), kLinkEvents | IN_ONLYDIR);
        return linkWatch >= 0;
    }

    void OpenUdev() {
        if (access(kUdevRunDirectory, F_OK) != 0 || LoadUdev() == nullptr) return;
        UdevPtr context(Udev().udev_new());
        if (!context) return;
        UdevMonitorPtr monitor(Udev().udev_monitor_new_from_netlink(context.get(), "udev"));
        if (!monitor) return;
        udev_monitor* raw = monitor.get();
        const bool listening = Udev().udev_monitor_filter_add_match_subsystem_devtype(
                                   raw, kTtySubsystem, nullptr) >= 0 &&
                               Udev().udev_monitor_enable_receiving(raw) >= 0 &&
                               Udev().udev_monitor_get_fd(raw) >= 0;
        if (!listening) return;  // netlink refused (a container): links only
        udevContext = std::move(context);
        udevMonitor = std::move(monitor);
    }
};

CPortNotices::CPortNotices(NoticeCallback callback)
    : CPortNotices(std::move(callback), Sources{}) {}

CPortNotices::CPortNotices(NoticeCallback callback, Sources sources)
    : m_callback(std::move(callback)),
      m_directory(PortLinkDirectory()),
      m_watchers(std::make_unique<Watchers>()) {
    Watchers& w = *m_watchers;
    w.deviceNumbers = CDeviceNumbers(sources.anyTty);
    w.stopEvent.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!w.stopEvent.Valid()) return;  // no way to stop a thread: start none
    if (sources.links) {
        w.inotify.Reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (w.inotify.Valid() && !w.WatchDirectory(m_directory)) w.inotify.Reset();
    }
    if (sources.udev) w.OpenUdev();
    if (!WatchesLinks() && !WatchesUdev()) return;
    w.deviceNumbers.Refresh();
    if (WatchesLinks()) {
        for (int number : ComLinkNumbers()) w.linkedNumbers.insert(number);
    }
    m_thread = std::thread([this] { Run(); });
}

CPortNotices::~CPortNotices() {
    if (m_thread.joinable()) {
        uint64_t one = 1;
        // A counter that cannot overflow from one write; the thread wakes.
        while (write(m_watchers->stopEvent.Get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
        m_thread.join();
    }
}

bool CPortNotices::WatchesUdev() const {
    return m_watchers->udevMonitor != nullptr;
}
bool CPortNotices::WatchesLinks() const {
    return m_watchers->inotify.Valid();
}

void CPortNotices::Run() {
    Watchers& w = *m_watchers;
    enum { kStop, kLinks, kUdev, kSourceCount };
    pollfd fds[kSourceCount] = {};
    fds[kStop] = {w.stopEvent.Get(), POLLIN, 0};
    fds[kLinks] = {w.inotify.Valid() ? w.inotify.Get() : -1, POLLIN, 0};
    fds[kUdev] = {w.udevMonitor ? Udev().udev_monitor_get_fd(w.udevMonitor.get()) : -1, POLLIN, 0};
    for (;;) {
        if (PollWait(fds, kSourceCount, -1) < 0) return;
        if (fds[kStop].revents != 0) return;
        for (int source : {kLinks, kUdev}) {
            short events = fds[source].revents;
            if ((events & POLLIN) != 0) {
                source == kLinks ? HandleLinks() : HandleUdev();
            } else if ((events & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
                fds[source].fd = -1;  // a broken source falls silent, not busy
            }
        }
    }
}

void CPortNotices::HandleUdev() {
    Watchers& w = *m_watchers;
    UdevDevicePtr device(Udev().udev_monitor_receive_device(w.udevMonitor.get()));
    if (!device) return;
    const char* action = Udev().udev_device_get_action(device.get());
    const char* node = Udev().udev_device_get_devnode(device.get());
    if (action == nullptr || node == nullptr) return;
    PortChange change = ChangeOfUdevAction(action);
    if (change == PortChange::None) return;
    // An arriving device is followed through the links as they are now; a
    // removed one can only be found in what the links led to before.
    if (change == PortChange::Arrival) w.deviceNumbers.Refresh();
    for (int number : w.deviceNumbers.NumbersFor(node)) {
        Report(change == PortChange::Arrival, number);
    }
    if (change == PortChange::Removal) w.deviceNumbers.Refresh();
}

void CPortNotices::HandleLinks() {
    Watchers& w = *m_watchers;
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
        ssize_t length = read(w.inotify.Get(), buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) continue;
        if (length <= 0) break;  // EAGAIN: all read
        for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->wd != w.linkWatch) continue;
            if ((event->mask & IN_MOVE_SELF) != 0) {
                // Keep watching the path, not the directory that moved away.
                inotify_rm_watch(w.inotify.Get(), w.linkWatch);
                continue;
            }
            if ((event->mask & IN_IGNORED) != 0) {
                // The directory was deleted or moved: its links went with it.
                ReplaceDirectory();
                continue;
            }
            if (event->len == 0) continue;
            const std::string name(event->name);
            int number = ComNumberOfLinkName(name);
            PortChange change = ChangeOfLinkEvent(event->mask);
            if (number == 0 || change == PortChange::None) continue;
            if (change == PortChange::Arrival) {
                // Only a symbolic link names a port; a file of that name does
                // not. An entry already gone again still arrived: its removal
                // follows and the two must pair up.
                const fs::path link = fs::path(m_directory) / name;
                std::error_code error;
                auto status = fs::symlink_status(link, error);
                if (fs::exists(status) && !fs::is_symlink(status)) continue;
                // A link that leads to no device takes its number over all
                // the same: whatever was listed under it is gone.
                if (fs::exists(status) && !LeadsToCharacterDevice(link)) {
                    change = PortChange::Removal;
                }
            }
            ReportLink(change == PortChange::Arrival, number);
        }
    }
    w.deviceNumbers.Refresh();
}

void CPortNotices::ReplaceDirectory() {
    Watchers& w = *m_watchers;
    // Watched again first, so that a link made once the notices are out is
    // seen.
    w.WatchDirectory(m_directory);
    for (int number : std::vector<int>(w.linkedNumbers.begin(), w.linkedNumbers.end())) {
        ReportLink(false, number);
    }
    // A directory moved in under the path brings its links along, without
    // an event for any of them.
    ReportPresentLinks();
}

void CPortNotices::ReportPresentLinks() {
    for (int number : ComLinkNumbers()) {
        const fs::path link = fs::path(m_directory) / ComLinkName(number);
        if (LeadsToCharacterDevice(link)) ReportLink(true, number);
    }
}

void CPortNotices::ReportLink(bool arrived, int comNumber) {
    Watchers& w = *m_watchers;
    if (arrived) {
        w.linkedNumbers.insert(comNumber);
    } else {
        w.linkedNumbers.erase(comNumber);
    }
    Report(arrived, comNumber);
}

void CPortNotices::Report(bool arrived, int comNumber) {
    if (comNumber < 1 || comNumber > kMaxComNumber) return;
    if (m_callback) m_callback(arrived, comNumber);
}
