// COM numbers on Linux. The window lists ports as "COM<n>"; a number
// resolves to a device path:
//   1. a link "com<n>" in the port directory wins
//      (${XDG_CONFIG_HOME:-$HOME/.config}/varnel/ports/);
//   2. otherwise COM1-COM32 are /dev/ttyS0-31, COM33-COM40 /dev/ttyUSB0-7,
//      COM41-COM48 /dev/ttyACM0-7.
// Thread-safe: reads the environment and the file system only.
#pragma once

#include <string>

inline constexpr int kMaxComNumber = 199;  // a port object accepts 1..199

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
