// What a description file says of a device model's parameters: for each
// parameter how its bytes are read as a typed value (a number with units,
// an enum, a bitmask, an address, a text, fields at byte offsets), the
// range a value must keep, its default and its labels in Chinese and
// English. descriptions/description_reader.h reads a file into these;
// descriptions/typed_value.h converts values with them.
//
// Plain data: any thread, once made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The language a label is shown in: the window's and the CLI's language.
enum class TextLanguage { Chinese, English };

// A label or description in both languages; either may be missing, and
// then the other stands in.
struct LocalText {
    std::string zh;
    std::string en;

    const std::string& In(TextLanguage language) const;
    bool empty() const { return zh.empty() && en.empty(); }
};

// How a value's bytes are read. Each kind is named in the file by the word
// of TypeName (descriptions/value_kind.h).
enum class ValueKind {
    UInt,     // uint8, uint16, uint32, uint64
    Int,      // int8 ... int64, two's complement
    Float32,  // IEEE 754 single precision
    Bool,     // 0 false, 1 true, in `size` bytes
    Enum,     // a whole number that `values` names
    Bitmask,  // bits that `bits` names
    Ipv4,     // four bytes, a.b.c.d
    Mac,      // six bytes, aa:bb:cc:dd:ee:ff
    Text,     // characters in `encoding`, filled up with `padding`
    Hex,      // opaque bytes, shown as hex
    Struct,   // `fields` at byte offsets
};

enum class Endian { Big, Little };
enum class TextEncoding { Gbk, Ascii, Utf8 };
// What fills a text up to its size: nothing (the value is as long as the
// text), zero bytes, or spaces.
enum class TextPadding { None, Zero, Space };

struct EnumValue {
    uint64_t value = 0;  // the raw number, as its `size` bytes hold it
    LocalText label;
};

struct BitLabel {
    int index = 0;  // 0 = the lowest bit of the number
    LocalText label;
};

struct FieldDescription;

// Everything about a value's form that a parameter and a field of a struct
// share.
struct ValueShape {
    ValueKind kind = ValueKind::Hex;
    // Bytes the value takes. 0 for a text or hex value without a size of
    // its own: as many as the device holds.
    int size = 0;
    Endian endian = Endian::Big;
    std::string units;
    // In shown units (after `scale`); missing: no limit beyond the type's.
    std::optional<long double> min;
    std::optional<long double> max;
    std::optional<long double> step;
    // Whole-number kinds: the shown value is the raw number times this.
    long double scale = 1;
    // Digits shown after the decimal point; -1: as `scale` needs them
    // (whole numbers none, a float as few as give its bits back).
    int decimalPlaces = -1;
    std::vector<EnumValue> values;  // Enum
    std::vector<BitLabel> bits;     // Bitmask
    TextEncoding encoding = TextEncoding::Gbk;
    TextPadding padding = TextPadding::None;
    std::vector<FieldDescription> fields;  // Struct, in offset order
};

struct FieldDescription {
    std::string name;
    int offset = 0;
    ValueShape shape;
    LocalText label;
};

struct ParamDescription {
    std::string name;
    ValueShape shape;
    LocalText shortDesc;  // the label shown beside or instead of the name
    LocalText longDesc;
    LocalText group;
    bool rebootRequired = false;
    bool readOnly = false;
    // The default's bytes as hex text (lower case), when the file gives one.
    std::optional<std::string> defaultHex;
};

// A parameter's value that the device must hold for the description to
// fit it: a glob pattern (fnmatch) over the value's bytes as text (up to
// the first zero byte), or over its hex text in lower case.
struct ValuePattern {
    std::string parameter;
    std::string text;  // empty: not tested
    std::string hex;   // empty: not tested
};

// When a description fits a device without being named on the command
// line: every parameter named here is on the device and every pattern
// holds. An empty match fits no device by itself.
struct DescriptionMatch {
    std::vector<std::string> parameters;
    std::vector<ValuePattern> values;

    bool empty() const { return parameters.empty() && values.empty(); }
};

struct Description {
    std::string path;  // the file it was read from, for messages
    int version = 0;   // of the file format
    std::string model;
    DescriptionMatch match;
    std::vector<ParamDescription> parameters;

    // The parameter of this name; nullptr when the file describes none.
    const ParamDescription* Find(const std::string& name) const;
};
