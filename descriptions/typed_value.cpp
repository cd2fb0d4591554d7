#include "descriptions/typed_value.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "descriptions/number_text.h"
#include "descriptions/text_codec.h"
#include "descriptions/value_kind.h"
#include "protocol/hex_format.h"

namespace {

// The most bytes a device's value holds, when the device does not say.
constexpr int kMaxValueBytes = 4096;
// A typed number lies on the scale's or the step's grid when it is this
// close to it, relative to the grid's spacing.
constexpr long double kGridTolerance = 1e-6L;
constexpr int kBitsPerByte = 8;
constexpr int kIpv4Bytes = 4;
constexpr int kMacBytes = 6;
constexpr char kFieldSeparator = ';';
constexpr char kFieldAssign = '=';
constexpr char kBitSeparator = '|';

TypedResult Ok(std::string text) {
    return TypedResult{.ok = true, .text = std::move(text), .problem = {}};
}

TypedResult Fail(std::string problem) {
    return TypedResult{.ok = false, .text = {}, .problem = std::move(problem)};
}

std::string_view Trim(std::string_view text) {
    constexpr char kBlanks[] = " \t\r\n";
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

std::string Quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

std::string ByteCount(size_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

std::string WithUnits(const ValueShape& shape, std::string text) {
    if (shape.units.empty()) return text;
    return text + " " + shape.units;
}

// The number a typed text gives, without the units that may follow it.
std::string_view WithoutUnits(const ValueShape& shape, std::string_view text) {
    text = Trim(text);
    const std::string_view units = shape.units;
    if (!units.empty() && text.size() > units.size() &&
        text.substr(text.size() - units.size()) == units) {
        text = Trim(text.substr(0, text.size() - units.size()));
    }
    return text;
}

// --- whole numbers: the raw number in the bytes ------------------------------

uint64_t ReadRaw(std::string_view bytes, Endian endian) {
    uint64_t raw = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const size_t at = endian == Endian::Big ? i : bytes.size() - 1 - i;
        raw = (raw << kBitsPerByte) | static_cast<unsigned char>(bytes[at]);
    }
    return raw;
}

std::string WriteRaw(uint64_t raw, int size, Endian endian) {
    std::string bytes(static_cast<size_t>(size), '\0');
    for (int i = 0; i < size; ++i) {  // i = 0: the least significant byte
        const unsigned char byte = static_cast<unsigned char>(raw >> (kBitsPerByte * i));
        bytes[static_cast<size_t>(endian == Endian::Big ? size - 1 - i : i)] =
            static_cast<char>(byte);
    }
    return bytes;
}

int SizeBits(const ValueShape& shape) {
    return shape.size * kBitsPerByte;
}

uint64_t UnsignedMax(int size) {
    return size >= 8 ? std::numeric_limits<uint64_t>::max()
                     : (uint64_t{1} << (kBitsPerByte * size)) - 1;
}

int64_t SignedRaw(uint64_t raw, int size) {
    if (size < 8 && (raw >> (kBitsPerByte * size - 1)) & 1) {
        raw |= ~uint64_t{0} << (kBitsPerByte * size);
    }
    return static_cast<int64_t>(raw);
}

// The raw number as a (signed) long double.
long double RawNumber(const ValueShape& shape, uint64_t raw) {
    if (shape.kind == ValueKind::Int) return static_cast<long double>(SignedRaw(raw, shape.size));
    return static_cast<long double>(raw);
}

long double TypeLowest(const ValueShape& shape) {
    if (shape.kind != ValueKind::Int) return 0;
    return -std::ldexp(1.0L, SizeBits(shape) - 1);
}

long double TypeHighest(const ValueShape& shape) {
    if (shape.kind == ValueKind::Int) return std::ldexp(1.0L, SizeBits(shape) - 1) - 1;
    return static_cast<long double>(UnsignedMax(shape.size));
}

int ShownPlaces(const ValueShape& shape) {
    if (shape.decimalPlaces >= 0) return shape.decimalPlaces;
    return DecimalPlacesOf(shape.scale);
}

std::string ShownWholeNumber(const ValueShape& shape, uint64_t raw) {
    if (shape.scale == 1 && ShownPlaces(shape) == 0) {
        if (shape.kind == ValueKind::Int) return std::to_string(SignedRaw(raw, shape.size));
        return std::to_string(raw);
    }
    return FixedNumberText(RawNumber(shape, raw) * shape.scale, ShownPlaces(shape));
}

// A typed decimal as the limits of a description are kept: the file's
// numbers are doubles, so "0.1" typed must meet "min": 0.1 as that double.
long double AsLimitsAre(long double decimal) {
    return static_cast<double>(decimal);
}

// --- ranges --------------------------------------------------------------------

bool HasNumericRange(ValueKind kind) {
    return kind == ValueKind::UInt || kind == ValueKind::Int || kind == ValueKind::Float32;
}

std::string StepText(const ValueShape& shape) {
    if (!shape.step) return std::string();
    return " in steps of " + ShortestNumberText(*shape.step);
}

// "; its range is 1 to 3600 s", for a problem that is not the range's own.
std::string RangeNote(const ValueShape& shape) {
    return "; its range is " + RangeText(shape) + StepText(shape);
}

// Whether `value` lies on the step grid from the minimum (or 0).
bool OnStep(const ValueShape& shape, long double value) {
    if (!shape.step || *shape.step <= 0) return true;
    const long double base = shape.min.value_or(0);
    const long double steps = (value - base) / *shape.step;
    return std::fabs(steps - std::roundl(steps)) <= kGridTolerance;
}

std::string OutsideRange(const ValueShape& shape, const std::string& name, std::string_view shown) {
    return name + ": " + std::string(shown) + " is outside " + RangeText(shape) + StepText(shape);
}

// The description's limits and step for a typed number.
std::string NumberProblem(const ValueShape& shape, const std::string& name, long double value,
                          std::string_view shown) {
    if ((shape.min && value < *shape.min) || (shape.max && value > *shape.max)) {
        return OutsideRange(shape, name, shown);
    }
    if (!OnStep(shape, value)) {
        return name + ": " + std::string(shown) + " is not on the steps of " +
               ShortestNumberText(*shape.step) + " from " +
               ShortestNumberText(shape.min.value_or(0)) + "; its range is " + RangeText(shape);
    }
    return std::string();
}

// --- labels ----------------------------------------------------------------------

// The label of either language that `text` names, ASCII letters in any case.
bool NamesLabel(const LocalText& label, std::string_view text) {
    return (!label.zh.empty() && SameIgnoringAsciiCase(label.zh, text)) ||
           (!label.en.empty() && SameIgnoringAsciiCase(label.en, text));
}

std::string EnumChoices(const ValueShape& shape, TextLanguage language) {
    std::string list;
    for (const EnumValue& value : shape.values) {
        if (!list.empty()) list += ", ";
        const std::string& label = value.label.In(language);
        if (label.empty()) {
            list += std::to_string(value.value);
        } else {
            list += label + " (" + std::to_string(value.value) + ")";
        }
    }
    return list;
}

std::string BitChoices(const ValueShape& shape, TextLanguage language) {
    std::string list;
    for (const BitLabel& bit : shape.bits) {
        if (!list.empty()) list += ", ";
        const std::string& label = bit.label.In(language);
        list += label.empty() ? "bit" + std::to_string(bit.index) : label;
    }
    if (!list.empty()) list += ", ";
    return list + "bit0 to bit" + std::to_string(SizeBits(shape) - 1);
}

// --- decoding ----------------------------------------------------------------------

TypedResult DecodeShape(const ValueShape& shape, std::string_view bytes, TextLanguage language,
                        const std::string& name);

std::string WrongSize(const ValueShape& shape, const std::string& name, size_t size) {
    return name + ": holds " + ByteCount(size) + ", " + TypeName(shape) + " takes " +
           ByteCount(static_cast<size_t>(shape.size));
}

TypedResult DecodeEnum(const ValueShape& shape, uint64_t raw, TextLanguage language,
                       const std::string& name) {
    for (const EnumValue& value : shape.values) {
        if (value.value != raw) continue;
        const std::string& label = value.label.In(language);
        return Ok(label.empty() ? std::to_string(raw) : label);
    }
    return Fail(name + ": " + std::to_string(raw) +
                " is none of its values: " + EnumChoices(shape, language));
}

TypedResult DecodeBitmask(const ValueShape& shape, uint64_t raw, TextLanguage language) {
    if (raw == 0) return Ok("0");
    std::string text;
    for (int bit = 0; bit < SizeBits(shape); ++bit) {
        if (!((raw >> bit) & 1)) continue;
        std::string label = "bit" + std::to_string(bit);
        for (const BitLabel& described : shape.bits) {
            if (described.index == bit && !described.label.In(language).empty()) {
                label = described.label.In(language);
            }
        }
        if (!text.empty()) text += kBitSeparator;
        text += label;
    }
    return Ok(text);
}

TypedResult DecodeWholeNumber(const ValueShape& shape, std::string_view bytes,
                              TextLanguage language, const std::string& name) {
    const uint64_t raw = ReadRaw(bytes, shape.endian);
    switch (shape.kind) {
        case ValueKind::Bool:
            if (raw > 1) return Fail(name + ": holds " + std::to_string(raw) + ", not 0 or 1");
            return Ok(raw == 1 ? "true" : "false");
        case ValueKind::Enum:
            return DecodeEnum(shape, raw, language, name);
        case ValueKind::Bitmask:
            return DecodeBitmask(shape, raw, language);
        case ValueKind::UInt:
        case ValueKind::Int:
        case ValueKind::Float32:
        case ValueKind::Ipv4:
        case ValueKind::Mac:
        case ValueKind::Text:
        case ValueKind::Hex:
        case ValueKind::Struct:
            break;
    }
    return Ok(WithUnits(shape, ShownWholeNumber(shape, raw)));
}

float FloatOfBits(uint32_t bits) {
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint32_t BitsOfFloat(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

TypedResult DecodeFloat(const ValueShape& shape, std::string_view bytes, const std::string& name) {
    const float value = FloatOfBits(static_cast<uint32_t>(ReadRaw(bytes, shape.endian)));
    if (!std::isfinite(value)) return Fail(name + ": holds no finite number");
    if (shape.decimalPlaces >= 0) {
        return Ok(WithUnits(shape, FixedNumberText(value, shape.decimalPlaces)));
    }
    // The float's own shortest text: read back as a float it is these bits.
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) return Fail(name + ": holds no finite number");
    return Ok(WithUnits(shape, std::string(buffer, end)));
}

std::string InNetworkOrder(const ValueShape& shape, std::string_view bytes) {
    std::string ordered(bytes);
    if (shape.endian == Endian::Little) ordered.assign(bytes.rbegin(), bytes.rend());
    return ordered;
}

TypedResult DecodeIpv4(const ValueShape& shape, std::string_view bytes) {
    const std::string ordered = InNetworkOrder(shape, bytes);
    std::string text;
    for (unsigned char byte : ordered) {
        if (!text.empty()) text += '.';
        text += std::to_string(byte);
    }
    return Ok(text);
}

TypedResult DecodeMac(const ValueShape& shape, std::string_view bytes) {
    const std::string hex = BytesToHexText(InNetworkOrder(shape, bytes));
    std::string text;
    for (size_t i = 0; i < hex.size(); i += 2) {
        if (!text.empty()) text += ':';
        text += hex.substr(i, 2);
    }
    return Ok(text);
}

char PaddingByte(TextPadding padding) {
    return padding == TextPadding::Space ? ' ' : '\0';
}

TypedResult DecodeText(const ValueShape& shape, std::string_view bytes, const std::string& name) {
    if (shape.size > 0 && shape.padding != TextPadding::None &&
        bytes.size() != static_cast<size_t>(shape.size)) {
        return Fail(name + ": holds " + ByteCount(bytes.size()) + ", its padded text takes " +
                    ByteCount(static_cast<size_t>(shape.size)));
    }
    if (shape.size > 0 && bytes.size() > static_cast<size_t>(shape.size)) {
        return Fail(name + ": holds " + ByteCount(bytes.size()) + ", its text at most " +
                    ByteCount(static_cast<size_t>(shape.size)));
    }
    std::string_view content = bytes;
    if (shape.padding != TextPadding::None) {
        const char pad = PaddingByte(shape.padding);
        while (!content.empty() && content.back() == pad) content.remove_suffix(1);
    }
    std::string text;
    if (!DecodeTextBytes(shape.encoding, content, text)) {
        return Fail(name + ": its bytes are no " + EncodingName(shape.encoding) +
                    " text without control characters");
    }
    return Ok(text);
}

TypedResult DecodeHex(const ValueShape& shape, std::string_view bytes, const std::string& name) {
    if (shape.size > 0 && bytes.size() > static_cast<size_t>(shape.size)) {
        return Fail(name + ": holds " + ByteCount(bytes.size()) + ", at most " +
                    ByteCount(static_cast<size_t>(shape.size)) + " are described");
    }
    return Ok(BytesToHexText(bytes));
}

int FieldSize(const FieldDescription& field) {
    return field.shape.size;
}

TypedResult DecodeStruct(const ValueShape& shape, std::string_view bytes, TextLanguage language,
                         const std::string& name) {
    if (bytes.size() != static_cast<size_t>(shape.size))
        return Fail(WrongSize(shape, name, bytes.size()));
    std::string text;
    for (const FieldDescription& field : shape.fields) {
        TypedResult part = DecodeShape(
            field.shape,
            bytes.substr(static_cast<size_t>(field.offset), static_cast<size_t>(FieldSize(field))),
            language, name + "." + field.name);
        if (!part.ok) return part;
        if (!text.empty()) text += std::string(1, kFieldSeparator) + " ";
        if (field.shape.kind == ValueKind::Struct) part.text = "{" + part.text + "}";
        text += field.name + kFieldAssign + part.text;
    }
    return Ok(text);
}

TypedResult DecodeShape(const ValueShape& shape, std::string_view bytes, TextLanguage language,
                        const std::string& name) {
    if (HasFixedSize(shape.kind) && shape.kind != ValueKind::Struct &&
        bytes.size() != static_cast<size_t>(shape.size)) {
        return Fail(WrongSize(shape, name, bytes.size()));
    }
    switch (shape.kind) {
        case ValueKind::UInt:
        case ValueKind::Int:
        case ValueKind::Bool:
        case ValueKind::Enum:
        case ValueKind::Bitmask:
            return DecodeWholeNumber(shape, bytes, language, name);
        case ValueKind::Float32:
            return DecodeFloat(shape, bytes, name);
        case ValueKind::Ipv4:
            return DecodeIpv4(shape, bytes);
        case ValueKind::Mac:
            return DecodeMac(shape, bytes);
        case ValueKind::Text:
            return DecodeText(shape, bytes, name);
        case ValueKind::Hex:
            return DecodeHex(shape, bytes, name);
        case ValueKind::Struct:
            return DecodeStruct(shape, bytes, language, name);
    }
    return Fail(name + ": unknown type");
}

// --- encoding ----------------------------------------------------------------------

TypedResult EncodeShape(const ValueShape& shape, std::string_view text, std::string_view current,
                        int capacity, TextLanguage language, const std::string& name);

TypedResult Bytes(std::string_view bytes) {
    return Ok(BytesToHexText(bytes));
}

std::string NotA(const std::string& name, std::string_view text, const std::string& what) {
    return name + ": " + Quoted(text) + " is not " + what;
}

// A typed whole number (UInt, Int) as the raw number to store.
TypedResult EncodeInteger(const ValueShape& shape, std::string_view text, TextLanguage,
                          const std::string& name) {
    const std::string_view number = WithoutUnits(shape, text);
    const std::string shown = WithUnits(shape, std::string(number));
    if (number.empty()) return Fail(name + ": no value given" + RangeNote(shape));
    long double value = 0;
    long double rawNumber = 0;
    if (shape.scale == 1) {
        bool tooLarge = false;
        std::optional<WholeNumber> whole = ParseWholeNumber(number, tooLarge);
        if (tooLarge) return Fail(OutsideRange(shape, name, shown));
        if (!whole) {
            // "60.0" is a whole number too; "1.5" is not.
            std::optional<long double> decimal = ParseDecimal(number);
            if (!decimal) return Fail(NotA(name, text, "a number") + RangeNote(shape));
            if (*decimal != std::truncl(*decimal)) {
                return Fail(NotA(name, text, "a whole number") + RangeNote(shape));
            }
            rawNumber = *decimal;
        } else {
            rawNumber = static_cast<long double>(whole->magnitude);
            if (whole->negative) rawNumber = -rawNumber;
        }
        value = rawNumber;
    } else {
        std::optional<long double> decimal = ParseDecimal(number);
        if (!decimal) return Fail(NotA(name, text, "a number") + RangeNote(shape));
        value = AsLimitsAre(*decimal);
        rawNumber = std::roundl(*decimal / shape.scale);
        if (std::fabs(rawNumber * shape.scale - *decimal) >
            std::fabs(shape.scale) * kGridTolerance) {
            return Fail(name + ": " + shown + " is not a multiple of " +
                        ShortestNumberText(shape.scale) + RangeNote(shape));
        }
    }
    if (std::string problem = NumberProblem(shape, name, value, shown); !problem.empty()) {
        return Fail(problem);
    }
    if (rawNumber < TypeLowest(shape) || rawNumber > TypeHighest(shape)) {
        return Fail(OutsideRange(shape, name, shown));
    }
    // Two's complement of a negative number: its magnitude taken from 0.
    uint64_t raw = 0;
    if (rawNumber < 0) {
        raw = uint64_t{0} - static_cast<uint64_t>(-rawNumber);
    } else {
        raw = static_cast<uint64_t>(rawNumber);
    }
    return Bytes(WriteRaw(raw, shape.size, shape.endian));
}

TypedResult EncodeFloat(const ValueShape& shape, std::string_view text, const std::string& name) {
    const std::string_view number = WithoutUnits(shape, text);
    const std::string shown = WithUnits(shape, std::string(number));
    std::optional<long double> decimal = ParseDecimal(number);
    if (!decimal) return Fail(NotA(name, text, "a number") + RangeNote(shape));
    // The float nearest the text itself, not the one nearest its long double.
    std::string_view digits = number.front() == '+' ? number.substr(1) : number;
    float value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) {
        return Fail(name + ": " + shown + " is outside what a float32 holds");
    }
    if (std::string problem = NumberProblem(shape, name, AsLimitsAre(*decimal), shown);
        !problem.empty()) {
        return Fail(problem);
    }
    return Bytes(WriteRaw(BitsOfFloat(value), shape.size, shape.endian));
}

TypedResult EncodeBool(const ValueShape& shape, std::string_view text, const std::string& name) {
    const std::string_view word = Trim(text);
    constexpr const char* kTrue[] = {"true", "1", "on", "yes"};
    constexpr const char* kFalse[] = {"false", "0", "off", "no"};
    for (const char* t : kTrue) {
        if (SameIgnoringAsciiCase(word, t)) return Bytes(WriteRaw(1, shape.size, shape.endian));
    }
    for (const char* f : kFalse) {
        if (SameIgnoringAsciiCase(word, f)) return Bytes(WriteRaw(0, shape.size, shape.endian));
    }
    return Fail(NotA(name, text, "true or false"));
}

// A whole number of at most the shape's size, given as a number.
std::optional<uint64_t> RawOfNumber(const ValueShape& shape, std::string_view text) {
    bool tooLarge = false;
    std::optional<WholeNumber> whole = ParseWholeNumber(text, tooLarge);
    if (!whole || whole->negative || whole->magnitude > UnsignedMax(shape.size)) {
        return std::nullopt;
    }
    return whole->magnitude;
}

TypedResult EncodeEnum(const ValueShape& shape, std::string_view text, TextLanguage language,
                       const std::string& name) {
    const std::string_view word = Trim(text);
    for (const EnumValue& value : shape.values) {
        if (NamesLabel(value.label, word)) {
            return Bytes(WriteRaw(value.value, shape.size, shape.endian));
        }
    }
    if (std::optional<uint64_t> raw = RawOfNumber(shape, word)) {
        for (const EnumValue& value : shape.values) {
            if (value.value == *raw) return Bytes(WriteRaw(*raw, shape.size, shape.endian));
        }
    }
    return Fail(name + ": " + Quoted(word) +
                " is none of its values: " + EnumChoices(shape, language));
}

// The bit one word of a bitmask text names: a label, or "bit<n>".
std::optional<int> BitOfWord(const ValueShape& shape, std::string_view word) {
    for (const BitLabel& bit : shape.bits) {
        if (NamesLabel(bit.label, word)) return bit.index;
    }
    constexpr std::string_view kBitWord = "bit";
    if (word.size() > kBitWord.size() && SameIgnoringAsciiCase(word.substr(0, 3), kBitWord)) {
        bool tooLarge = false;
        std::string_view digits = word.substr(kBitWord.size());
        if (digits.front() < '0' || digits.front() > '9') return std::nullopt;
        std::optional<WholeNumber> index = ParseWholeNumber(digits, tooLarge);
        if (index && index->magnitude < static_cast<uint64_t>(SizeBits(shape))) {
            return static_cast<int>(index->magnitude);
        }
    }
    return std::nullopt;
}

TypedResult EncodeBitmask(const ValueShape& shape, std::string_view text, TextLanguage language,
                          const std::string& name) {
    const std::string_view words = Trim(text);
    if (std::optional<uint64_t> raw = RawOfNumber(shape, words)) {
        return Bytes(WriteRaw(*raw, shape.size, shape.endian));
    }
    uint64_t raw = 0;
    size_t start = 0;
    while (start <= words.size()) {
        size_t end = words.find_first_of("|,", start);
        if (end == std::string_view::npos) end = words.size();
        const std::string_view word = Trim(words.substr(start, end - start));
        std::optional<int> bit = BitOfWord(shape, word);
        if (!bit) {
            return Fail(name + ": " + Quoted(word) +
                        " is none of its bits: " + BitChoices(shape, language));
        }
        raw |= uint64_t{1} << *bit;
        start = end + 1;
    }
    return Bytes(WriteRaw(raw, shape.size, shape.endian));
}

// A decimal number of 1 to 3 digits, 0 to 255.
std::optional<unsigned char> ParseOctet(std::string_view part) {
    if (part.empty() || part.size() > 3) return std::nullopt;
    unsigned value = 0;
    for (char c : part) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) return std::nullopt;
    return static_cast<unsigned char>(value);
}

std::string FromNetworkOrder(const ValueShape& shape, std::string bytes) {
    if (shape.endian == Endian::Little) bytes.assign(bytes.rbegin(), bytes.rend());
    return bytes;
}

TypedResult EncodeIpv4(const ValueShape& shape, std::string_view text, const std::string& name) {
    const std::string_view address = Trim(text);
    std::string bytes;
    size_t start = 0;
    for (int part = 0; part < kIpv4Bytes; ++part) {
        size_t end = part + 1 < kIpv4Bytes ? address.find('.', start) : address.size();
        if (end == std::string_view::npos) end = address.size();
        std::optional<unsigned char> octet = ParseOctet(address.substr(start, end - start));
        if (!octet || (part + 1 < kIpv4Bytes && end == address.size())) {
            return Fail(NotA(name, text, "an IPv4 address (a.b.c.d, each 0 to 255)"));
        }
        bytes += static_cast<char>(*octet);
        start = end + 1;
    }
    return Bytes(FromNetworkOrder(shape, bytes));
}

TypedResult EncodeMac(const ValueShape& shape, std::string_view text, const std::string& name) {
    const std::string_view address = Trim(text);
    const std::string wrong = NotA(name, text, "a MAC address (aa:bb:cc:dd:ee:ff)");
    constexpr size_t kTextLength = kMacBytes * 3 - 1;
    if (address.size() != kTextLength) return Fail(wrong);
    const char separator = address[2];
    if (separator != ':' && separator != '-') return Fail(wrong);
    std::string hex;
    for (size_t i = 0; i < address.size(); i += 3) {
        if (i + 2 < address.size() && address[i + 2] != separator) return Fail(wrong);
        if (!varnel::IsHexDigit(address[i]) || !varnel::IsHexDigit(address[i + 1])) {
            return Fail(wrong);
        }
        hex += address.substr(i, 2);
    }
    std::string bytes;
    HexTextToBytes(hex, bytes);
    return Bytes(FromNetworkOrder(shape, bytes));
}

// The most bytes a text or hex value may take: its own size, else the
// device's.
int ByteLimit(const ValueShape& shape, int capacity) {
    if (shape.size > 0) return shape.size;
    if (capacity > 0) return capacity;
    return kMaxValueBytes;
}

std::string TooLong(const std::string& name, size_t size, int limit) {
    return name + ": the value takes " + ByteCount(size) + ", at most " +
           ByteCount(static_cast<size_t>(limit)) + " fit";
}

TypedResult EncodeText(const ValueShape& shape, std::string_view text, int capacity,
                       const std::string& name) {
    std::string bytes;
    if (!EncodeTextBytes(shape.encoding, text, bytes)) {
        return Fail(name + ": " + Quoted(text) + " is not " + EncodingName(shape.encoding) +
                    " text without control characters");
    }
    const int limit = ByteLimit(shape, capacity);
    if (bytes.size() > static_cast<size_t>(limit)) return Fail(TooLong(name, bytes.size(), limit));
    if (shape.padding != TextPadding::None && (shape.size > 0 || capacity > 0)) {
        bytes.resize(static_cast<size_t>(limit), PaddingByte(shape.padding));
    }
    return Bytes(bytes);
}

TypedResult EncodeHex(const ValueShape& shape, std::string_view text, int capacity,
                      const std::string& name) {
    std::string bytes;
    if (!HexTextToBytes(text, bytes)) {
        return Fail(NotA(name, text, "hex bytes (two digits 0-9, a-f a byte)"));
    }
    const int limit = ByteLimit(shape, capacity);
    if (bytes.size() > static_cast<size_t>(limit)) return Fail(TooLong(name, bytes.size(), limit));
    return Bytes(bytes);
}

std::string FieldNames(const ValueShape& shape) {
    std::string names;
    for (const FieldDescription& field : shape.fields) {
        if (!names.empty()) names += ", ";
        names += field.name;
    }
    return names;
}

// Where the "name=value" pair that starts at `start` ends: at the next ";"
// outside braces (a struct inside a struct is written "{x=1; y=2}"), or at
// the end.
size_t NextFieldEnd(std::string_view pairs, size_t start) {
    int depth = 0;
    for (size_t i = start; i < pairs.size(); ++i) {
        if (pairs[i] == '{') ++depth;
        if (pairs[i] == '}' && depth > 0) --depth;
        if (pairs[i] == kFieldSeparator && depth == 0) return i;
    }
    return pairs.size();
}

// "name=value; name=value": the named fields change, the others keep the
// bytes of `current` (zero bytes when it is not a value of this size).
TypedResult EncodeStruct(const ValueShape& shape, std::string_view text, std::string_view current,
                         TextLanguage language, const std::string& name) {
    std::string bytes = current.size() == static_cast<size_t>(shape.size)
                            ? std::string(current)
                            : std::string(static_cast<size_t>(shape.size), '\0');
    size_t start = 0;
    const std::string_view pairs = Trim(text);
    if (pairs.empty()) return Fail(name + ": no field given (" + FieldNames(shape) + ")");
    while (start <= pairs.size()) {
        const size_t end = NextFieldEnd(pairs, start);
        const std::string_view pair = Trim(pairs.substr(start, end - start));
        start = end + 1;
        if (pair.empty() && start > pairs.size()) break;  // a ";" at the end
        const size_t assign = pair.find(kFieldAssign);
        if (assign == std::string_view::npos) {
            return Fail(name + ": " + Quoted(pair) + " is not FIELD=VALUE (" + FieldNames(shape) +
                        ")");
        }
        const std::string_view fieldName = Trim(pair.substr(0, assign));
        const FieldDescription* field = nullptr;
        for (const FieldDescription& candidate : shape.fields) {
            if (candidate.name == fieldName) field = &candidate;
        }
        if (!field) {
            return Fail(name + ": no field " + Quoted(fieldName) + " (" + FieldNames(shape) + ")");
        }
        const size_t offset = static_cast<size_t>(field->offset);
        const size_t size = static_cast<size_t>(FieldSize(*field));
        std::string_view fieldText = Trim(pair.substr(assign + 1));
        if (field->shape.kind == ValueKind::Struct && fieldText.size() >= 2 &&
            fieldText.front() == '{' && fieldText.back() == '}') {
            fieldText = fieldText.substr(1, fieldText.size() - 2);
        }
        TypedResult part = EncodeShape(field->shape, fieldText, bytes.substr(offset, size),
                                       field->shape.size, language, name + "." + field->name);
        if (!part.ok) return part;
        std::string fieldBytes;
        HexTextToBytes(part.text, fieldBytes);
        fieldBytes.resize(size, '\0');  // a text or hex field shorter than its room
        bytes.replace(offset, size, fieldBytes);
    }
    return Bytes(bytes);
}

TypedResult EncodeShape(const ValueShape& shape, std::string_view text, std::string_view current,
                        int capacity, TextLanguage language, const std::string& name) {
    switch (shape.kind) {
        case ValueKind::UInt:
        case ValueKind::Int:
            return EncodeInteger(shape, text, language, name);
        case ValueKind::Float32:
            return EncodeFloat(shape, text, name);
        case ValueKind::Bool:
            return EncodeBool(shape, text, name);
        case ValueKind::Enum:
            return EncodeEnum(shape, text, language, name);
        case ValueKind::Bitmask:
            return EncodeBitmask(shape, text, language, name);
        case ValueKind::Ipv4:
            return EncodeIpv4(shape, text, name);
        case ValueKind::Mac:
            return EncodeMac(shape, text, name);
        case ValueKind::Text:
            return EncodeText(shape, text, capacity, name);
        case ValueKind::Hex:
            return EncodeHex(shape, text, capacity, name);
        case ValueKind::Struct:
            return EncodeStruct(shape, text, current, language, name);
    }
    return Fail(name + ": unknown type");
}

std::string ReadOnlyProblem(const ParamDescription& param) {
    return param.name + ": read-only (its description says so)";
}

}  // namespace

