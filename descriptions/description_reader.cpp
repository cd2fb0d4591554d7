/*
 * Turns the JSON text of a description file into a Description, checking it on the way. The text
 * passes a nesting check, the JSON parser, ReadFrame for the top-level fields and then
 * ReadParameters, which takes the entries one by one through ReadShape. The small readers share
 * one convention: they return false at the first mistake and leave its place and reason in a
 * Fault, which CProblems words as a line. A mistake in the frame yields no description, while one
 * in a parameter costs only that parameter.
 */
#include "descriptions/description_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>

#include "descriptions/number_text.h"
#include "descriptions/text_codec.h"
#include "descriptions/typed_value.h"
#include "descriptions/value_kind.h"
#include "editing/file_io.h"

namespace {

using Json = nlohmann::json;

// What the device allows a parameter's name and value.
constexpr size_t kMaxNameBytes = 39;
constexpr int kMaxValueBytes = 4096;
// Structs inside structs, at most this deep.
constexpr int kMaxStructDepth = 4;
constexpr int kMaxDecimalPlaces = 9;
// A file full of mistakes is told in this many lines, then a count.
constexpr size_t kMaxProblemLines = 50;
constexpr size_t kMaxShownJson = 40;
// Arrays and objects in arrays and objects: a description needs 8 levels.
constexpr int kMaxJsonDepth = 64;

// The first problem met in one parameter (or in the file's frame).
struct Fault {
    std::string place;  // a JSON pointer: "/parameters/3/type"
    std::string reason;
};

// Collects problem lines up to the limit and counts the rest. It keeps references to the path and
// the list, so both must outlive it. The limit is tested against the list's own size, so lines
// already in the list count too.
class CProblems {
  public:
    CProblems(const std::string& path, std::vector<std::string>& lines)
        : path(path), lines(lines) {}
    ~CProblems() {
        if (hidden > 0) {
            lines.push_back(path + ": " + std::to_string(hidden) + " more problems not shown");
        }
    }
    CProblems(const CProblems&) = delete;
    CProblems& operator=(const CProblems&) = delete;

    void Report(const std::string& place, const std::string& parameter, const std::string& reason) {
        if (lines.size() >= kMaxProblemLines) {
            ++hidden;
            return;
        }
        std::string line = path + ": " + place;
        if (!parameter.empty()) line += " (" + parameter + ")";
        // Keys and words of the file are quoted as they are, control
        // characters and all.
        lines.push_back(EscapeControlCharacters(line + ": " + reason));
    }
    void Report(const Fault& fault, const std::string& parameter) {
        Report(fault.place, parameter, fault.reason);
    }
    // Joins path and reason with nothing between them, so the reason brings its own separator:
    // ":3:7: ..." becomes "file.json:3:7: ...".
    void ReportLine(const std::string& reason) {
        if (lines.size() >= kMaxProblemLines) {
            ++hidden;
            return;
        }
        lines.push_back(EscapeControlCharacters(path + reason));
    }

  private:
    const std::string& path;
    std::vector<std::string>& lines;
    size_t hidden = 0;
};

// Returns false in all cases, so that a reader can record its fault and leave in one statement.
bool Fails(Fault& fault, std::string place, std::string reason) {
    fault.place = std::move(place);
    fault.reason = std::move(reason);
    return false;
}

// "a string", "a number", ... for "must be X, not Y".
std::string KindOfJson(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::object:
            return "an object";
        case Json::value_t::array:
            return "an array";
        case Json::value_t::string:
            return "a string";
        case Json::value_t::boolean:
            return "true or false";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            return "a number";
        case Json::value_t::binary:
        case Json::value_t::discarded:
            break;
    }
    return "no JSON value";
}

// A value as a problem quotes it: containers by their brackets only.
std::string Shown(const Json& value) {
    if (value.is_object()) return value.empty() ? "{}" : "{...}";
    if (value.is_array()) return value.empty() ? "[]" : "[...]";
    // Dumped as pure ASCII, so the cut at a byte count below can't split a character. Bytes that
    // are not UTF-8 are replaced, where the default handler would throw.
    std::string text = value.dump(-1, ' ', true, Json::error_handler_t::replace);
    if (text.size() > kMaxShownJson) text = text.substr(0, kMaxShownJson) + "...";
    return text;
}

// For the number 5 where a text is wanted: "must be a string, not a number 5".
std::string Wrong(const std::string& wanted, const Json& value) {
    return "must be " + wanted + ", not " + KindOfJson(value) + " " + Shown(value);
}

// `out` is already set when a control character is refused, so a caller must not use it after a
// false result.
bool ReadString(const Json& value, const std::string& place, std::string& out, Fault& fault) {
    if (!value.is_string()) return Fails(fault, place, Wrong("a string", value));
    out = value.get<std::string>();
    if (HasControlCharacter(out)) return Fails(fault, place, "holds a control character");
    return true;
}

bool ReadBool(const Json& value, const std::string& place, bool& out, Fault& fault) {
    if (!value.is_boolean()) return Fails(fault, place, Wrong("true or false", value));
    out = value.get<bool>();
    return true;
}

