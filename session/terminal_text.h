// Text for plain output on a terminal (the message lines, the CLI's tables). Names and texts come
// from the device, files and the system, in no promised encoding; printed
// raw, a tab or a line break in a name forges fields and lines, and an
// escape sequence drives the terminal. So every plain line goes out through
// TerminalText: well-formed UTF-8 stays as it is, a tab, line feed and
// carriage return become "\t", "\n" and "\r", and every other control byte
// and every byte that is not part of a well-formed UTF-8 sequence becomes
// "\xHH" (two lower-case hex digits). A backslash stays as it is, so that
// escaping text twice changes nothing. (The JSON output escapes in its own
// way: json_text.h.)
//
// Threads: a pure function, any thread.
#pragma once

#include <cstddef>
#include <string>

std::string TerminalText(const std::string& text);

// The length of the well-formed UTF-8 sequence at `text[at]` (1 to 4), or 0
// when the byte there does not start one (overlong forms, surrogates and
// code points above U+10FFFF are not well formed).
size_t Utf8SequenceLength(const std::string& text, size_t at);
