// The ports of one run of the command line (or of the station): the COM
// mapping of com_ports.h, plus each tty the run was given by its path
// (/dev/ttyTHS1, /dev/pts/3, a /dev/serial/by-id link to one) that no range
// and no link of the port directory names. Such a tty takes the lowest
// number of COM177-COM199 (the numbers kept for links) that no link of the
// port directory and no earlier tty of the run holds, in the order given,
// for this run only: nothing is written to the port directory. Messages
// and journal records carry that COM name; the record's device path is
// the tty's own, so the record still says which device it was.
//
// Errors: Assign refuses a path that is not a tty with one line, before
// the path is opened (a FIFO is never opened, so nothing blocks).
// Threads: filled on one thread before the run starts; then read only,
// from any thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

inline constexpr int kFirstRunComNumber = 177;
inline constexpr int kLastRunComNumber = 199;

// Why `path` is no tty ("a regular file, not a tty", ...); empty when it
// leads (links followed) to a character device of one of the kernel's
// serial tty drivers or a pseudo-terminal's slave side (/dev/tty, the
// consoles and /dev/ptmx are refused). Nothing is opened: the device
// numbers are matched against /proc/tty/drivers (any character device
// passes when that cannot be read).
std::string NotATtyReason(const std::string& path);

class CRunPorts {
  public:
    // The number the run knows the tty `path` by (links followed): the
    // number it was given earlier, or the next free one. 0 with `why` set
    // when `path` is no tty or every number is taken.
    int Assign(const std::string& path, std::string& why);
    // The device path of COM `number` for this run: the tty it was given,
    // else what the port directory and the ranges say (ComDevicePath).
    std::string DevicePath(int number) const;
    // The ttys given by path (links followed), with their numbers, in the
    // order given.
    const std::vector<std::pair<int, std::string>>& Assigned() const { return assigned; }

  private:
    std::vector<std::pair<int, std::string>> assigned;
};
