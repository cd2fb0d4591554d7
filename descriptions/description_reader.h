// Reads a description file: JSON (nlohmann-json), one file per device
// model. The format, field by field, is in share/varnel/description.schema.json
// and the README's section on writing a description.
//
// Errors: every problem is one line naming the file, the place (line and
// column for JSON that does not parse, else the field's JSON pointer and
// the parameter's name) and the reason. A file that cannot be read, is no
// JSON or no description of a known version gives no description; a
// parameter with a problem is left out and the others are kept. Nothing is
// thrown out of here and no input makes it crash.
// Threads: any.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "descriptions/description.h"

// Description files larger than this are not read.
inline constexpr size_t kMaxDescriptionFileBytes = 1 << 20;

// The version of the format this program reads.
inline constexpr int kDescriptionFormatVersion = 1;

struct DescriptionReading {
    std::optional<Description> description;
    std::vector<std::string> problems;
};

// Reads the description in `text`; `path` names it in problems and is kept
// as the description's path.
DescriptionReading ParseDescriptionText(std::string_view text, const std::string& path);

// Reads the file at `path` (a regular file of at most
// kMaxDescriptionFileBytes) and parses it.
DescriptionReading ReadDescriptionFile(const std::string& path);