// Takes whole numbers only: 2.0 is a float to the parser and is refused. `highest` must not be
// negative, because it is cast to unsigned for the first comparison.
bool ReadInteger(const Json& value, const std::string& place, long long lowest, long long highest,
                 long long& out, Fault& fault) {
    const std::string wanted =
        "a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest);
    // The library calls an unsigned number an integer as well, so this test comes first. Read as
    // int64_t, a number above that type's range would turn negative; here it is compared while
    // still unsigned.
    if (value.is_number_unsigned()) {
        const uint64_t number = value.get<uint64_t>();
        if (number > static_cast<uint64_t>(highest))
            return Fails(fault, place, Wrong(wanted, value));
        out = static_cast<long long>(number);
    } else if (value.is_number_integer()) {
        out = value.get<int64_t>();
    } else {
        return Fails(fault, place, Wrong(wanted, value));
    }
    // The unsigned branch has tested the upper limit only, the signed one neither.
    if (out < lowest || out > highest) return Fails(fault, place, Wrong(wanted, value));
    return true;
}

// A whole number of up to 64 bits, unsigned.
bool ReadUnsigned(const Json& value, const std::string& place, uint64_t& out, Fault& fault) {
    if (value.is_number_unsigned()) {
        out = value.get<uint64_t>();
        return true;
    }
    // The parser stores a number with a minus sign as signed, so "-0" arrives here and passes as
    // 0, while -1 is refused.
    if (value.is_number_integer() && value.get<int64_t>() >= 0) {
        out = static_cast<uint64_t>(value.get<int64_t>());
        return true;
    }
    return Fails(fault, place, Wrong("a whole number from 0", value));
}

bool ReadNumber(const Json& value, const std::string& place, long double& out, Fault& fault) {
    if (value.is_number_unsigned()) {
        out = static_cast<long double>(value.get<uint64_t>());
    } else if (value.is_number_integer()) {
        out = static_cast<long double>(value.get<int64_t>());
    } else if (value.is_number_float()) {
        // A fraction comes as a double, so 0.1 has a double's precision even though `out` is
        // wider.
        out = value.get<double>();
    } else {
        return Fails(fault, place, Wrong("a number", value));
    }
    return true;
}

// A text in both languages: one string for both, or {"zh": ..., "en": ...}.
bool ReadLocalText(const Json& value, const std::string& place, bool multiline, LocalText& out,
                   Fault& fault) {
    // Line breaks and tabs become blanks in a copy only, so that they pass the test in a multiline
    // text; the text that is kept still has them.
    const auto check = [&](const std::string& text, const std::string& at) {
        std::string rest = text;
        if (multiline)
            std::replace_if(
                rest.begin(), rest.end(), [](char c) { return c == '\n' || c == '\t'; }, ' ');
        if (HasControlCharacter(rest)) return Fails(fault, at, "holds a control character");
        return true;
    };
    if (value.is_string()) {
        out.zh = out.en = value.get<std::string>();
        return check(out.zh, place);
    }
    if (!value.is_object()) {
        return Fails(fault, place, Wrong("a string or an object of \"zh\" and \"en\"", value));
    }
    // A language that is left out stays empty, and an empty object passes here. Callers that need
    // a label test for that themselves.
    for (const auto& [key, text] : value.items()) {
        const std::string at = place + "/" + key;
        std::string* target = key == "zh" ? &out.zh : key == "en" ? &out.en : nullptr;
        if (!target) return Fails(fault, at, "unknown language '" + key + "' (zh or en)");
        if (!text.is_string()) return Fails(fault, at, Wrong("a string", text));
        *target = text.get<std::string>();
        if (!check(*target, at)) return false;
    }
    return true;
}

// The comparison is exact, upper and lower case included. On failure the message lists the allowed
// words in the order given.
bool ReadWord(const Json& value, const std::string& place, std::initializer_list<const char*> words,
              std::string& out, Fault& fault) {
    if (!ReadString(value, place, out, fault)) return false;
    std::string list;
    for (const char* word : words) {
        if (out == word) return true;
        if (!list.empty()) list += ", ";
        list += word;
    }
    return Fails(fault, place, "'" + out + "' is not one of " + list);
}

// --- the fields of a value's shape --------------------------------------------

bool IsNumberKind(ValueKind kind) {
    return kind == ValueKind::UInt || kind == ValueKind::Int || kind == ValueKind::Float32;
}

bool TakesEndian(ValueKind kind) {
    return IsWholeNumberKind(kind) || kind == ValueKind::Float32 || kind == ValueKind::Ipv4 ||
           kind == ValueKind::Mac;
}

// Whether `key`, one of the shape's fields, means something for `kind`.
bool KeyApplies(const std::string& key, ValueKind kind) {
    if (key == "type" || key == "size") return true;
    if (key == "endian") return TakesEndian(kind);
    if (key == "units" || key == "min" || key == "max" || key == "step" || key == "decimalPlaces") {
        return IsNumberKind(kind);
    }
    // A float takes units, limits, step and decimal places, but no scale.
    if (key == "scale") return kind == ValueKind::UInt || kind == ValueKind::Int;
    if (key == "values") return kind == ValueKind::Enum;
    if (key == "bits") return kind == ValueKind::Bitmask;
    if (key == "encoding" || key == "padding") return kind == ValueKind::Text;
    if (key == "fields") return kind == ValueKind::Struct;
    return false;
}

