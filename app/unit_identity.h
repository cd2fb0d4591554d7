// Which unit a table of parameters came from, so that a table is written
// only to the unit that sent it, not to whatever now answers under its COM
// number. A unit is told by its USB serial and the socket it is plugged
// into where the port has them, and always by its parameter list (names,
// flags, lengths): another list is another unit, also behind the same USB
// adapter. Where the port has no USB serial, the values of the read-only
// parameters (serial numbers, versions) must agree as well.
//
// Errors: none; what cannot be read about the port stays empty. Threads:
// any; reads the file system only.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "params/param_table.h"

struct UnitIdentity {
    std::string usbSerial;
    std::string usbPortPath;
    std::string paramList;       // "name+flags+maxLength" of each entry, in table order
    std::string readOnlyValues;  // "name=value" of each entry that cannot be set
};

// The identity of the unit whose values `table` holds (the entries whose
// value the last reply carried), read from the port at `devicePath`
// (empty: no port facts).
UnitIdentity IdentifyUnit(const ParamTable& table, const std::string& devicePath);

bool SameUnit(const UnitIdentity& a, const UnitIdentity& b);

// Set changes put aside while their unit is away: offered again once the
// same unit is read, never sent to another.
struct HeldChanges {
    UnitIdentity unit;
    std::vector<std::pair<std::string, std::string>> values;  // name, value waiting
};

// Takes the waiting changes out of `table` (each back to its value as read).
HeldChanges HoldChanges(ParamTable& table, const UnitIdentity& unit);

// Marks the held values again in `table`, for the entries that may still be
// set; returns how many.
int OfferHeldChanges(ParamTable& table, const HeldChanges& held);
