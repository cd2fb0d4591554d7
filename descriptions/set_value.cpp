#include "descriptions/set_value.h"

#include "descriptions/typed_value.h"

namespace {

SetValueReading Taken(std::string hex) {
    return {true, std::move(hex), std::string()};
}

SetValueReading Refused(std::string problem) {
    return {false, std::string(), std::move(problem)};
}

bool HasHexLetterOrBlank(const std::string& text) {
    for (char c : text) {
        if (c == ' ' || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) return true;
    }
    return false;
}

}  // namespace

SetValueReading ReadSetValue(const ParamDescription* param, const std::string& text, bool hexOnly,
                             const std::string& currentHex, int maxLength, TextLanguage language) {
    if (param == nullptr || hexOnly) return Taken(text);
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        return Taken(text.substr(2));
    }
    const TypedResult typed = HexFromTyped(*param, text, currentHex, maxLength, language);
    std::string bytes;
    const bool hexForm = !text.empty() && HexTextToBytes(text, bytes);
    const std::string asHex = hexForm ? BytesToHexText(bytes) : std::string();
    const std::string hexProblem =
        hexForm ? HexValueProblem(*param, asHex, maxLength, language) : std::string();
    const bool hexOk = hexForm && hexProblem.empty();
    if (typed.ok && hexOk) {
        if (typed.text == asHex) return Taken(typed.text);
        const TypedResult typedShown = TypedFromHex(*param, typed.text, language);
        const TypedResult hexShown = TypedFromHex(*param, asHex, language);
        return Refused(param->name + ": '" + text + "' is " +
                       (typedShown.ok ? typedShown.text : text) + " typed (0x" + typed.text +
                       ") and " + (hexShown.ok ? hexShown.text : asHex) + " in hex (0x" + asHex +
                       "); write the one meant as 0x" + typed.text + " or 0x" + asHex);
    }
    if (typed.ok) return Taken(typed.text);
    if (hexOk) return Taken(text);
    // Neither may be written: the write check says why for a text that
    // can only have meant hex.
    if (hexForm && HasHexLetterOrBlank(text)) return Taken(text);
    return Refused(typed.problem);
}
