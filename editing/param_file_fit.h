// Which values of a parameter file the device can take. Import leaves a key
// alone when no parameter of the device is named so, when the parameter is
// read-only, or when the key names two of the device's parameters that
// differ only in letter case (keys match without regard to it); a station
// or a diff that did the same would call a unit configured, or a device
// the same as its file, with the file's values never applied.
//
// Errors: none of its own; a file that cannot be read has no keys here (the
// file's readers report it).
// Threads: any.
#pragma once

#include <string>
#include <vector>

#include "params/param_table.h"

enum class FileKeyFault {
    NoSuchParameter,  // no parameter of the device has the key's name
    ReadOnly,         // the one parameter named so cannot be set
    SameButCase,      // two or more parameters have the name, letter case aside
    NoValueRead,      // the device sent no value for it: what it holds is unknown
};

struct UnfitFileKey {
    std::string key;    // as the file writes it
    std::string value;  // the file's value, blanks at both ends dropped
    FileKeyFault fault = FileKeyFault::NoSuchParameter;
    std::vector<std::string> names;  // the device's parameters it matches, in table order
};

// The keys of the file's [PARAM] section that give a value (an empty value
// asks for nothing) and that the table cannot take, in file order; keys
// named in `keep` (never written) are passed over.
std::vector<UnfitFileKey> UnfitFileKeys(const ParamTable& table, const std::string& path,
                                        const std::vector<std::string>& keep = {});
