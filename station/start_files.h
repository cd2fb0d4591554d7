// The files a station is started with, read and checked whole once, before
// it waits for its first device, so that a recipe or unit-values file that
// cannot serve every unit alike stops the station at its start instead of
// failing unit after unit.
//
// The recipe follows the parameter-file rules (editing/param_file.h): a
// regular file (a FIFO, device or directory is never opened) of at most
// kParamFileSizeLimit bytes with a [PARAM] section whose values are whole
// bytes of hex digits. Beyond what import skips, the station refuses what
// would make one unit's values depend on reading order: a key given twice,
// two keys equal but for letter case, a second [PARAM] section; in a
// unit-values file, a column named twice (letter case aside) and a row that
// repeats another.
//
// Errors: false with one line "<path>:<line>: <reason>" (or "<path>:
// <reason>" for the file as a whole), file texts as they are.
// Threads: any.
#pragma once

#include <string>

#include "session/unit_values.h"

bool CheckRecipeFile(const std::string& path, std::string& error);

// `values` as UnitValues::Load left them, from `path`.
bool CheckUnitValueRepeats(const UnitValues& values, const std::string& path, std::string& error);
