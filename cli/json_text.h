// JSON text for varnel-cli's --json output. Names and texts from the device
// and the system are bytes of no promised encoding; a JSON document must be
// UTF-8. So a string keeps every well-formed UTF-8 sequence as it is and
// writes each byte that is not part of one as \u00XX (the byte's value as a
// code point, as Latin-1 would read it): the document stays valid and no
// byte is lost. Quotes, backslashes and control characters are escaped.
//
// Threads: pure functions, any thread.
#pragma once

#include <string>

// `text` as a JSON string, quotes included.
std::string JsonString(const std::string& text);
