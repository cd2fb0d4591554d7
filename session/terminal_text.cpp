/*
 * Walks a byte string one UTF-8 sequence at a time. TerminalText asks Utf8SequenceLength about the
 * current position, copies longer sequences whole and decides on single bytes itself.
 */
#include "session/terminal_text.h"

#include <cstdio>

namespace {

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

}  // namespace

// `at` must lie inside the text, since the first byte is read before the length left is looked at.
size_t Utf8SequenceLength(const std::string& text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const size_t left = text.size() - at;
    unsigned char first = byte(0);
    if (first < 0x80) return 1;
    size_t length = 0;
    // The second byte's range depends on the first (RFC 3629).
    unsigned char low = 0x80, high = 0xBF;
    // C0 and C1 could only begin overlong forms, so they fall through to 0.
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        if (first == 0xE0) low = 0xA0;   // no overlong forms
        if (first == 0xED) high = 0x9F;  // no surrogates
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        if (first == 0xF0) low = 0x90;
        if (first == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // Must come before byte(1) is read: E2 82 at the end of the text leaves 2 bytes of 3 and gives
    // 0.
    if (left < length) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (size_t i = 2; i < length; ++i) {
        if (!IsContinuation(byte(i))) return 0;
    }
    return length;
}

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
        // Only the refused byte is consumed: E2 82 41 becomes "\xe2\x82A", so the good text after
        // a broken sequence survives.
        ++i;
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
