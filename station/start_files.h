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

#include "descriptions/description.h"
#include "session/unit_values.h"

bool CheckRecipeFile(const std::string& path, std::string& error);

// `values` as UnitValues::Load left them, from `path`.
bool CheckUnitValueRepeats(const UnitValues& values, const std::string& path, std::string& error);

// With a description given (--describe): every value of the recipe (a file
// CheckRecipeFile passed) and of the unit-values file that the description
// names must pass it (of its type, inside its range, among its values, not
// read-only), so that no unit is given a value its description refuses.
// "<path>:<line>: <problem>" for the first that does not; the device's
// maximum lengths are not known yet and are checked per unit.
bool CheckRecipeValues(const std::string& path, const Description& description,
                       TextLanguage language, std::string& error);
bool CheckUnitValuesAgainst(const UnitValues& values, const std::string& path,
                            const Description& description, TextLanguage language,
                            std::string& error);