TypedResult DecodeTyped(const ValueShape& shape, std::string_view bytes, TextLanguage language,
                        const std::string& name) {
    return DecodeShape(shape, bytes, language, name);
}

TypedResult EncodeTyped(const ValueShape& shape, std::string_view text, std::string_view current,
                        int capacity, TextLanguage language, const std::string& name) {
    return EncodeShape(shape, text, current, capacity, language, name);
}

TypedResult TypedFromHex(const ParamDescription& param, const std::string& hexValue,
                         TextLanguage language) {
    std::string bytes;
    if (!HexTextToBytes(hexValue, bytes)) return Fail(param.name + ": the value is no hex text");
    return DecodeShape(param.shape, bytes, language, param.name);
}

TypedResult HexFromTyped(const ParamDescription& param, std::string_view text,
                         const std::string& currentHex, int maxLength, TextLanguage language) {
    if (param.readOnly) return Fail(ReadOnlyProblem(param));
    std::string current;
    if (!HexTextToBytes(currentHex, current)) current.clear();
    return EncodeShape(param.shape, text, current, maxLength, language, param.name);
}

std::string HexValueProblem(const ParamDescription& param, const std::string& hexValue,
                            int maxLength, TextLanguage language) {
    if (param.readOnly) return ReadOnlyProblem(param);
    std::string bytes;
    if (!HexTextToBytes(hexValue, bytes)) return param.name + ": the value is no hex text";
    TypedResult typed = DecodeShape(param.shape, bytes, language, param.name);
    if (!typed.ok) return typed.problem;
    // A value may be written when its typed text passes every check.
    TypedResult written =
        EncodeShape(param.shape, typed.text, bytes, maxLength, language, param.name);
    return written.ok ? std::string() : written.problem;
}

