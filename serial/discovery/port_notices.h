// Port arrival and removal notices on Linux. Two sources feed one callback:
//   - udev: add/remove events of the "tty" subsystem, each device node
//     turned into its COM numbers through the mapping of com_ports.h;
//   - the port directory: a link "com<n>" appearing in it or leaving it.
//     A link that appears but leads to no character device is a removal
//     of its number (it names no port, and takes the fixed name's number
//     over). When the directory itself is removed or moved away, each of
//     its links leaves; a directory moved in under its path brings its
//     links.
// A notice for a path that maps to no COM number is dropped, so the number
// passed on is always 1..kMaxComNumber. One device may be reported under
// several numbers (a link and its fixed name).
//
// Errors: none reported. Without udev (a container: no /run/udev, or the
// monitor cannot be created or bound) the directory watch runs alone; the
// accessors tell which sources run.
//
// Threads: the constructor starts one thread of its own, and the callback
// is called from that thread, never from the user-interface thread. The
// window must therefore post each notice to its user-interface thread (a
// queued call) before touching the port list. The callback must not destroy
// this object. The destructor stops the thread and joins it; after it
// returns, the callback is not called any more.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

class CPortNotices {
  public:
    using NoticeCallback = std::function<void(bool arrived, int comNumber)>;

    struct Sources {
        bool udev = true;   // tty devices of the system
        bool links = true;  // the port directory
        // Devices beyond the window's ranges under their tty range's
        // number (com_ports.h): the command line and the station take any
        // tty, the window keeps to its list.
        bool anyTty = false;
    };

    // Creates the port directory when it is missing and starts watching the
    // sources asked for (both by default).
    explicit CPortNotices(NoticeCallback callback);
    CPortNotices(NoticeCallback callback, Sources sources);
    ~CPortNotices();

    CPortNotices(const CPortNotices&) = delete;
    CPortNotices& operator=(const CPortNotices&) = delete;

    bool WatchesUdev() const;
    bool WatchesLinks() const;
    // The directory whose links are watched (fixed at construction).
    const std::string& directory() const { return m_directory; }

  private:
    struct Watchers;  // the handles, owned; closed by their own destructors

    void Run();
    void HandleUdev();
    void HandleLinks();
    // The port directory went: its links leave, a new one is watched.
    void ReplaceDirectory();
    // Reports every link of the directory that leads to a device.
    void ReportPresentLinks();
    // A link's notice, remembering which numbers the directory holds.
    void ReportLink(bool arrived, int comNumber);
    void Report(bool arrived, int comNumber);

    NoticeCallback m_callback;
    std::string m_directory;
    std::unique_ptr<Watchers> m_watchers;
    std::thread m_thread;
};
