/*
 * Writes trace text to an optional stream and flushes after each write.
 */
#include "serial/port_trace.h"

void CPortTrace::Write(const std::string& text) const {
    if (stream == nullptr) return;
    if (prefix.empty()) {
        std::fwrite(text.data(), 1, text.size(), stream);
    } else {
        std::string line = prefix + text;
        // With prefix "COM3: ", both "a" and "a\n" come out as "COM3: a\n".
        if (line.empty() || line.back() != '\n') line += '\n';
        std::fwrite(line.data(), 1, line.size(), stream);
    }
    std::fflush(stream);
}