std::string RangeText(const ValueShape& shape) {
    if (!HasNumericRange(shape.kind)) return std::string();
    const std::string units = shape.units.empty() ? std::string() : " " + shape.units;
    if (shape.kind == ValueKind::Float32) {
        if (shape.min && shape.max) {
            return ShortestNumberText(*shape.min) + " to " + ShortestNumberText(*shape.max) + units;
        }
        if (shape.min) return "at least " + ShortestNumberText(*shape.min) + units;
        if (shape.max) return "at most " + ShortestNumberText(*shape.max) + units;
        return "a float32" + units;
    }
    const long double lowest = shape.min.value_or(TypeLowest(shape) * shape.scale);
    const long double highest = shape.max.value_or(TypeHighest(shape) * shape.scale);
    std::string text = ShortestNumberText(lowest) + " to " + ShortestNumberText(highest) + units;
    if (!shape.min && !shape.max) text += " (" + TypeName(shape) + ")";
    return text;
}

std::string BytesToHexText(std::string_view bytes) {
    return varnel::BytesToHex(bytes, varnel::HexCase::Lower);
}

bool HexTextToBytes(std::string_view hex, std::string& bytes) {
    bytes.clear();
    int high = -1;
    for (char c : hex) {
        if (c == ' ') continue;
        if (!varnel::IsHexDigit(c)) return false;
        const int digit = (c <= '9') ? c - '0' : (AsciiLower(c) - 'a' + 10);
        if (high < 0) {
            high = digit;
        } else {
            bytes += static_cast<char>((high << 4) | digit);
            high = -1;
        }
    }
    return high < 0;
}
