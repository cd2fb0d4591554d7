// Text values in the encodings a description names, taken strictly: every
// byte belongs to a character of the encoding and no character is a
// control character, so that a value shown as text is exactly its bytes
// and a typed text is written exactly as typed. Texts are UTF-8 inside the
// program.
//
// Pure functions, any thread (GBK through editing/gbk_text.h).
#pragma once

#include <string>
#include <string_view>

#include "descriptions/description.h"

// The text of `bytes` in `encoding`; false when they are not such a text
// (a byte of no character, a zero byte, a control character).
bool DecodeTextBytes(TextEncoding encoding, std::string_view bytes, std::string& text);

// The bytes of `text` in `encoding`; false when it holds a character the
// encoding lacks, a control character, or is not UTF-8.
bool EncodeTextBytes(TextEncoding encoding, std::string_view text, std::string& bytes);

// Well-formed UTF-8 (no overlong forms, surrogates or code points above
// U+10FFFF).
bool IsValidUtf8(std::string_view text);

// A C0 or C1 control character or DEL in UTF-8 text (tab and line break
// included).
bool HasControlCharacter(std::string_view text);

// `text` with every byte that is no part of printable UTF-8 (a control
// character, DEL, a byte of no character) written as \xNN, for a message
// that quotes what a file holds.
std::string EscapeControlCharacters(std::string_view text);

// The encoding's name as a description file writes it.
const char* EncodingName(TextEncoding encoding);
