#include "descriptions/value_kind.h"

#include <array>

namespace {

struct TypeEntry {
    const char* word;
    TypeWord type;
};

// Sizes of the kinds whose word leaves it to `size` are filled in by the
// reader (enum, bool and bitmask default to one byte there).
constexpr std::array<TypeEntry, 17> kTypes = {{
    {"uint8", {ValueKind::UInt, 1}},
    {"uint16", {ValueKind::UInt, 2}},
    {"uint32", {ValueKind::UInt, 4}},
    {"uint64", {ValueKind::UInt, 8}},
    {"int8", {ValueKind::Int, 1}},
    {"int16", {ValueKind::Int, 2}},
    {"int32", {ValueKind::Int, 4}},
    {"int64", {ValueKind::Int, 8}},
    {"float32", {ValueKind::Float32, 4}},
    {"bool", {ValueKind::Bool, 0}},
    {"enum", {ValueKind::Enum, 0}},
    {"bitmask", {ValueKind::Bitmask, 0}},
    {"ipv4", {ValueKind::Ipv4, 4}},
    {"mac", {ValueKind::Mac, 6}},
    {"text", {ValueKind::Text, 0}},
    {"hex", {ValueKind::Hex, 0}},
    {"struct", {ValueKind::Struct, 0}},
}};

}  // namespace

std::optional<TypeWord> ParseTypeWord(std::string_view word) {
    for (const TypeEntry& entry : kTypes) {
        if (word == entry.word) return entry.type;
    }
    return std::nullopt;
}

std::string TypeWordList() {
    std::string list;
    for (const TypeEntry& entry : kTypes) {
        if (!list.empty()) list += ", ";
        list += entry.word;
    }
    return list;
}

std::string TypeName(const ValueShape& shape) {
    switch (shape.kind) {
        case ValueKind::UInt:
            return "uint" + std::to_string(shape.size * 8);
        case ValueKind::Int:
            return "int" + std::to_string(shape.size * 8);
        case ValueKind::Float32:
            return "float32";
        case ValueKind::Bool:
            return "bool";
        case ValueKind::Enum:
            return "enum";
        case ValueKind::Bitmask:
            return "bitmask";
        case ValueKind::Ipv4:
            return "ipv4";
        case ValueKind::Mac:
            return "mac";
        case ValueKind::Text:
            return "text";
        case ValueKind::Hex:
            return "hex";
        case ValueKind::Struct:
            return "struct";
    }
    return "hex";
}

bool IsWholeNumberKind(ValueKind kind) {
    switch (kind) {
        case ValueKind::UInt:
        case ValueKind::Int:
        case ValueKind::Bool:
        case ValueKind::Enum:
        case ValueKind::Bitmask:
            return true;
        case ValueKind::Float32:
        case ValueKind::Ipv4:
        case ValueKind::Mac:
        case ValueKind::Text:
        case ValueKind::Hex:
        case ValueKind::Struct:
            return false;
    }
    return false;
}

bool HasFixedSize(ValueKind kind) {
    switch (kind) {
        case ValueKind::Text:
        case ValueKind::Hex:
            return false;
        case ValueKind::UInt:
        case ValueKind::Int:
        case ValueKind::Float32:
        case ValueKind::Bool:
        case ValueKind::Enum:
        case ValueKind::Bitmask:
        case ValueKind::Ipv4:
        case ValueKind::Mac:
        case ValueKind::Struct:
            return true;
    }
    return false;
}
