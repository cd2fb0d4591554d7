// A message text with its "%s" marks filled, in order, by the given fields.
// The texts come from the sources and the catalog, never from a device or
// a file, so a plain mark scan is all they need: a mark with no field left
// stays as it is, and any other "%" is an ordinary character.
// Errors: none. Threads: any (a pure function).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

inline std::string FillFields(std::string_view format, std::initializer_list<std::string> fields) {
    std::string filled;
    auto field = fields.begin();
    for (size_t at = 0; at < format.size(); ++at) {
        if (format.compare(at, 2, "%s") == 0 && field != fields.end()) {
            filled += *field++;
            ++at;
        } else {
            filled += format[at];
        }
    }
    return filled;
}
