// The type words of a description file ("uint16", "ipv4", ...) and what
// each fixes of a value's form.
//
// Pure functions, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "descriptions/description.h"

struct TypeWord {
    ValueKind kind;
    int size;  // bytes the word fixes; 0 when `size` decides (or the device)
};

// The kind and size a type word names; nothing for an unknown word.
std::optional<TypeWord> ParseTypeWord(std::string_view word);

// Every type word, for a message that lists them: "uint8, uint16, ...".
std::string TypeWordList();

// The word a shape is written with: "uint16", "enum", "text".
std::string TypeName(const ValueShape& shape);

// Whole-number kinds: their bytes hold one number (uint, int, bool, enum,
// bitmask).
bool IsWholeNumberKind(ValueKind kind);

// Kinds whose size is fixed by the type or by `size` and must be the
// device's: all but text and hex.
bool HasFixedSize(ValueKind kind);
