// The station's own slots (--ports): which ports it serves, and the name a
// unit's slot goes by. A slot is a COM name ("COM3") or a device path,
// usually the USB port path (/dev/serial/by-path/...): identical adapters
// without serial numbers stay told apart by the socket they are plugged
// into, and a unit keeps its slot's name whichever ttyUSB number the
// kernel gives it. Without slots the station serves the ports the window
// would list: a device is there (the probe the window's list uses), never
// COM1 nor a built-in ttyS with no hardware behind it.
//
// Errors: ParseStationSlots returns false with the reason. Threads: any
// (the file system is read at each call; a path slot is resolved anew, as
// its link follows the device).
#pragma once

#include <string>
#include <vector>

struct StationSlot {
    std::string name;   // as given: "COM3" (upper case) or the path
    int comNumber = 0;  // a COM slot's number; 0 for a path slot
    std::string path;   // a path slot's path
};

// "COM3,COM4,/dev/serial/by-path/..." (empty names left out). False with
// the reason for a name that is neither a COM name nor an absolute path,
// or a slot named twice.
bool ParseStationSlots(const std::string& text, std::vector<StationSlot>& slots, std::string& why);

// The slot a device on COM `comNumber` fills: a COM slot of that number,
// or a path slot that leads to the same device now; null when none.
const StationSlot* SlotOfPort(const std::vector<StationSlot>& slots, int comNumber);

// The COM numbers the slots' devices have now (a path slot's device may be
// absent: it has none), for the ports present at the start.
std::vector<int> SlotNumbersNow(const std::vector<StationSlot>& slots);
