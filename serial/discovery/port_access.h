// Whether this user may open a port's device, told without opening it (an
// open pulses DTR): for the port list's remark on a port that is present
// but closed to this user, and for the reason given when its open failed.
//
// Errors: none; a device that is absent has no remark (the open says so).
// Threads: any; reads the file system and the group database only.
#pragma once

#include <string>

// The remark for a device this user may not read and write, such as
// "no access: add the user to the dialout group"; empty when the user may
// (or when the path leads nowhere).
std::string PortAccessNote(const std::string& devicePath);

// What an access-denied open means for the user: "add the user to the
// <group> group" when membership of the device's group would open it,
// empty when it would not (the device then is not for this user at all).
std::string PortGroupHint(const std::string& devicePath);
