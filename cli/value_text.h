// The text column of `varnel-cli read`: the value's bytes as the window's
// 8-bit text view shows them, given only where they are printable text
// (ValueForm::PrintableText, editing/value_format.h).
//
// Errors: none; a value that is not printable text gives an empty text.
// Threads: any.
#pragma once

#include <string>
#include <string_view>

// Printable text: one or more bytes that decode as GBK characters with no
// control character among them, followed by nothing or by zero bytes only
// (a fixed-size text field's padding, which the text view does not show
// either). Anything else, an empty value included, gives "".
std::string PrintableValueText(std::string_view bytes);
