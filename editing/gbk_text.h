// The value box's 8-bit text form: bytes in the GBK code page shown as
// Unicode text (UTF-8), and back.
//
// The conversion is lossless for every byte string without a zero byte: a
// byte that does not start a valid GBK character (or whose character would
// not convert back to the same bytes) is shown as the private-use character
// U+F700 + byte, which converts back to that byte. GBK itself never decodes
// to that range. A shown byte string ends before its first zero byte, as in
// a text box.
//
// Errors: none are reported. A character typed by the user that GBK cannot
// hold becomes "?", as an 8-bit text box would store it.
// Threads: any thread (each thread keeps its own converters).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Placeholder for a raw byte b (0x80..0xFF): U+F700 + b.
inline constexpr char32_t kRawBytePlaceholderBase = 0xF700;

// GBK bytes -> UTF-8 text, up to the first zero byte.
std::string GbkBytesToText(std::string_view bytes);

// UTF-8 text -> GBK bytes; placeholders become their bytes again.
std::string TextToGbkBytes(std::string_view text);

// Length of a text in GBK bytes: a two-byte character counts 2.
size_t GbkByteLength(std::string_view text);
