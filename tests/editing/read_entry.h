// A table entry as a read leaves it: name, value (hex text), flags and
// maximum length, with its value sent by the device unless said otherwise.
#pragma once

#include <cstdint>
#include <string>

#include "params/param_table.h"

inline ParamItem ReadEntry(std::string name, std::string value, int32_t flags, int32_t maxLength,
                           bool valueReceived = true) {
    return ParamItem{.name = std::move(name),
                     .value = std::move(value),
                     .flags = flags,
                     .maxLength = maxLength,
                     .valueReceived = valueReceived};
}
