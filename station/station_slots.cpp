/*
 * Turns the text of --ports into slots and matches them with the COM numbers the system has at the
 * moment. ParseStationSlots builds the list, SlotOfPort finds the slot a number fills, and
 * SlotNumbersNow runs its candidate numbers through SlotOfPort, so both answer by one rule. No
 * state is kept between calls.
 */
#include "station/station_slots.h"

#include <algorithm>

#include "os/canonical_path.h"
#include "os/com_names.h"
#include "serial/discovery/com_ports.h"

namespace {

// The device a COM number leads to now, every link followed.
std::string DeviceOfNumber(int comNumber) {
    // TtyDevicePath is asked only when ComDevicePath has no path; empty when neither has one.
    std::string path = ComDevicePath(comNumber);
    if (path.empty()) path = TtyDevicePath(comNumber);
    return path.empty() ? std::string() : CanonicalPath(path);
}

}  // namespace

bool ParseStationSlots(const std::string& text, std::vector<StationSlot>& slots, std::string& why) {
    slots.clear();
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::string name =
            text.substr(start, comma == std::string::npos ? comma : comma - start);
        if (!name.empty()) {
            StationSlot slot;
            if (int number = ParseComName(name); number > 0) {
                slot.comNumber = number;
                slot.name = ComName(number);
            } else if (name[0] == '/') {
                slot.path = slot.name = name;
            } else {
                // On this return, slots still holds the names accepted before the bad one.
                why = "--ports takes COM names and device paths, not '" + name + "'";
                return false;
            }
            // COM slots compare by the name ComName makes of the number, paths as written.
            for (const StationSlot& other : slots) {
                if (other.name == slot.name) {
                    why = "--ports names " + slot.name + " twice";
                    return false;
                }
            }
            slots.push_back(std::move(slot));
        }
        if (comma == std::string::npos) break;
        // "COM3,,COM4" gives starts 0, 5 and 6; the empty name at 5 is skipped.
        start = comma + 1;
    }
    if (slots.empty()) why = "--ports needs at least one port";
    return !slots.empty();
}

const StationSlot* SlotOfPort(const std::vector<StationSlot>& slots, int comNumber) {
    // Slots of that very number win over path slots, wherever they stand in the list.
    for (const StationSlot& slot : slots) {
        if (slot.comNumber == comNumber) return &slot;
    }
    std::string device;  // looked up once, and only for a path slot
    for (const StationSlot& slot : slots) {
        if (slot.path.empty()) continue;
        if (device.empty()) device = DeviceOfNumber(comNumber);
        if (device.empty()) return nullptr;
        if (CanonicalPath(slot.path) == device) return &slot;
    }
    return nullptr;
}

std::vector<int> SlotNumbersNow(const std::vector<StationSlot>& slots) {
    std::vector<int> candidates = MappedComNumbers();
    for (int number : PresentTtyComNumbers()) candidates.push_back(number);
    for (const StationSlot& slot : slots) {
        if (slot.comNumber > 0) candidates.push_back(slot.comNumber);
    }
    // std::unique drops only neighbours, and a number can come from several of the three sources.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    std::vector<int> numbers;
    for (int number : candidates) {
        if (SlotOfPort(slots, number) != nullptr) numbers.push_back(number);
    }
    return numbers;
}
