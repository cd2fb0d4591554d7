// COM numbers on Linux. The window lists ports as "COM<n>"; a number
// resolves to a device path:
//   1. a link "com<n>" in the port directory wins
//      (${XDG_CONFIG_HOME:-$HOME/.config}/varnel/ports/);
//   2. otherwise COM1-COM32 are /dev/ttyS0-31, COM33-COM40 /dev/ttyUSB0-7,
//      COM41-COM48 /dev/ttyACM0-7.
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
