// Text for varnel-cli's plain output on a terminal. Names and texts come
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

#include <string>

std::string TerminalText(const std::string& text);
