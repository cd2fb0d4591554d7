/*
 * Rewrites text in one pass, copying a multi-byte UTF-8 sequence whole and judging every other
 * byte alone.
 */
#include "cli/terminal_text.h"

#include <cstdio>

#include "cli/json_text.h"

std::string TerminalText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t length = Utf8SequenceLength(text, i);
        if (length > 1) {
            out.append(text, i, length);
            i += length;
            continue;
        }
        ++i;
        // Any length but 1 here marks a byte that starts no well-formed sequence, so a stray 0xFF
        // skips this branch and ends as "\xff".
        if (length == 1 && c >= 0x20 && c != 0x7F) {
            out.push_back(static_cast<char>(c));
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
        }
    }
    return out;
}
