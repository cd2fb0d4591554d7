// The device's state file: the values it stored, one "name value-hex" line
// per parameter ("-" for no bytes), "#" comments. A store replaces the file
// atomically (a temporary file beside it, then a rename), so a crash leaves
// either the old or the new state. At start the state is laid over the
// profile, so stored values survive a restart.
//
// Error model: writing returns false with a reason. Loading never fails the
// start: a missing file means nothing was stored yet; a bad line, an unknown
// name or a value longer than the profile allows is reported as
// "file:line: reason" and skipped, the profile's value staying.
// Single-threaded.
#pragma once

#include <string>
#include <vector>

#include "devsim/device_param.h"

namespace devsim {

bool WriteStateFile(const std::string& path, const DeviceParams& params, std::string& error);

// Lays the stored values over `params`; returns the problems met.
std::vector<std::string> ApplyStateFile(const std::string& path, DeviceParams& params);

// Same, from text; `source` names it in messages.
std::vector<std::string> ApplyStateText(const std::string& text, const std::string& source,
                                        DeviceParams& params);

}  // namespace devsim