// A new shape key needs an entry here, a rule in KeyApplies and a branch in ReadShape. Without the
// entry it is reported as an unknown field; without the rule it is refused for every type.
constexpr const char* kShapeKeys[] = {"type", "size",     "endian",  "units",         "min",
                                      "max",  "step",     "scale",   "decimalPlaces", "values",
                                      "bits", "encoding", "padding", "fields"};

bool IsShapeKey(const std::string& key) {
    return std::find_if(std::begin(kShapeKeys), std::end(kShapeKeys),
                        [&](const char* k) { return key == k; }) != std::end(kShapeKeys);
}

// A label of an enum value or a bit: a word the user may type, so no
// number, no blanks around it and, for bits, none of the separators.
bool CheckChoiceLabel(const LocalText& label, const std::string& place, bool bit, Fault& fault) {
    for (const std::string* text : {&label.zh, &label.en}) {
        if (text->empty()) continue;
        bool tooLarge = false;
        // Digits too large for the number type are still a number to the reader, so `tooLarge`
        // refuses the label too.
        if (ParseWholeNumber(*text, tooLarge) || tooLarge || ParseDecimal(*text)) {
            return Fails(fault, place, "a label may not be a number ('" + *text + "')");
        }
        if (text->front() == ' ' || text->back() == ' ') {
            return Fails(fault, place, "a label may not begin or end with a blank");
        }
        if (bit && text->find_first_of("|,") != std::string::npos) {
            return Fails(fault, place, "a bit's label may not hold '|' or ','");
        }
        // Refuses "bit" followed by digits only, such as "bit12", whichever bit it labels. "bit"
        // alone is too short for the test, and "bitrate" has a character that is no digit, so both
        // pass.
        if (bit && text->size() > 3 && text->compare(0, 3, "bit") == 0 &&
            text->find_first_not_of("0123456789", 3) == std::string::npos) {
            return Fails(fault, place, "'" + *text + "' names another bit");
        }
    }
    // The loop passes over empty texts, so a label missing in both languages is caught only here.
    // One language is enough.
    if (label.empty()) return Fails(fault, place, "an empty label");
    return true;
}

// Labels are unique across both languages, so that a typed one names one value.
bool CheckUniqueLabel(const LocalText& label, std::set<std::string>& seen, const std::string& place,
                      Fault& fault) {
    // The two languages of one label may be the same, as they are when the file gives a single
    // string. `own` keeps the second from being taken for a repeat of the first.
    std::set<std::string> own;
    for (const std::string* text : {&label.zh, &label.en}) {
        if (text->empty()) continue;
        std::string key;
        // Folds A to Z only and leaves other bytes alone, so the result does not depend on the
        // locale. "On" and "ON" count as the same label.
        for (char c : *text) key += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (own.count(key)) continue;
        own.insert(key);
        if (!seen.insert(key).second) {
            return Fails(fault, place, "the label '" + *text + "' is given twice");
        }
    }
    return true;
}

// Needs the final shape.size, against which the values are checked. Entries are added as they
// pass, so after a failure the shape holds part of the list.
bool ReadEnumValues(const Json& list, const std::string& place, ValueShape& shape, Fault& fault) {
    if (!list.is_array() || list.empty()) {
        return Fails(fault, place,
                     Wrong("a non-empty array of {\"value\", \"description\"}", list));
    }
    std::set<uint64_t> values;
    std::set<std::string> labels;
    // One byte gives (1 << 8) - 1 = 255, two give 65535. Eight bytes are handled apart because
    // shifting a 64-bit number by 64 is undefined.
    const uint64_t highest = shape.size >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * shape.size)) - 1;
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string at = place + "/" + std::to_string(i);
        const Json& entry = list[i];
        if (!entry.is_object()) return Fails(fault, at, Wrong("an object", entry));
        EnumValue value;
        bool hasValue = false;
        for (const auto& [key, item] : entry.items()) {
            if (key == "value") {
                // Enum values are raw unsigned numbers, so a negative one is refused here.
                if (!ReadUnsigned(item, at + "/value", value.value, fault)) return false;
                hasValue = true;
            } else if (key == "description") {
                if (!ReadLocalText(item, at + "/description", false, value.label, fault)) {
                    return false;
                }
            } else {
                return Fails(fault, at + "/" + key, "unknown field '" + key + "'");
            }
        }
        if (!hasValue) return Fails(fault, at, "no \"value\"");
        if (value.value > highest) {
            return Fails(fault, at + "/value",
                         std::to_string(value.value) + " does not fit " +
                             std::to_string(shape.size) + " byte(s)");
        }
        // Values have to be unique, or one raw number would have two labels.
        if (!values.insert(value.value).second) {
            return Fails(fault, at + "/value", std::to_string(value.value) + " is given twice");
        }
        if (!CheckChoiceLabel(value.label, at + "/description", false, fault) ||
            !CheckUniqueLabel(value.label, labels, at + "/description", fault)) {
            return false;
        }
        shape.values.push_back(std::move(value));
    }
    return true;
}

