/*
 * Formats a value's bytes in the editor's PrintableText form.
 */
#include "cli/value_text.h"

#include "editing/value_format.h"

std::string PrintableValueText(std::string_view bytes) {
    return FormatValue(bytes, ValueForm::PrintableText);
}
