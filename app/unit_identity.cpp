/*
 * Tells units apart by their port facts and parameter table, and carries unsent changes across a
 * change of unit. IdentifyUnit builds the strings that SameUnit compares; HoldChanges stores the
 * identity beside the changes it removes, and OfferHeldChanges puts them back into a table.
 */
#include "app/unit_identity.h"

#include "serial/discovery/port_identity.h"

UnitIdentity IdentifyUnit(const ParamTable& table, const std::string& devicePath) {
    UnitIdentity unit;
    if (!devicePath.empty()) {
        const PortIdentity port = IdentifyPort(devicePath);
        if (port.usb) {
            unit.usbSerial = port.usbDevice.serial;
            unit.usbPortPath = port.usbDevice.portPath;
        }
    }
    for (const ParamItem& item : table) {
        // Entries a reply did not carry are left from an earlier read.
        if (item.name.empty() || !item.valueReceived) continue;
        // Order counts: the same parameters listed in another order make a different string.
        unit.paramList += item.name + "+" + std::to_string(item.flags) + "+" +
                          std::to_string(item.maxLength) + "&";
        if ((item.flags & kParamFlagSettable) == 0) {
            unit.readOnlyValues += item.name + "=" + item.value + "&";
        }
    }
    return unit;
}

bool SameUnit(const UnitIdentity& a, const UnitIdentity& b) {
    if (a.paramList != b.paramList) return false;
    // One serial is enough to take this branch, so a unit with a serial never matches one without,
    // and the same adapter in another socket counts as different.
    if (!a.usbSerial.empty() || !b.usbSerial.empty()) {
        return a.usbSerial == b.usbSerial && a.usbPortPath == b.usbPortPath;
    }
    return a.readOnlyValues == b.readOnlyValues;
}

HeldChanges HoldChanges(ParamTable& table, const UnitIdentity& unit) {
    HeldChanges held;
    held.unit = unit;
    for (ParamItem& item : table) {
        if (item.name.empty() || item.pending != 1) continue;
        held.values.emplace_back(item.name, item.value);
    }
    // Runs after all values are copied, since taking a change back replaces the item's value.
    for (const auto& [name, value] : held.values) TakeBackChange(table, name);
    return held;
}

int OfferHeldChanges(ParamTable& table, const HeldChanges& held) {
    int offered = 0;
    for (const auto& [name, value] : held.values) {
        ParamItem* item = FindParam(table, name);
        if (item == nullptr || (item->flags & kParamFlagSettable) == 0) continue;
        // The table already holds this value, so there is nothing to send and it is not counted.
        if (item->value == value) continue;
        item->value = value;
        item->pending = 1;
        ++offered;
    }
    return offered;
}
