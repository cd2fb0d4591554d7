// The device's parameter profile: a text file with one parameter a line,
//
//     name  flags  max-length  value
//
// where flags and max-length are decimal, and value is the initial value in
// hex (both letter cases, blanks between digits allowed, "-" for no bytes).
// Text from "#" to the end of a line is a comment; blank lines are skipped.
//
// Error model: parsing never stops at a bad line. Every bad line is listed
// in `errors` as "file:line: reason" and left out; the program refuses to
// start while there are errors. `warnings` name things the device accepts
// but the host will not read as written (see CheckProfile).
#pragma once

#include <string>
#include <vector>

#include "devsim/device_param.h"

namespace devsim {

struct ProfileLoad {
    DeviceParams params;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

// `source` names the text in messages (usually the file's path).
ProfileLoad ParseProfile(const std::string& text, const std::string& source);

// Reads and parses a file; a file that cannot be read is one error.
ProfileLoad LoadProfileFile(const std::string& path);

}  // namespace devsim
