// Every text form of a parameter value, in one place: the hex text the
// value box, the review, the command line and the journal show, and the
// 8-bit text (the device's GBK bytes shown as UTF-8, editing/gbk_text.h) in
// the forms the value box, a review line and the command line's text column
// need. A new form is one more ValueForm here and its cases in
// value_format.cpp; the places that offer it choose it by name.
//
// A value is bytes. The table, the journal and the parameter file keep it as
// hex text, two digits a byte; FormatHexValue takes it in that form.
//
// Errors: none are reported. A byte that starts no GBK character is shown as
// its stand-in, which converts back to the byte; a text form ends before the
// value's first zero byte, as a text box does.
// Threads: any.
#pragma once

#include <string>
#include <string_view>

enum class ValueForm {
    Hex,         // "0A1B": two upper-case digits a byte
    HexLower,    // "0a1b": as the device sends values and the journal keeps them
    HexGrouped,  // "0A 1B": Hex with a blank between bytes
    // The 8-bit text as the value box holds it: a CR LF pair is a line
    // break, a CR or LF standing alone its control picture (U+240D, U+240A),
    // so that the text converts back to exactly the bytes shown.
    Text,
    // The 8-bit text on one line: every control character (and DEL) as its
    // picture, U+2400 + code (U+2421).
    LineText,
    // The 8-bit text where the value is one line of printable text, followed
    // by nothing or by zero bytes only (a fixed-size text field's padding);
    // "" for anything else, an empty value included. A control, private-use
    // or replacement character is not printable.
    PrintableText,
};

// True for the forms whose text is hex digits (Hex, HexLower, HexGrouped).
bool IsHexForm(ValueForm form);

// The bytes in `form`.
std::string FormatValue(std::string_view bytes, ValueForm form);

// A value kept as hex text in `form`. A hex form of a text that is not whole
// bytes of hex digits keeps the text as it is, only its letter case is that
// of the form; a text form shows the bytes its digits denote.
std::string FormatHexValue(std::string_view hexValue, ValueForm form);

// The bytes a text in `form` stands for, as the user entered it. A hex form
// pairs its digits in order and drops everything else (blanks, an odd last
// digit); a text form converts UTF-8 to GBK, a character GBK cannot hold
// becoming "?", and takes pictures and line breaks back to their bytes.
std::string ParseValue(std::string_view text, ValueForm form);