// Needs the final shape.size, like the enum values. Unlike them, an empty list is accepted, and
// ReadShape does not insist on the key either: a bitmask may leave its bits unnamed.
bool ReadBits(const Json& list, const std::string& place, ValueShape& shape, Fault& fault) {
    if (!list.is_array()) {
        return Fails(fault, place, Wrong("an array of {\"index\", \"description\"}", list));
    }
    std::set<int> indices;
    std::set<std::string> labels;
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string at = place + "/" + std::to_string(i);
        const Json& entry = list[i];
        if (!entry.is_object()) return Fails(fault, at, Wrong("an object", entry));
        BitLabel bit;
        bool hasIndex = false;
        for (const auto& [key, item] : entry.items()) {
            if (key == "index") {
                long long index = 0;
                // With a size of 2 the index runs from 0 to 15.
                if (!ReadInteger(item, at + "/index", 0, shape.size * 8 - 1, index, fault)) {
                    return false;
                }
                bit.index = static_cast<int>(index);
                hasIndex = true;
            } else if (key == "description") {
                if (!ReadLocalText(item, at + "/description", false, bit.label, fault)) {
                    return false;
                }
            } else {
                return Fails(fault, at + "/" + key, "unknown field '" + key + "'");
            }
        }
        if (!hasIndex) return Fails(fault, at, "no \"index\"");
        if (!indices.insert(bit.index).second) {
            return Fails(fault, at + "/index",
                         "bit " + std::to_string(bit.index) + " is given twice");
        }
        if (!CheckChoiceLabel(bit.label, at + "/description", true, fault) ||
            !CheckUniqueLabel(bit.label, labels, at + "/description", fault)) {
            return false;
        }
        shape.bits.push_back(std::move(bit));
    }
    return true;
}

// Declared ahead because ReadFields and ReadShape call each other. `depth` counts the structs
// around the value, 0 for a parameter itself; `inStruct` turns on the stricter rules for fields,
// which need a size and padded text.
bool ReadShape(const Json& object, const std::string& place, int depth, bool inStruct,
               ValueShape& shape, Fault& fault);

bool ReadFields(const Json& list, const std::string& place, int depth, ValueShape& shape,
                Fault& fault) {
    if (!list.is_array() || list.empty()) {
        return Fails(fault, place, Wrong("a non-empty array of fields", list));
    }
    // A parameter's own struct has depth 0 and each struct inside adds one, so depths 0 to 3 may
    // hold fields and a fifth level is refused. This also bounds the recursion.
    if (depth >= kMaxStructDepth) {
        return Fails(fault, place,
                     "structs nest at most " + std::to_string(kMaxStructDepth) + " deep");
    }
    std::set<std::string> names;
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string at = place + "/" + std::to_string(i);
        const Json& entry = list[i];
        if (!entry.is_object()) return Fails(fault, at, Wrong("an object", entry));
        FieldDescription field;
        bool hasOffset = false;
        // Reads only what belongs to the field itself. Shape keys are merely recognised here and
        // left to ReadShape, which gets the same entry further down; any other key is an error.
        for (const auto& [key, item] : entry.items()) {
            const std::string keyPlace = at + "/" + key;
            if (key == "name") {
                if (!ReadString(item, keyPlace, field.name, fault)) return false;
            } else if (key == "offset") {
                long long offset = 0;
                if (!ReadInteger(item, keyPlace, 0, kMaxValueBytes - 1, offset, fault)) {
                    return false;
                }
                field.offset = static_cast<int>(offset);
                hasOffset = true;
            } else if (key == "shortDesc") {
                if (!ReadLocalText(item, keyPlace, false, field.label, fault)) return false;
            } else if (!IsShapeKey(key)) {
                return Fails(fault, keyPlace, "unknown field '" + key + "'");
            }
        }
        // A missing "name" leaves the text empty, so this test covers that case too.
        if (field.name.empty() || field.name.find_first_of(" \t;=") != std::string::npos) {
            return Fails(fault, at + "/name", "a field needs a name without blanks, ';' or '='");
        }
        if (!names.insert(field.name).second) {
            return Fails(fault, at + "/name", "the field '" + field.name + "' is given twice");
        }
        if (!hasOffset) return Fails(fault, at, "no \"offset\"");
        // For a field, ReadShape returns true only with a size above 0. The overlap check below
        // relies on that.
        if (!ReadShape(entry, at, depth + 1, true, field.shape, fault)) return false;
        shape.fields.push_back(std::move(field));
    }
    // The file may list fields in any order, but the overlap check and ReadShape's extent need
    // them by offset. Being stable, the sort keeps two fields at the same offset in file order, so
    // the message names the later one.
    std::stable_sort(
        shape.fields.begin(), shape.fields.end(),
        [](const FieldDescription& a, const FieldDescription& b) { return a.offset < b.offset; });
    // `end` is the first byte after the fields seen so far. Two bytes at offset 0 give 2; a field
    // at 4 then passes and leaves a gap, which is allowed, while one at 1 overlaps.
    int end = 0;
    for (const FieldDescription& field : shape.fields) {
        if (field.offset < end) {
            return Fails(fault, place,
                         "the field '" + field.name + "' at offset " +
                             std::to_string(field.offset) + " overlaps the one before it");
        }
        end = field.offset + field.shape.size;
    }
    // Each offset is below the limit, but a field that starts near it can still reach past it:
    // offset 4094 with 4 bytes ends at 4098.
    if (end > kMaxValueBytes) {
        return Fails(fault, place,
                     "the fields take " + std::to_string(end) + " bytes, more than " +
                         std::to_string(kMaxValueBytes));
    }
    return true;
}

