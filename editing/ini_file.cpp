#include "editing/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bitset>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "editing/file_io.h"
#include "editing/line_reader.h"

namespace {

constexpr char kLineEnd[] = "\r\n";

struct Line {
    std::string text;  // without its line end
    std::string end;   // "\r\n", "\n" or "" for an unterminated last line
};

using Lines = std::vector<Line>;

// Blanks as isspace gives them in the C locale. Tested a byte at a time:
// a search of a set of six per character costs a library call each.
constexpr bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view TrimFront(std::string_view text) {
    size_t first = 0;
    while (first < text.size() && IsBlank(text[first])) ++first;
    return text.substr(first);
}

std::string_view TrimBack(std::string_view text) {
    size_t last = text.size();
    while (last > 0 && IsBlank(text[last - 1])) --last;
    return text.substr(0, last);
}

std::string_view Trim(std::string_view text) {
    return TrimBack(TrimFront(text));
}

// A UTF-8 byte-order mark, which some editors put at the start of a file.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool StartsWithByteOrderMark(std::string_view text) {
    return text.substr(0, kByteOrderMark.size()) == kByteOrderMark;
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

void LowerAsciiInPlace(std::string& text) {
    for (char& c : text) c = LowerAscii(c);
}

std::string LowerAscii(std::string_view text) {
    std::string lowered(text);
    LowerAsciiInPlace(lowered);
    return lowered;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The section name of a header line, if the line is one. Only a line whose
// first non-blank character is "[" is looked at further.
std::optional<std::string_view> SectionName(std::string_view line) {
    std::string_view text = TrimFront(line);
    if (text.empty() || text.front() != '[') return std::nullopt;
    text.remove_prefix(1);
    size_t close = text.find(']');
    if (close != std::string_view::npos) text = text.substr(0, close);
    return Trim(text);
}

// A key line split at its first "=": the key without blanks at either end,
// and what follows the "=" untrimmed.
struct KeyLine {
    std::string_view name;
    std::string_view rest;
};

// The key of a key line, if the line is one (comments start with ";").
std::optional<KeyLine> SplitKeyLine(std::string_view line) {
    std::string_view text = TrimFront(line);
    if (text.empty() || text.front() == ';' || text.front() == '[') return std::nullopt;
    size_t equals = text.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    return KeyLine{TrimBack(text.substr(0, equals)), text.substr(equals + 1)};
}

std::optional<std::string_view> KeyName(std::string_view line) {
    auto split = SplitKeyLine(line);
    if (!split) return std::nullopt;
    return split->name;
}

// The value of a key line: what follows its first "=", blanks at both ends
// dropped.
std::string_view KeyValue(const KeyLine& line) {
    return Trim(line.rest);
}

Lines SplitLines(const std::string& content) {
    Lines lines;
    size_t start = 0;
    while (start < content.size()) {
        size_t newline = content.find('\n', start);
        Line line;
        if (newline == std::string::npos) {
            line.text = content.substr(start);
            start = content.size();
        } else {
            size_t textEnd = newline;
            if (textEnd > start && content[textEnd - 1] == '\r') --textEnd;
            line.text = content.substr(start, textEnd - start);
            line.end = content.substr(textEnd, newline + 1 - textEnd);
            start = newline + 1;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string JoinLines(const Lines& lines) {
    std::string content;
    for (const Line& line : lines) {
        content += line.text;
        content += line.end;
    }
    return content;
}

// Index of the header line of the first matching section.
std::optional<size_t> FindSection(const Lines& lines, std::string_view section) {
    for (size_t i = 0; i < lines.size(); ++i) {
        auto name = SectionName(lines[i].text);
        if (name && EqualsIgnoringCase(*name, section)) return i;
    }
    return std::nullopt;
}

// One past the last line of the section whose header is at `header`.
size_t SectionEnd(const Lines& lines, size_t header) {
    size_t i = header + 1;
    while (i < lines.size() && !SectionName(lines[i].text)) ++i;
    return i;
}

std::optional<size_t> FindKey(const Lines& lines, size_t header, std::string_view key) {
    size_t end = SectionEnd(lines, header);
    for (size_t i = header + 1; i < end; ++i) {
        auto name = KeyName(lines[i].text);
        if (name && EqualsIgnoringCase(*name, key)) return i;
    }
    return std::nullopt;
}

bool Writable(std::string_view key, std::string_view value) {
    auto breaks = [](std::string_view text) {
        return text.find_first_of("\r\n") != std::string_view::npos;
    };
    std::string_view name = Trim(key);
    return !name.empty() && name.front() != '[' && name.front() != ';' &&
           key.find('=') == std::string_view::npos && !breaks(key) && !breaks(value);
}

// A line about to get a successor must end.
void Terminate(Line& line) {
    if (line.end.empty()) line.end = kLineEnd;
}

void SetKey(Lines& lines, std::string_view section, std::string_view key, std::string_view value) {
    key = Trim(key);
    std::optional<size_t> header = FindSection(lines, section);
    if (!header) {
        if (!lines.empty()) Terminate(lines.back());
        lines.push_back(Line{"[" + std::string(section) + "]", kLineEnd});
        header = lines.size() - 1;
    }
    if (auto found = FindKey(lines, *header, key)) {
        Line& line = lines[*found];
        std::string keyText(*KeyName(line.text));
        line.text = keyText + "=" + std::string(value);
        return;
    }
    size_t last = *header;
    size_t end = SectionEnd(lines, *header);
    for (size_t i = *header + 1; i < end; ++i) {
        if (!Trim(lines[i].text).empty()) last = i;
    }
    Terminate(lines[last]);
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last + 1),
                 Line{std::string(key) + "=" + std::string(value), kLineEnd});
}

}  // namespace

namespace {

// The lines of the first section named `section`, in file order, read a
// line at a time: `take` gets each, and returns false once it needs no
// more. Every other line is passed over and the reading ends with that
// section. Read also for a file that is missing, not regular or could not be
// read, which holds no keys (`found` false then); TooLarge for a file over
// `sizeLimit` bytes.
template <typename Take>
ProfileReadResult ForEachSectionLine(const std::string& path, std::string_view section,
                                     size_t sizeLimit, bool& found, Take&& take) {
    found = false;
    CFileLineReader reader;
    switch (reader.Open(path, sizeLimit)) {
        case FileReadResult::Read:
            break;
        case FileReadResult::TooLarge:
            return ProfileReadResult::TooLarge;
        default:
            return ProfileReadResult::Read;  // reads as no keys
    }
    std::string_view line;
    bool firstLine = true;
    bool inSection = false;
    while (reader.Next(line)) {
        // The mark is not part of the first line.
        if (firstLine && StartsWithByteOrderMark(line)) line.remove_prefix(kByteOrderMark.size());
        firstLine = false;
        if (auto name = SectionName(line)) {
            if (inSection) return ProfileReadResult::Read;  // only the first match counts
            inSection = EqualsIgnoringCase(*name, section);
            found = found || inSection;
            continue;
        }
        if (inSection && !take(line)) return ProfileReadResult::Read;
    }
    switch (reader.Result()) {
        case FileReadResult::Read:
            return ProfileReadResult::Read;
        case FileReadResult::TooLarge:
            found = false;
            return ProfileReadResult::TooLarge;
        default:
            found = false;  // what was read of it is not the file
            return ProfileReadResult::Read;
    }
}

}  // namespace

ProfileReadResult ReadProfileValues(const std::string& path, std::string_view section,
                                    const std::vector<std::string>& keys,
                                    std::vector<std::string>& values, size_t sizeLimit) {
    values.assign(keys.size(), std::string());

    // Wanted keys by their lower-case form; the first matching line wins.
    // Only these values are kept, never the file's other lines.
    std::unordered_map<std::string, std::optional<std::string>> wanted;
    // Most lines of a large file hold other keys: their length and first
    // letter alone rule them out before any hashing.
    std::vector<bool> wantedLength;
    std::bitset<256> wantedFirst;
    for (const std::string& key : keys) {
        std::string lower = LowerAscii(Trim(key));
        if (wantedLength.size() <= lower.size()) wantedLength.resize(lower.size() + 1);
        wantedLength[lower.size()] = true;
        if (!lower.empty()) wantedFirst.set(static_cast<unsigned char>(lower.front()));
        wanted.emplace(std::move(lower), std::nullopt);
    }
    auto mayBeWanted = [&](std::string_view key) {
        if (key.size() >= wantedLength.size() || !wantedLength[key.size()]) return false;
        return key.empty() || wantedFirst.test(static_cast<unsigned char>(LowerAscii(key.front())));
    };
    size_t missing = wanted.size();
    if (missing == 0) {
        // Nothing is wanted: only whether the file may be read at all.
        CFileLineReader reader;
        return reader.Open(path, sizeLimit) == FileReadResult::TooLarge
                   ? ProfileReadResult::TooLarge
                   : ProfileReadResult::Read;
    }

    std::string lowered;
    bool found = false;
    ProfileReadResult read =
        ForEachSectionLine(path, section, sizeLimit, found, [&](std::string_view line) {
            auto key = SplitKeyLine(line);
            if (!key || !mayBeWanted(key->name)) return true;
            lowered.assign(key->name);
            LowerAsciiInPlace(lowered);
            auto entry = wanted.find(lowered);
            if (entry == wanted.end() || entry->second) return true;
            entry->second.emplace(KeyValue(*key));
            return --missing > 0;
        });
    if (!found) return read;

    for (size_t i = 0; i < keys.size(); ++i) {
        const auto& value = wanted[LowerAscii(Trim(keys[i]))];
        if (value) values[i] = *value;
    }
    return ProfileReadResult::Read;
}

std::string ProfileKeyForm(std::string_view key) {
    return LowerAscii(Trim(key));
}

ProfileReadResult ReadProfileKeys(const std::string& path, std::string_view section,
                                  std::vector<std::string>& keys, size_t sizeLimit) {
    keys.clear();
    std::unordered_map<std::string, bool> seen;  // by lower-case form
    bool found = false;
    ProfileReadResult read =
        ForEachSectionLine(path, section, sizeLimit, found, [&](std::string_view line) {
            auto key = KeyName(line);
            if (key && !key->empty() && seen.emplace(LowerAscii(*key), true).second) {
                keys.emplace_back(*key);
            }
            return true;
        });
    if (!found) keys.clear();
    return read;
}

bool ForEachProfileKey(
    const std::string& path, std::string_view section, size_t sizeLimit,
    const std::function<void(std::string_view keyForm, std::string_view value)>& visit) {
    std::string form;  // one buffer for every line's key
    bool found = false;
    ForEachSectionLine(path, section, sizeLimit, found, [&](std::string_view line) {
        auto key = SplitKeyLine(line);
        if (!key || key->name.empty()) return true;
        form.assign(key->name);
        LowerAsciiInPlace(form);
        visit(form, KeyValue(*key));
        return true;
    });
    return found;
}

FileReadResult ForEachProfileLine(const std::string& path, size_t sizeLimit,
                                  const std::function<void(const ProfileLine& line)>& visit) {
    CFileLineReader reader;
    FileReadResult opened = reader.Open(path, sizeLimit);
    if (opened != FileReadResult::Read) return opened;
    std::string_view text;
    ProfileLine line;
    while (reader.Next(text)) {
        ++line.number;
        if (line.number == 1 && StartsWithByteOrderMark(text)) {
            text.remove_prefix(kByteOrderMark.size());
        }
        if (auto name = SectionName(text)) {
            line.header = true;
            line.name = *name;
            line.value = std::string_view();
        } else if (auto key = SplitKeyLine(text)) {
            line.header = false;
            line.name = key->name;
            line.value = KeyValue(*key);
        } else {
            continue;
        }
        visit(line);
    }
    if (reader.Result() == FileReadResult::Failed) errno = reader.Error();
    return reader.Result();
}

std::string ReadProfileString(const std::string& path, std::string_view section,
                              std::string_view key) {
    std::vector<std::string> values;
    ReadProfileValues(path, section, {std::string(key)}, values, SIZE_MAX);
    return values.front().substr(0, kProfileValueLimit);
}

std::string ProfileTextWith(std::string content, std::string_view section,
                            const ProfileEntries& entries, std::vector<std::string>* skippedKeys) {
    // A byte-order mark stays in front of the first line and is not part of it.
    std::string byteOrderMark;
    if (StartsWithByteOrderMark(content)) {
        byteOrderMark = kByteOrderMark;
        content.erase(0, kByteOrderMark.size());
    }
    Lines lines = SplitLines(content);
    for (const auto& [key, value] : entries) {
        if (Writable(key, value)) {
            SetKey(lines, section, key, value);
        } else if (skippedKeys != nullptr) {
            skippedKeys->push_back(key);
        }
    }
    return byteOrderMark + JoinLines(lines);
}

bool WriteProfileStrings(const std::string& path, std::string_view section,
                         const ProfileEntries& entries, std::string& errorText,
                         std::vector<std::string>* skippedKeys) {
    // A symbolic link stays and the file it leads to is written, unless
    // another user laid the link in a shared directory.
    std::string target;
    errorText = ResolveWriteTarget(path, target);
    if (!errorText.empty()) return false;
    // Only a regular file is replaced: a device, FIFO or directory stays.
    errorText = NotReplaceableReason(target);
    if (!errorText.empty()) return false;
    std::string content;
    bool missing = false;
    if (!ReadWholeFile(target, content, missing)) {
        errorText = std::strerror(errno);
        return false;
    }
    return ReplaceFileAtomically(
        target, ProfileTextWith(std::move(content), section, entries, skippedKeys), errorText);
}

bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value, std::string& errorText) {
    return WriteProfileStrings(path, section, {{std::string(key), std::string(value)}}, errorText);
}
