// A description file, and values through what it describes. The input is
// the file's text, optionally followed by a line "#####" and bytes from
// which each described parameter takes a device value and a typed text.
//
//   - every problem is one line, starts with the file's name and holds no
//     control character; at most 51 lines;
//   - described parameters have unique names of 1 to 39 bytes; a fixed-size
//     kind has its size; struct fields lie inside the struct, in offset
//     order, without overlapping;
//   - a default is hex of the parameter's size (when it has one);
//   - bytes -> typed text: never a control character; the typed text,
//     when it passes the checks, gives the same bytes back (a float shown
//     with fixed decimals, a scaled number and a struct holding text
//     excepted: their text is not the whole of their bytes);
//   - typed text -> bytes: the bytes read back as a typed text that gives
//     the same bytes again; a refusal names the parameter;
//   - set's reading of a value: what it takes is the typed reading's bytes,
//     the text as hex or the hex after "0x"; a refusal names the parameter.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <set>
#include <string>

#include "descriptions/description_reader.h"
#include "descriptions/set_value.h"
#include "descriptions/text_codec.h"
#include "descriptions/typed_value.h"
#include "descriptions/value_kind.h"
#include "fuzz/fuzz_check.h"

namespace {

constexpr char kFileName[] = "fuzz.json";
constexpr char kValuesMark[] = "\n#####\n";
constexpr size_t kMaxProblemLines = 51;
constexpr size_t kMaxParametersTried = 16;
constexpr size_t kMaxValueBytes = 64;

void CheckShape(const ValueShape& shape, const std::string& name) {
    if (HasFixedSize(shape.kind)) FUZZ_CHECK(shape.size > 0, name + " has no size");
    FUZZ_CHECK(shape.size >= 0 && shape.size <= 4096, name);
    int end = 0;
    for (const FieldDescription& field : shape.fields) {
        FUZZ_CHECK(field.offset >= end, name + "." + field.name + " overlaps");
        FUZZ_CHECK(field.shape.size > 0, name + "." + field.name + " has no size");
        end = field.offset + field.shape.size;
        CheckShape(field.shape, name + "." + field.name);
    }
    FUZZ_CHECK(end <= shape.size, name + ": fields beyond the struct");
}

// Whether the typed text of every value of this shape is the whole of its
// bytes, so that it must give them back.
bool TextIsWhole(const ValueShape& shape) {
    switch (shape.kind) {
        case ValueKind::UInt:
        case ValueKind::Int:
            return shape.scale == 1;
        case ValueKind::Float32:
            return shape.decimalPlaces < 0;
        case ValueKind::Struct:
            for (const FieldDescription& field : shape.fields) {
                if (field.shape.kind == ValueKind::Text || !TextIsWhole(field.shape)) return false;
            }
            return true;
        case ValueKind::Bool:
        case ValueKind::Enum:
        case ValueKind::Bitmask:
        case ValueKind::Ipv4:
        case ValueKind::Mac:
        case ValueKind::Text:
        case ValueKind::Hex:
            return true;
    }
    return false;
}

void CheckRefusal(const TypedResult& result, const std::string& name) {
    FUZZ_CHECK(!result.problem.empty(), name + ": refused without a reason");
    FUZZ_CHECK(result.problem.rfind(name, 0) == 0, result.problem);
}

void CheckValue(const ParamDescription& param, const std::string& bytes, TextLanguage language) {
    const int capacity = static_cast<int>(bytes.size());
    TypedResult typed = DecodeTyped(param.shape, bytes, language, param.name);
    if (!typed.ok) {
        CheckRefusal(typed, param.name);
        return;
    }
    FUZZ_CHECK(!HasControlCharacter(typed.text), varnel_fuzz::Shown(typed.text));
    TypedResult back = EncodeTyped(param.shape, typed.text, bytes, capacity, language, param.name);
    if (!back.ok) {
        CheckRefusal(back, param.name);
        return;
    }
    if (TextIsWhole(param.shape)) {
        FUZZ_CHECK(
            back.text == BytesToHexText(bytes),
            param.name + ": " + BytesToHexText(bytes) + " -> '" + typed.text + "' -> " + back.text);
    }
}

void CheckTyped(const ParamDescription& param, const std::string& text, const std::string& current,
                TextLanguage language) {
    const int capacity = static_cast<int>(kMaxValueBytes);
    TypedResult written = EncodeTyped(param.shape, text, current, capacity, language, param.name);
    if (!written.ok) {
        CheckRefusal(written, param.name);
        return;
    }
    std::string bytes;
    FUZZ_CHECK(HexTextToBytes(written.text, bytes), written.text);
    FUZZ_CHECK(bytes.size() <= kMaxValueBytes || param.shape.size > 0, written.text);
    if (param.shape.size > 0 && HasFixedSize(param.shape.kind)) {
        FUZZ_CHECK(bytes.size() == static_cast<size_t>(param.shape.size), written.text);
    }
    // The fields a struct's text does not name keep bytes of `current`,
    // which need not read as a value.
    if (param.shape.kind == ValueKind::Struct) return;
    TypedResult shown = DecodeTyped(param.shape, bytes, language, param.name);
    FUZZ_CHECK(shown.ok, param.name + ": wrote " + written.text + " for " +
                             varnel_fuzz::Shown(text) +
                             ", which reads as no value: " + shown.problem);
    if (!TextIsWhole(param.shape)) return;
    TypedResult again = EncodeTyped(param.shape, shown.text, bytes, capacity, language, param.name);
    FUZZ_CHECK(again.ok && again.text == written.text,
               param.name + ": " + varnel_fuzz::Shown(text) + " -> " + written.text + " -> '" +
                   shown.text + "' -> " + again.text + again.problem);
}

void CheckSetValue(const ParamDescription& param, const std::string& text,
                   const std::string& current, TextLanguage language) {
    const int capacity = static_cast<int>(kMaxValueBytes);
    const std::string currentHex = BytesToHexText(current);
    const SetValueReading reading =
        ReadSetValue(&param, text, false, currentHex, capacity, language);
    if (!reading.ok) {
        FUZZ_CHECK(reading.problem.rfind(param.name, 0) == 0, reading.problem);
        return;
    }
    const bool zeroX = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const TypedResult typed = HexFromTyped(param, text, currentHex, capacity, language);
    FUZZ_CHECK(reading.hex == text || (zeroX && reading.hex == text.substr(2)) ||
                   (typed.ok && reading.hex == typed.text),
               param.name + ": " + varnel_fuzz::Shown(text) + " taken as " + reading.hex);
}

void CheckReading(const DescriptionReading& reading) {
    FUZZ_CHECK(reading.problems.size() <= kMaxProblemLines,
               std::to_string(reading.problems.size()) + " lines");
    for (const std::string& line : reading.problems) {
        FUZZ_CHECK(line.rfind(kFileName, 0) == 0, varnel_fuzz::Shown(line));
        FUZZ_CHECK(IsValidUtf8(line) && !HasControlCharacter(line), varnel_fuzz::Shown(line));
    }
    if (!reading.description) {
        FUZZ_CHECK(!reading.problems.empty(), "no description and no reason");
        return;
    }
    std::set<std::string> names;
    for (const ParamDescription& param : reading.description->parameters) {
        FUZZ_CHECK(!param.name.empty() && param.name.size() <= 39, param.name);
        FUZZ_CHECK(names.insert(param.name).second, param.name + " twice");
        CheckShape(param.shape, param.name);
        if (param.defaultHex) {
            std::string bytes;
            FUZZ_CHECK(HexTextToBytes(*param.defaultHex, bytes), *param.defaultHex);
            if (HasFixedSize(param.shape.kind)) {
                FUZZ_CHECK(bytes.size() == static_cast<size_t>(param.shape.size),
                           param.name + " default " + *param.defaultHex);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t mark = input.find(kValuesMark);
    const std::string text = input.substr(0, mark);
    const DescriptionReading reading = ParseDescriptionText(text, kFileName);
    CheckReading(reading);
    if (!reading.description || mark == std::string::npos) return 0;

    const std::string values = input.substr(mark + sizeof kValuesMark - 1);
    FuzzedDataProvider provider(reinterpret_cast<const uint8_t*>(values.data()), values.size());
    size_t tried = 0;
    for (const ParamDescription& param : reading.description->parameters) {
        if (++tried > kMaxParametersTried || provider.remaining_bytes() == 0) break;
        const TextLanguage language =
            provider.ConsumeBool() ? TextLanguage::English : TextLanguage::Chinese;
        // A value of the parameter's own size more often than not.
        std::string bytes = provider.ConsumeBool() && param.shape.size > 0
                                ? provider.ConsumeBytesAsString(static_cast<size_t>(
                                      std::min<int>(param.shape.size, kMaxValueBytes)))
                                : provider.ConsumeRandomLengthString(kMaxValueBytes);
        CheckValue(param, bytes, language);
        if (param.defaultHex) {
            std::string defaultBytes;
            HexTextToBytes(*param.defaultHex, defaultBytes);
            CheckValue(param, defaultBytes, language);
        }
        const std::string typedText = provider.ConsumeRandomLengthString(kMaxValueBytes);
        CheckTyped(param, typedText, bytes, language);
        CheckSetValue(param, typedText, bytes, language);
    }
    return 0;
}