// Checks the "size" key against the type word. The caller has already put the type's kind and size
// into `shape`, which the message names the type from.
bool ReadSize(const Json& value, const std::string& place, const TypeWord& type, ValueShape& shape,
              Fault& fault) {
    long long size = 0;
    if (!ReadInteger(value, place, 1, kMaxValueBytes, size, fault)) return false;
    switch (type.kind) {
        case ValueKind::UInt:
        case ValueKind::Int:
        case ValueKind::Float32:
        case ValueKind::Ipv4:
        case ValueKind::Mac:
            // The type already fixes these sizes, so the key may only repeat it: for uint16, 2
            // passes and 4 is refused.
            if (size != type.size) {
                return Fails(fault, place,
                             TypeName(shape) + " takes " + std::to_string(type.size) +
                                 " bytes, not " + std::to_string(size));
            }
            break;
        case ValueKind::Bool:
        case ValueKind::Enum:
        case ValueKind::Bitmask:
            // These are held as whole numbers, so only the widths of the integer types are
            // allowed.
            if (size != 1 && size != 2 && size != 4 && size != 8) {
                return Fails(fault, place, "must be 1, 2, 4 or 8, not " + std::to_string(size));
            }
            break;
        case ValueKind::Text:
        case ValueKind::Hex:
        case ValueKind::Struct:
            break;
    }
    shape.size = static_cast<int>(size);
    return true;
}

// Reads the shape keys of a parameter or a field. The order matters: the type decides which keys
// are allowed, the size limits the enum values and bits, and the checks after the loop need all
// keys read. The entry's other keys are passed over here, since the callers have checked their
// names.
bool ReadShape(const Json& object, const std::string& place, int depth, bool inStruct,
               ValueShape& shape, Fault& fault) {
    if (!object.contains("type")) return Fails(fault, place, "no \"type\"");
    std::string word;
    if (!ReadString(object["type"], place + "/type", word, fault)) return false;
    std::optional<TypeWord> type = ParseTypeWord(word);
    if (!type) {
        return Fails(fault, place + "/type",
                     "unknown type '" + word + "' (the types: " + TypeWordList() + ")");
    }
    shape.kind = type->kind;
    shape.size = type->size;
    // A whole-number kind whose type word carries no size takes one byte unless "size" says
    // otherwise.
    if (IsWholeNumberKind(shape.kind) && shape.size == 0) shape.size = 1;
    // Set before the keys are read, so that a "padding" in the file replaces it.
    if (shape.kind == ValueKind::Text && inStruct) shape.padding = TextPadding::Zero;
    // A separate pass, so that a key that does not belong to the type is reported before any fault
    // in the values.
    for (const auto& [key, value] : object.items()) {
        if (IsShapeKey(key) && !KeyApplies(key, shape.kind)) {
            return Fails(fault, place + "/" + key,
                         "'" + key + "' does not apply to the type " + word);
        }
    }
    // Size first: the values and bits are checked against it.
    if (object.contains("size") &&
        !ReadSize(object["size"], place + "/size", *type, shape, fault)) {
        return false;
    }
    // The library hands out keys sorted by name, not in file order, so "bits" comes before "size".
    // Were the size read in this loop, bit 12 of a two-byte mask would be checked against the
    // single default byte.
    for (const auto& [key, value] : object.items()) {
        const std::string at = place + "/" + key;
        if (key == "endian") {
            std::string endian;
            if (!ReadWord(value, at, {"big", "little"}, endian, fault)) return false;
            shape.endian = endian == "little" ? Endian::Little : Endian::Big;
        } else if (key == "units") {
            if (!ReadString(value, at, shape.units, fault)) return false;
            // Typed after a number, so no character that could end one.
            if (!shape.units.empty() && (shape.units.find_first_of("0123456789.+-eE", 0) == 0 ||
                                         shape.units.front() == ' ' || shape.units.back() == ' ')) {
                return Fails(fault, at,
                             "units may not begin with a digit, a sign, '.', 'e' or a blank");
            }
        } else if (key == "min" || key == "max" || key == "step" || key == "scale") {
            long double number = 0;
            if (!ReadNumber(value, at, number, fault)) return false;
            // Only step and scale have to be positive; min and max may be zero or negative.
            if ((key == "step" || key == "scale") && !(number > 0)) {
                return Fails(fault, at, "must be above 0");
            }
            if (key == "min") shape.min = number;
            if (key == "max") shape.max = number;
            if (key == "step") shape.step = number;
            if (key == "scale") shape.scale = number;
        } else if (key == "decimalPlaces") {
            long long places = 0;
            if (!ReadInteger(value, at, 0, kMaxDecimalPlaces, places, fault)) return false;
            shape.decimalPlaces = static_cast<int>(places);
        } else if (key == "values") {
            if (!ReadEnumValues(value, at, shape, fault)) return false;
        } else if (key == "bits") {
            if (!ReadBits(value, at, shape, fault)) return false;
        } else if (key == "encoding") {
            std::string encoding;
            if (!ReadWord(value, at, {"gbk", "ascii", "utf-8"}, encoding, fault)) return false;
            shape.encoding = encoding == "ascii"   ? TextEncoding::Ascii
                             : encoding == "utf-8" ? TextEncoding::Utf8
                                                   : TextEncoding::Gbk;
        } else if (key == "padding") {
            std::string padding;
            if (!ReadWord(value, at, {"none", "zero", "space"}, padding, fault)) return false;
            shape.padding = padding == "zero"    ? TextPadding::Zero
                            : padding == "space" ? TextPadding::Space
                                                 : TextPadding::None;
            // A field takes a fixed number of bytes, so a shorter text needs something to fill the
            // rest.
            if (inStruct && shape.padding == TextPadding::None) {
                return Fails(fault, at, "a text field of a struct is padded (zero or space)");
            }
        } else if (key == "fields") {
            // The depth goes on unchanged; ReadFields adds one when it reads the shape of each
            // field.
            if (!ReadFields(value, at, depth, shape, fault)) return false;
        }
    }
    // Catches an enum without the key; an empty list has already failed in ReadEnumValues.
    if (shape.kind == ValueKind::Enum && shape.values.empty()) {
        return Fails(fault, place, "an enum needs \"values\"");
    }
    if (shape.kind == ValueKind::Struct) {
        if (shape.fields.empty()) return Fails(fault, place, "a struct needs \"fields\"");
        // The fields are sorted and do not overlap, so the last one also ends last. With 4 bytes
        // at offset 4 the extent is 8: a missing size becomes 8, a size of 12 leaves four bytes
        // undescribed, and a size of 6 is refused.
        const FieldDescription& last = shape.fields.back();
        const int extent = last.offset + last.shape.size;
        if (shape.size == 0) shape.size = extent;
        if (shape.size < extent) {
            return Fails(fault, place + "/size",
                         "the fields take " + std::to_string(extent) + " bytes, more than " +
                             std::to_string(shape.size));
        }
    }
    // Only text and hex can still have size 0 here. A parameter may leave its size open, but a
    // field may not, as the next field's position is checked against its end.
    if (inStruct && shape.size == 0) {
        return Fails(fault, place, "a " + word + " field of a struct needs a \"size\"");
    }
    // Compared after the loop, when both limits are known. Equal limits pass and allow a single
    // value.
    if (shape.min && shape.max && *shape.min > *shape.max) {
        return Fails(fault, place + "/min", "min is above max");
    }
    return true;
}

