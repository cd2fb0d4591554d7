/*
 * Builds a JSON string in one pass over the bytes, asking Utf8SequenceLength at each position
 * whether a sequence starts there. Longer sequences are copied whole, single bytes are escaped
 * where needed, and bytes outside a sequence become escapes of their own value.
 */
#include "cli/json_text.h"

#include <cstdio>

#include "session/terminal_text.h"

namespace {

void AppendEscape(std::string& out, unsigned value) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", value);
    out += escape;
}

}  // namespace

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = Utf8SequenceLength(text, i);
        if (length == 0) {
            AppendEscape(out, c);
            ++i;
            continue;
        }
        if (length > 1) {
            out.append(text, i, length);
            i += length;
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    AppendEscape(out, c);
                } else {
                    out.push_back(static_cast<char>(c));
                }
                break;
        }
        ++i;
    }
    out += "\"";
    return out;
}
