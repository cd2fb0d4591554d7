/*
 * Parses one JSON text by recursive descent into a tree of JsonValue. ParseJson sets up a Reader,
 * whose Document reads one value and then accepts nothing but blanks; Value picks a method by the
 * first character, and Array and Object call Value again for what they hold. The methods share the
 * offset `at`, which only moves forward, and `error`, which keeps the first failure. A false
 * result unwinds the whole recursion. Array, Object and String must be entered with `at` on their
 * opening character.
 */
#include "tests/cli/json_reader.h"

#include <cctype>
#include <cstdlib>

namespace {

// Good for one Document call, since nothing sets `at` or `error` back.
class Reader {
  public:
    explicit Reader(const std::string& text) : text(text) {}

    bool Document(JsonValue& value) {
        if (!Value(value)) return false;
        Blanks();
        // Value stops right after what it read, so anything left is caught here: for "1 2" the
        // offset is 2 after the blank, the size is 3, and the text is refused.
        if (at != text.size()) return Fail("text after the value");
        return true;
    }

    std::string error;

  private:
    // The first message wins because a caller may fail again on the way out, as String does after
    // Hex4. The result is false in every case, so a check can report and return in one statement.
    bool Fail(const std::string& why) {
        if (error.empty()) error = why + " at byte " + std::to_string(at);
        return false;
    }
    // Just the four blanks JSON allows; std::isspace would also take vertical tab and form feed.
    void Blanks() {
        while (at < text.size() &&
               (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
            ++at;
        }
    }
    bool Literal(const char* word) {
        std::string w(word);
        // Near the end compare looks only at the bytes that are left, so a cut "tru" differs from
        // "true" without reading past the text.
        if (text.compare(at, w.size(), w) != 0) return Fail("bad literal");
        at += w.size();
        return true;
    }
    bool Value(JsonValue& value) {
        Blanks();
        if (at >= text.size()) return Fail("value missing");
        char c = text[at];
        if (c == '{') return Object(value);
        if (c == '[') return Array(value);
        if (c == '"') {
            value.type = JsonValue::Type::String;
            return String(value.text);
        }
        if (c == 't' || c == 'f') {
            value.type = JsonValue::Type::Bool;
            value.boolean = c == 't';
            return Literal(c == 't' ? "true" : "false");
        }
        // Sets no type, and so relies on the caller passing a fresh value, whose type is already
        // Null.
        if (c == 'n') return Literal("null");
        // Any other character ends up here too, so a stray letter is reported as a bad number.
        return Number(value);
    }
    bool Number(JsonValue& value) {
        size_t start = at;
        if (at < text.size() && text[at] == '-') ++at;
        // A digit must come first or right after the minus sign, which refuses "-", "+1" and ".5".
        if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) {
            return Fail("bad number");
        }
        // "01" is refused, while "0", "-0" and "0.5" pass because no digit follows the zero.
        if (text[at] == '0' && at + 1 < text.size() &&
            std::isdigit(static_cast<unsigned char>(text[at + 1]))) {
            return Fail("leading zero");
        }
        while (at < text.size() &&
               (std::isdigit(static_cast<unsigned char>(text[at])) || text[at] == '.' ||
                text[at] == 'e' || text[at] == 'E' || text[at] == '+' || text[at] == '-')) {
            ++at;
        }
        value.type = JsonValue::Type::Number;
        value.number = std::strtod(text.substr(start, at - start).c_str(), nullptr);
        return true;
    }
    bool Array(JsonValue& value) {
        value.type = JsonValue::Type::Array;
        ++at;
        Blanks();
        // An empty array is accepted only here, before the loop. In "[1,]" the bracket after the
        // comma is handed to Value, which fails on it.
        if (at < text.size() && text[at] == ']') return ++at, true;
        for (;;) {
            JsonValue item;
            if (!Value(item)) return false;
            value.items.push_back(std::move(item));
            Blanks();
            if (at >= text.size()) return Fail("array not closed");
            if (text[at] == ']') return ++at, true;
            if (text[at] != ',') return Fail("',' expected");
            ++at;
        }
    }
    bool Object(JsonValue& value) {
        value.type = JsonValue::Type::Object;
        ++at;
        Blanks();
        if (at < text.size() && text[at] == '}') return ++at, true;
        for (;;) {
            Blanks();
            std::string name;
            // Also refuses a trailing comma: in {"a":1,} the closing brace stands where a name
            // must start.
            if (at >= text.size() || text[at] != '"') return Fail("member name expected");
            if (!String(name)) return false;
            Blanks();
            if (at >= text.size() || text[at] != ':') return Fail("':' expected");
            ++at;
            JsonValue member;
            if (!Value(member)) return false;
            // Storing a repeated name would silently replace the first member, so it is an error.
            // It is noticed after the second value is read, and the reported offset lies behind
            // that value.
            if (value.members.count(name) != 0) return Fail("member twice: " + name);
            value.members[name] = std::move(member);
            Blanks();
            if (at >= text.size()) return Fail("object not closed");
            if (text[at] == '}') return ++at, true;
            if (text[at] != ',') return Fail("',' expected");
            ++at;
        }
    }
    // Packs the code six bits at a time behind a lead byte that tells the length. U+4E0A gives
    // 0xE0|4, 0x80|0x38 and 0x80|0x0A, which is E4 B8 8A. Surrogates are not checked here; String
    // refuses them or joins them first.
    static void AppendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    bool Hex4(unsigned& code) {
        // Checked once for all four digits, so the loop can read without testing the end. `at`
        // stands just past the "u".
        if (at + 4 > text.size()) return Fail("short \\u escape");
        code = 0;
        for (int i = 0; i < 4; ++i) {
            char c = text[at++];
            code <<= 4;
            if (c >= '0' && c <= '9') {
                code |= static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                code |= static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                code |= static_cast<unsigned>(c - 'A' + 10);
            } else {
                return Fail("bad \\u escape");
            }
        }
        return true;
    }
    // One UTF-8 sequence of the raw text, checked.
    bool RawUtf8(std::string& out) {
        unsigned char first = static_cast<unsigned char>(text[at]);
        // A byte from 0x80 to 0xBF gives 0, since it can only continue a sequence. C0 and C1 could
        // start only overlong forms, and a lead above F4 would go past U+10FFFF.
        size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 0;
        if (length == 0 || first > 0xF4 || first == 0xC0 || first == 0xC1) {
            return Fail("not UTF-8");
        }
        if (at + length > text.size()) return Fail("cut UTF-8");
        // Keeps the payload bits of the lead byte: for length 3 the mask is 0x7F >> 3 = 0x0F, so
        // E4 leaves 4.
        unsigned code = first & (0x7F >> length);
        for (size_t i = 1; i < length; ++i) {
            unsigned char next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xC0) != 0x80) return Fail("not UTF-8");
            code = (code << 6) | (next & 0x3F);
        }
        // The smallest code that needs each length, indexed by the length. It catches overlong
        // forms the lead byte does not show: E0 80 AF decodes to 0x2F, below 0x800.
        const unsigned smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return Fail("not UTF-8");
        }
        out.append(text, at, length);
        at += length;
        return true;
    }
    // Appends to `out` without clearing it, so callers pass an empty string.
    bool String(std::string& out) {
        ++at;  // the opening quote
        for (;;) {
            if (at >= text.size()) return Fail("string not closed");
            unsigned char c = static_cast<unsigned char>(text[at]);
            if (c == '"') return ++at, true;
            if (c < 0x20) return Fail("control character in a string");
            if (c >= 0x80) {
                if (!RawUtf8(out)) return false;
                continue;
            }
            // Comes after the branch for bytes from 0x80 up, because RawUtf8 needs `at` still on
            // the lead byte.
            ++at;
            if (c != '\\') {
                out.push_back(static_cast<char>(c));
                continue;
            }
            if (at >= text.size()) return Fail("escape cut");
            char e = text[at++];
            switch (e) {
                case '"':
                    out.push_back('"');
                    break;
                case '\\':
                    out.push_back('\\');
                    break;
                case '/':
                    out.push_back('/');
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'u': {
                    unsigned code = 0;
                    if (!Hex4(code)) return false;
                    // A high surrogate counts only with a low one escaped right behind it.
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        unsigned low = 0;
                        if (text.compare(at, 2, "\\u") != 0) return Fail("lone surrogate");
                        at += 2;
                        if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) {
                            return Fail("bad surrogate pair");
                        }
                        // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) +
                        // 0x200 = 0x1F600.
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    } else if (code >= 0xDC00 && code <= 0xDFFF) {
                        return Fail("lone surrogate");
                    }
                    AppendUtf8(out, code);
                    break;
                }
                default:
                    return Fail("bad escape");
            }
        }
    }

    // A reference, so the text must outlive the Reader.
    const std::string& text;
    size_t at = 0;
};

}  // namespace

// A missing name gives a shared null value, so lookups can be chained through absent members
// without a check. A value that is not an object has no members and answers the same way. Has
// tells a missing member from one that is null.
const JsonValue& JsonValue::operator[](const std::string& name) const {
    static const JsonValue kNull;
    auto found = members.find(name);
    return found == members.end() ? kNull : found->second;
}

// `error` is written only on failure; after a success it still holds whatever the caller had in
// it.
std::optional<JsonValue> ParseJson(const std::string& text, std::string& error) {
    Reader reader(text);
    JsonValue value;
    if (!reader.Document(value)) {
        error = reader.error;
        return std::nullopt;
    }
    return value;
}