// --- parameters ---------------------------------------------------------------

constexpr const char* kParameterKeys[] = {"name",  "default",        "shortDesc", "longDesc",
                                          "group", "rebootRequired", "readOnly"};

bool IsParameterKey(const std::string& key) {
    return IsShapeKey(key) ||
           std::find_if(std::begin(kParameterKeys), std::end(kParameterKeys),
                        [&](const char* k) { return key == k; }) != std::end(kParameterKeys);
}

// The default as typed text: a string as it is, a number or true/false as
// JSON writes it.
bool DefaultText(const Json& value, const std::string& place, std::string& text, Fault& fault) {
    if (value.is_string()) {
        text = value.get<std::string>();
    } else if (value.is_boolean()) {
        text = value.get<bool>() ? "true" : "false";
    } else if (value.is_number()) {
        // The number is written back as text, so that the default goes through the same encoder as
        // a text.
        text = value.dump();
    } else {
        return Fails(fault, place, Wrong("a string, a number or true/false", value));
    }
    return true;
}

// Fills in everything but the name, which ReadParameterName has put into `param` before.
bool ReadParameter(const Json& entry, const std::string& place, ParamDescription& param,
                   Fault& fault) {
    if (!entry.is_object()) return Fails(fault, place, Wrong("an object", entry));
    // All key names are checked before any value is read, so a misspelt key is reported as such
    // and not through a fault that follows from it.
    for (const auto& [key, value] : entry.items()) {
        if (!IsParameterKey(key))
            return Fails(fault, place + "/" + key, "unknown field '" + key + "'");
    }
    if (!ReadShape(entry, place, 0, false, param.shape, fault)) return false;
    for (const auto& [key, value] : entry.items()) {
        const std::string at = place + "/" + key;
        // Stays true for keys without a line below, such as the name and the shape keys, which are
        // read elsewhere.
        bool read = true;
        if (key == "shortDesc") read = ReadLocalText(value, at, false, param.shortDesc, fault);
        if (key == "longDesc") read = ReadLocalText(value, at, true, param.longDesc, fault);
        if (key == "group") read = ReadLocalText(value, at, false, param.group, fault);
        if (key == "rebootRequired") read = ReadBool(value, at, param.rebootRequired, fault);
        if (key == "readOnly") read = ReadBool(value, at, param.readOnly, fault);
        if (!read) return false;
    }
    // Comes last because encoding needs the finished shape: its size, byte order, scale and
    // labels. A default that does not encode under that shape makes the whole parameter fail.
    if (entry.contains("default")) {
        std::string text;
        if (!DefaultText(entry["default"], place + "/default", text, fault)) return false;
        TypedResult bytes = EncodeTyped(param.shape, text, std::string_view(), param.shape.size,
                                        TextLanguage::English, param.name);
        if (!bytes.ok) return Fails(fault, place + "/default", bytes.problem);
        param.defaultHex = bytes.text;
    }
    return true;
}

