// The check a description makes before anything is written: every value a
// submit would write must pass its parameter's description (of its type,
// inside its range, among its values, not read-only). One problem a value,
// each naming the parameter, the value and what it must be.
//
// Pure function, any thread.
#pragma once

#include <string>
#include <vector>

#include "descriptions/description.h"
#include "params/param_table.h"

// The problems of the entries a submit would write (named, with a value,
// pending), in table order; parameters the description does not cover
// pass. Empty: everything may be written.
std::vector<std::string> DescriptionWriteProblems(const Description& description,
                                                  const ParamTable& table, TextLanguage language);
