// A value's typed form, both ways: the bytes a device holds as the text
// a description makes of them ("115200 bd", "192.168.1.100", "auto"), and
// such a text as the bytes to write, refused with a reason when it is
// outside the range, not among the enum's values, off the step, too long
// or not of the type.
//
// A value of arbitrary bytes that its shape reads without a problem comes
// back as the same bytes from its typed text (a float shown with fewer
// decimal places than it holds excepted). Every problem names the
// parameter (or "parameter.field"), the value and what it must be.
//
// Errors: in the result, never thrown; nothing is read outside the bytes.
// Threads: any (the GBK conversion keeps its converters per thread).
#pragma once

#include <string>
#include <string_view>

#include "descriptions/description.h"

struct TypedResult {
    bool ok = false;
    // Decoding: the typed text, with units. Encoding: the bytes as hex
    // text in lower case, as the parameter table keeps them.
    std::string text;
    std::string problem;  // why not, when !ok
};

// Bytes the device holds -> typed text with units. `name` is what a
// problem calls the value.
TypedResult DecodeTyped(const ValueShape& shape, std::string_view bytes, TextLanguage language,
                        const std::string& name);

// Typed text -> hex text of the bytes to write, after every check of the
// shape; labels of either language are taken, `language` is that of the
// labels a problem lists. Units after a number may be given or left out. `current` is the
// value the device holds now (its bytes): the fields of a struct that the
// text does not name keep theirs. `capacity` is the most bytes the device
// holds (its maximum length); 0 when not known.
TypedResult EncodeTyped(const ValueShape& shape, std::string_view text, std::string_view current,
                        int capacity, TextLanguage language, const std::string& name);

// The typed text of a parameter's value as the table keeps it (hex text).
TypedResult TypedFromHex(const ParamDescription& param, const std::string& hexValue,
                         TextLanguage language);

// The hex text to write for a typed text given for `param`: EncodeTyped
// with the parameter's own name, refusing a parameter its description
// marks read-only. `currentHex` is the value the table holds now.
TypedResult HexFromTyped(const ParamDescription& param, std::string_view text,
                         const std::string& currentHex, int maxLength, TextLanguage language);

// Why a hex value (typed in hex or read from a file) may not be written to
// `param`: its bytes are not of the type, outside its range, not among its
// values, or the parameter is read-only. Empty when it may.
std::string HexValueProblem(const ParamDescription& param, const std::string& hexValue,
                            int maxLength, TextLanguage language);

// The range a value must keep, as messages and `describe` show it:
// "1 to 3600 s", "at most 100 %", "0 to 255" for a uint8 without limits of
// its own. Empty for kinds without a range.
std::string RangeText(const ValueShape& shape);

// Bytes <-> hex text (lower case). A hex text with spaces between digits is
// taken; false for any other character or an odd number of digits.
std::string BytesToHexText(std::string_view bytes);
bool HexTextToBytes(std::string_view hex, std::string& bytes);