// The name comes first, so that every later problem of the parameter can
// say which one it is.
bool ReadParameterName(const Json& entry, const std::string& place, std::string& name,
                       Fault& fault) {
    if (!entry.is_object()) return Fails(fault, place, Wrong("an object", entry));
    if (!entry.contains("name")) return Fails(fault, place, "no \"name\"");
    if (!ReadString(entry["name"], place + "/name", name, fault)) return false;
    // The length is counted in bytes, so a name in Chinese reaches the limit with fewer than 39
    // characters.
    if (name.empty() || name.size() > kMaxNameBytes) {
        // Worded before the name is cleared, because it quotes the length. The clearing keeps a
        // name of the wrong length out of the problem line, which otherwise shows it in
        // parentheses.
        const std::string reason = "a name has 1 to " + std::to_string(kMaxNameBytes) +
                                   " bytes, not " + std::to_string(name.size());
        name.clear();
        return Fails(fault, place + "/name", reason);
    }
    return true;
}

// --- the file's frame ----------------------------------------------------------

bool ReadPattern(const Json& entry, const std::string& place, ValuePattern& pattern, Fault& fault) {
    if (!entry.is_object()) return Fails(fault, place, Wrong("an object", entry));
    for (const auto& [key, value] : entry.items()) {
        const std::string at = place + "/" + key;
        std::string* target = key == "parameter" ? &pattern.parameter
                              : key == "text"    ? &pattern.text
                              : key == "hex"     ? &pattern.hex
                                                 : nullptr;
        if (!target) return Fails(fault, at, "unknown field '" + key + "'");
        if (!ReadString(value, at, *target, fault)) return false;
    }
    // A missing and an empty "parameter" are treated alike. The pattern below may give text, hex
    // or both, but not neither, since it would then hold for any value received.
    if (pattern.parameter.empty()) return Fails(fault, place, "no \"parameter\"");
    if (pattern.text.empty() && pattern.hex.empty()) {
        return Fails(fault, place, "needs a \"text\" or \"hex\" pattern");
    }
    return true;
}

// An empty object passes; such a description fits no device by itself and has to be named on the
// command line. The names are not compared with the parameters the file describes.
bool ReadMatch(const Json& object, const std::string& place, DescriptionMatch& match,
               Fault& fault) {
    if (!object.is_object()) return Fails(fault, place, Wrong("an object", object));
    for (const auto& [key, value] : object.items()) {
        const std::string at = place + "/" + key;
        if (key == "parameters") {
            if (!value.is_array()) return Fails(fault, at, Wrong("an array of names", value));
            for (size_t i = 0; i < value.size(); ++i) {
                std::string name;
                if (!ReadString(value[i], at + "/" + std::to_string(i), name, fault)) return false;
                match.parameters.push_back(name);
            }
        } else if (key == "values") {
            if (!value.is_array()) return Fails(fault, at, Wrong("an array of patterns", value));
            for (size_t i = 0; i < value.size(); ++i) {
                ValuePattern pattern;
                if (!ReadPattern(value[i], at + "/" + std::to_string(i), pattern, fault)) {
                    return false;
                }
                match.values.push_back(pattern);
            }
        } else {
            return Fails(fault, at, "unknown field '" + key + "'");
        }
    }
    return true;
}

// The frame: version, model, match, the list of parameters. False when the
// file is no description this program reads.
bool ReadFrame(const Json& document, Description& description, CProblems& problems) {
    Fault fault;
    if (!document.is_object()) {
        problems.Report("/", "", Wrong("an object", document));
        return false;
    }
    if (!document.contains("version")) {
        problems.Report("/", "", "no \"version\"");
        return false;
    }
    long long version = 0;
    // Only the place of the fault is used. Its reason would speak of a number range, so a message
    // about versions replaces it. The version is read before the rest, as the other fields can be
    // judged only in a known format.
    if (!ReadInteger(document["version"], "/version", 1, kDescriptionFormatVersion, version,
                     fault)) {
        problems.Report(fault.place, "",
                        "version " + Shown(document["version"]) +
                            " is not known (this program reads version " +
                            std::to_string(kDescriptionFormatVersion) + ")");
        return false;
    }
    description.version = static_cast<int>(version);
    if (document.contains("model") &&
        !ReadString(document["model"], "/model", description.model, fault)) {
        problems.Report(fault, "");
        return false;
    }
    if (document.contains("match") &&
        !ReadMatch(document["match"], "/match", description.match, fault)) {
        problems.Report(fault, "");
        return false;
    }
    if (!document.contains("parameters") || !document["parameters"].is_array()) {
        problems.Report("/parameters", "",
                        document.contains("parameters") ? Wrong("an array", document["parameters"])
                                                        : std::string("no \"parameters\""));
        return false;
    }
    // An unknown field in the frame is reported but does no harm, unlike one inside a parameter or
    // under "match". "$schema" is accepted without a message.
    for (const auto& [key, value] : document.items()) {
        if (key != "$schema" && key != "version" && key != "model" && key != "match" &&
            key != "parameters") {
            problems.Report("/" + key, "", "unknown field '" + key + "' (left alone)");
        }
    }
    return true;
}

