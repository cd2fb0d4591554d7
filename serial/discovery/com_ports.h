// COM numbers on Linux. The window lists ports as "COM<n>"; a number
// resolves to a device path:
//   1. a link "com<n>" in the port directory wins
//      (${XDG_CONFIG_HOME:-$HOME/.config}/varnel/ports/);
//   2. otherwise COM1-COM32 are /dev/ttyS0-31, COM33-COM40 /dev/ttyUSB0-7,
//      COM41-COM48 /dev/ttyACM0-7;
//   3. for the command line and the station, which take a device path, the
//      tty ranges above them name the devices those leave out, while the
//      device is there: COM49-COM96 /dev/ttyUSB8-55, COM97-COM144
//      /dev/ttyACM8-55, COM145-COM160 /dev/ttyAMA0-15, COM161-COM176
//      /dev/rfcomm0-15 (COM177-COM199 only by links). The window's list and
//      its notices keep to 1 and 2.
// Thread-safe: reads the environment and the file system only.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "os/com_names.h"

// The port directory (not created here).
std::string PortLinkDirectory();

// Device path of a COM number; empty when the number maps to nothing.
std::string ComDevicePath(int number);

// COM number of a device path or of a port-directory link name ("com7");
// 0 when the path belongs to no COM number. A path under the port directory
// is read by its link name; a /dev path is matched against the fixed ranges
// and against the targets of the links.
int ComNumberForDevice(const std::string& path);

// The tty range's path of a number (49..176), whether or not the device is
// there; empty for any other number.
std::string TtyDevicePath(int number);

// The tty range's number of a device path, links followed (also a link
// whose device is gone: /dev/serial/by-id/... of a ttyUSB8 is 49); 0 when
// the path is in no tty range.
int TtyComNumber(const std::string& path);

// ComNumbersForDevice, then the tty range's number unless a link has taken
// that number over: what the command line and the station know a device by.
std::vector<int> ComNumbersForAnyTty(const std::string& path);

// The numbers of the tty ranges whose device is there now and that no link
// has taken over, rising.
std::vector<int> PresentTtyComNumbers();

// The highest number the fixed ranges know (48); links may add others.
inline constexpr int kHighestMappedComNumber = 48;

// Every COM number that currently resolves to the given path, in the order
// ComNumberForDevice prefers them: the numbers of the links that point to
// it (rising), then its fixed number unless a link has taken that number
// over. One device can be COM5 through a link and COM33 by its fixed name.
std::vector<int> ComNumbersForDevice(const std::string& path);

// Every number the mapping knows now, rising: the fixed ranges 1..48 plus
// the numbers of the links in the port directory. For callers that probe
// all of them rather than the window's fixed range.
std::vector<int> MappedComNumbers();

// The numbers of the links in the port directory now, rising, whatever
// they lead to.
std::vector<int> ComLinkNumbers();

// Whether a path leads (links followed) to a character device, the only
// kind of node a port can be.
bool LeadsToCharacterDevice(const std::string& path);

// The links of the port directory with the device each one finally leads
// to (every link in the chain followed), rising by number. Links that lead
// nowhere right now are left out. Kept by the port notices, so that a
// device that is gone can still be traced to the links that named it.
std::vector<std::pair<int, std::string>> ResolveComLinks();
