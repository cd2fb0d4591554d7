// The INI reader and writer on arbitrary file content.
//
// Checked for every input:
//   - a value read is at most 2047 bytes, holds no line break, has no blanks
//     at either end and stands as it is in the file;
//   - a key written (when it can stand in a key line) reads back as its
//     value trimmed, whatever the file held before;
//   - writing it changes no other key: every other (section, key) pair
//     reads as before, and the file differs from the old one by the key's
//     own line only (replaced, inserted, or appended with a new section);
//     a byte-order mark at the start stays there, ahead of the first line.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "editing/ini_file.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/reference_text.h"
#include "fuzz/scratch_dir.h"

namespace {

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Lines without their ends: "\n", or "\r\n" as one end.
constexpr char kUtf8Bom[] = "\xef\xbb\xbf";

bool StartsWithBom(const std::string& content) {
    return content.rfind(kUtf8Bom, 0) == 0;
}

// A UTF-8 byte-order mark belongs to no line: it stays ahead of the first.
std::vector<std::string> LinesOf(const std::string& content) {
    std::vector<std::string> lines;
    size_t start = StartsWithBom(content) ? sizeof kUtf8Bom - 1 : 0;
    while (start < content.size()) {
        size_t newline = content.find('\n', start);
        if (newline == std::string::npos) {
            lines.push_back(content.substr(start));
            break;
        }
        size_t end = newline > start && content[newline - 1] == '\r' ? newline - 1 : newline;
        lines.push_back(content.substr(start, end - start));
        start = newline + 1;
    }
    return lines;
}

// The new file is the old one with one line replaced, one line inserted,
// or a section header and its key line appended.
bool OnlyOneKeyLineChanged(const std::vector<std::string>& oldLines,
                           const std::vector<std::string>& newLines) {
    size_t first = 0;
    while (first < oldLines.size() && first < newLines.size() &&
           oldLines[first] == newLines[first]) {
        ++first;
    }
    auto sameFrom = [&](size_t oldFrom, size_t newFrom) {
        return oldLines.size() - oldFrom == newLines.size() - newFrom &&
               std::equal(oldLines.begin() + static_cast<std::ptrdiff_t>(oldFrom), oldLines.end(),
                          newLines.begin() + static_cast<std::ptrdiff_t>(newFrom));
    };
    if (newLines.size() == oldLines.size())
        return first >= oldLines.size() || sameFrom(first + 1, first + 1);
    if (newLines.size() == oldLines.size() + 1) return sameFrom(first, first + 1);
    if (newLines.size() == oldLines.size() + 2) return first == oldLines.size();
    return false;
}

bool CanStandInKeyLine(const std::string& key, const std::string& value) {
    const std::string name = varnel_fuzz::TrimBlanks(key);
    return !name.empty() && name[0] != '[' && name[0] != ';' &&
           key.find_first_of("=\r\n") == std::string::npos &&
           value.find_first_of("\r\n") == std::string::npos;
}

void CheckRead(const std::string& value, const std::string& content) {
    FUZZ_CHECK(value.size() <= kProfileValueLimit, std::to_string(value.size()));
    FUZZ_CHECK(value.find('\n') == std::string::npos, varnel_fuzz::Shown(value));
    FUZZ_CHECK(value == varnel_fuzz::TrimBlanks(value), varnel_fuzz::Shown(value));
    FUZZ_CHECK(content.find(value) != std::string::npos, varnel_fuzz::Shown(value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    static const std::string path = varnel_fuzz::ScratchDir() + "/fuzz.ini";

    // The program names its section in code ("PARAM"); a section name is
    // never a line of its own, so line breaks are left out of it here.
    std::string section = input.ConsumeBool() ? "PARAM" : input.ConsumeRandomLengthString(8);
    std::erase_if(section, [](char c) { return c == '\r' || c == '\n'; });
    const std::string key = input.ConsumeRandomLengthString(12);
    const std::string value = input.ConsumeRandomLengthString(3000);
    // Other pairs to look at before and after the write.
    std::vector<std::pair<std::string, std::string>> others;
    for (int i = input.ConsumeIntegralInRange(0, 4); i > 0; --i) {
        std::string otherSection =
            input.ConsumeBool() ? section : input.ConsumeRandomLengthString(8);
        others.emplace_back(otherSection, input.ConsumeRandomLengthString(12));
    }
    const std::string content = input.ConsumeRemainingBytesAsString();
    WriteFile(path, content);

    std::vector<std::string> before;
    for (const auto& [otherSection, otherKey] : others) {
        before.push_back(ReadProfileString(path, otherSection, otherKey));
        CheckRead(before.back(), content);
    }
    CheckRead(ReadProfileString(path, section, key), content);

    std::string error;
    std::vector<std::string> skipped;
    const bool written = WriteProfileStrings(path, section, {{key, value}}, error, &skipped);
    FUZZ_CHECK(written, error);
    const std::string after = ReadFile(path);
    if (!CanStandInKeyLine(key, value)) {
        FUZZ_CHECK(skipped.size() == 1 && skipped[0] == key, "unwritable key not reported");
        FUZZ_CHECK(after == content, "a skipped key changed the file");
        return 0;
    }
    FUZZ_CHECK(skipped.empty(), "writable key reported as skipped: " + varnel_fuzz::Shown(key));

    // The section name must itself be findable again for the value to be.
    const std::string trimmedSection = varnel_fuzz::TrimBlanks(section);
    const bool sectionReadable = trimmedSection == section && !section.empty() &&
                                 section.find_first_of("]\r\n") == std::string::npos;
    if (sectionReadable) {
        const std::string readBack = ReadProfileString(path, section, key);
        FUZZ_CHECK(readBack == varnel_fuzz::TrimBlanks(value).substr(0, kProfileValueLimit),
                   "wrote " + varnel_fuzz::Shown(value.substr(0, 80)) + " read " +
                       varnel_fuzz::Shown(readBack.substr(0, 80)));
    }

    for (size_t i = 0; i < others.size(); ++i) {
        const auto& [otherSection, otherKey] = others[i];
        if (EqualIgnoringCase(varnel_fuzz::TrimBlanks(otherKey), varnel_fuzz::TrimBlanks(key)))
            continue;
        FUZZ_CHECK(
            ReadProfileString(path, otherSection, otherKey) == before[i],
            "writing " + varnel_fuzz::Shown(key) + " changed " + varnel_fuzz::Shown(otherKey));
    }

    FUZZ_CHECK(StartsWithBom(after) == StartsWithBom(content), "the byte-order mark came or went");
    FUZZ_CHECK(OnlyOneKeyLineChanged(LinesOf(content), LinesOf(after)),
               "writing " + varnel_fuzz::Shown(key) + " changed more than its own line");
    return 0;
}