// One bad entry is reported and left out, and the others are still read. The description can
// therefore end up with fewer parameters than the file lists, or with none.
void ReadParameters(const Json& list, Description& description, CProblems& problems) {
    std::set<std::string> names;
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string place = "/parameters/" + std::to_string(i);
        Fault fault;
        ParamDescription param;
        // The name is read first and the rest only if that worked. When the name itself is at
        // fault, param.name may be empty, and the report then gives just the place.
        if (!ReadParameterName(list[i], place, param.name, fault) ||
            !ReadParameter(list[i], place, param, fault)) {
            problems.Report(fault, param.name);
            continue;
        }
        // A name is taken only once its entry has been read in full, so a faulty entry does not
        // block a later good one of the same name.
        if (!names.insert(param.name).second) {
            problems.Report(place + "/name", param.name, "described twice; the first one is used");
            continue;
        }
        description.parameters.push_back(std::move(param));
    }
}

// "line L, column C" of the byte at `offset` (counted from 1).
std::string LineAndColumn(std::string_view text, size_t offset) {
    // The offset may lie past the end, as when the text breaks off too early; it then counts as
    // the last byte.
    offset = std::min(offset, text.size());
    size_t line = 1;
    size_t lineStart = 0;
    for (size_t i = 0; i + 1 < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    // Offset 0 would give column 0, so it is shown as column 1.
    const size_t column = offset > lineStart ? offset - lineStart : 1;
    return std::to_string(line) + ":" + std::to_string(column);
}

// The reason in the parser's message, without its code and position. The
// parser quotes what it last read, which may be any bytes of the file.
std::string ParseReason(const std::string& what) {
    const std::string marker = ": ";
    const size_t at = what.find(marker);
    return EscapeControlCharacters(at == std::string::npos ? what
                                                           : what.substr(at + marker.size()));
}

// Where the text nests arrays and objects deeper than kMaxJsonDepth (the
// offset of the bracket that does), or npos. Strings are skipped, escapes
// included. A file that nests so deep is no description, and refusing it
// before parsing keeps every later walk over the document shallow.
size_t TooDeepAt(std::string_view text) {
    // Counts brackets without pairing their kinds, since the parser judges the syntax afterwards.
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                // Steps over the escaped character, so that \" does not end the string and
                // brackets after it are not counted.
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // The 64th open bracket still passes; the offset returned is that of the 65th.
            if (++depth > kMaxJsonDepth) return i;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The test for depth above 0 in the branch keeps stray closing brackets from making
            // the count negative, which would allow deeper nesting later.
            --depth;
        }
    }
    return std::string_view::npos;
}

}  // namespace

// The reading holds a description only when nesting, syntax and frame are all in order. It may
// hold problems as well, from parameters left out or unknown top-level fields, so callers must
// look at both parts.
DescriptionReading ParseDescriptionText(std::string_view text, const std::string& path) {
    DescriptionReading reading;
    CProblems problems(path, reading.problems);
    // TooDeepAt counts bytes from 0 and LineAndColumn from 1, hence the added one.
    if (const size_t at = TooDeepAt(text); at != std::string_view::npos) {
        problems.ReportLine(":" + LineAndColumn(text, at + 1) + ": nested deeper than " +
                            std::to_string(kMaxJsonDepth) + " levels, not a description");
        return reading;
    }
    Json document;
    try {
        // parse_error derives from Json::exception, so its handler has to stand first; it alone
        // has the byte offset for line and column. The general handler takes the rest, such as a
        // number too large for a double (1e999).
        document = Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& error) {
        problems.ReportLine(":" + LineAndColumn(text, error.byte) +
                            ": not valid JSON: " + ParseReason(error.what()));
        return reading;
    } catch (const Json::exception& error) {
        problems.ReportLine(": not valid JSON: " + ParseReason(error.what()));
        return reading;
    }
    Description description;
    description.path = path;
    if (!ReadFrame(document, description, problems)) return reading;
    ReadParameters(document["parameters"], description, problems);
    reading.description = std::move(description);
    return reading;
}

// Only a file read in full goes on to the parser. Every other outcome gives no description and one
// line that names the path.
DescriptionReading ReadDescriptionFile(const std::string& path) {
    std::string content;
    switch (ReadRegularFile(path, kMaxDescriptionFileBytes, content)) {
        case FileReadResult::Read:
            return ParseDescriptionText(content, path);
        case FileReadResult::Missing:
            return DescriptionReading{std::nullopt, {path + ": no such file"}};
        case FileReadResult::NotRegular:
            return DescriptionReading{std::nullopt, {path + ": not a regular file"}};
        case FileReadResult::TooLarge:
            return DescriptionReading{
                std::nullopt,
                {path + ": larger than " + std::to_string(kMaxDescriptionFileBytes) +
                 " bytes, not a description"}};
        case FileReadResult::Failed:
            break;
    }
    // Relies on errno as ReadRegularFile left it, so no call that could change it may come
    // between.
    return DescriptionReading{std::nullopt, {path + ": " + std::strerror(errno)}};
}
