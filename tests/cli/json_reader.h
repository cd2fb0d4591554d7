// A small strict JSON reader for the tests that parse varnel-cli's --json
// output back: the whole text must be one JSON value (RFC 8259), strings
// must be valid UTF-8, and escapes are decoded.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

struct JsonValue {
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string text;  // String: decoded, UTF-8
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;

    // The member `name` of an object; a null value when there is none.
    const JsonValue& operator[](const std::string& name) const;
    bool Has(const std::string& name) const { return members.count(name) != 0; }
};

// The value of `text`, or nothing with `error` set.
std::optional<JsonValue> ParseJson(const std::string& text, std::string& error);
