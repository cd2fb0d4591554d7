#include "descriptions/description_text.h"

#include <algorithm>

#include "descriptions/number_text.h"
#include "descriptions/text_codec.h"
#include "descriptions/typed_value.h"
#include "descriptions/value_kind.h"

namespace {

std::string Choices(const ValueShape& shape, TextLanguage language) {
    std::string list;
    for (const EnumValue& value : shape.values) {
        if (!list.empty()) list += ", ";
        list += value.label.In(language) + " (" + std::to_string(value.value) + ")";
    }
    for (const BitLabel& bit : shape.bits) {
        if (!list.empty()) list += ", ";
        list += "bit" + std::to_string(bit.index) + " " + bit.label.In(language);
    }
    return list;
}

std::string TypeText(const ValueShape& shape) {
    std::string type = TypeName(shape);
    std::string details;
    if (shape.kind == ValueKind::Text) details = EncodingName(shape.encoding);
    const bool sizeByType = shape.kind == ValueKind::UInt || shape.kind == ValueKind::Int ||
                            shape.kind == ValueKind::Float32 || shape.kind == ValueKind::Ipv4 ||
                            shape.kind == ValueKind::Mac;
    if (shape.size > 0 && !sizeByType) {
        if (!details.empty()) details += ", ";
        details += std::to_string(shape.size) + (shape.size == 1 ? " byte" : " bytes");
    }
    if (shape.endian == Endian::Little && shape.kind != ValueKind::Text &&
        shape.kind != ValueKind::Hex && shape.kind != ValueKind::Struct) {
        if (!details.empty()) details += ", ";
        details += "little-endian";
    }
    return details.empty() ? type : type + " (" + details + ")";
}

}  // namespace

ParamSummary SummarizeParam(const ParamDescription& param, TextLanguage language) {
    ParamSummary summary;
    summary.label = param.shortDesc.In(language);
    summary.type = TypeText(param.shape);
    summary.range = RangeText(param.shape);
    if (param.shape.step) summary.range += " in steps of " + ShortestNumberText(*param.shape.step);
    if (summary.range.empty()) summary.range = Choices(param.shape, language);
    if (param.defaultHex) {
        TypedResult typed = TypedFromHex(param, *param.defaultHex, language);
        summary.byDefault = typed.ok ? typed.text : *param.defaultHex;
    }
    if (param.rebootRequired) summary.marks = "reboot required";
    if (param.readOnly)
        summary.marks += std::string(summary.marks.empty() ? "" : ", ") + "read-only";
    summary.group = param.group.In(language);
    summary.longDesc = param.longDesc.In(language);
    std::replace_if(
        summary.longDesc.begin(), summary.longDesc.end(),
        [](char c) { return c == '\n' || c == '\t'; }, ' ');
    return summary;
}
