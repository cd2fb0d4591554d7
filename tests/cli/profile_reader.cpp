/*
 * Turns a profile file into raw parameter bytes, and such parameters into a tab-separated table.
 * ReadProfile cuts comments, joins the hex pieces of a line and decodes them with BytesOfHex;
 * TableText goes the other way, with ValueAsRead for the hex and TextColumn for the readable form.
 */
#include "tests/cli/profile_reader.h"

#include <iconv.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A bad digit leaves the bytes decoded so far in `bytes`, and an odd length leaves it untouched,
// so the content counts only after true.
bool BytesOfHex(const std::string& hex, std::string& bytes) {
    if (hex.size() % 2 != 0) return false;
    bytes.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        int high = HexDigitValue(hex[i]);
        int low = HexDigitValue(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return true;
}

void AppendUtf8(char32_t code, std::string& out) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

std::string TextColumn(const std::string& bytes) {
    const std::string text = bytes.substr(0, bytes.find('\0'));
    // Zero bytes may only pad the end: "AB" with two zeros gives "AB", but a zero between A and B
    // gives an empty column.
    if (text.empty() || bytes.find_first_not_of('\0', text.size()) != std::string::npos) return "";
    // Naming the byte order keeps iconv from writing a byte order mark. The codes are then read in
    // place as char32_t, which needs a little-endian host.
    iconv_t gbk = iconv_open("UTF-32LE", "GBK");
    if (gbk == reinterpret_cast<iconv_t>(-1)) return "";
    // A GBK character takes at least one byte, so one code for each byte is room enough.
    std::u32string codes(text.size(), U'\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* out = reinterpret_cast<char*>(codes.data());
    size_t outLeft = codes.size() * sizeof(char32_t);
    const bool whole = iconv(gbk, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1);
    iconv_close(gbk);
    if (!whole || inLeft != 0) return "";
    // Drops the unused tail: four bytes holding two characters leave 8 of 16 bytes, and 4 - 8 / 4
    // = 2 codes stay.
    codes.resize(codes.size() - outLeft / sizeof(char32_t));
    std::string utf8;
    for (char32_t code : codes) {
        // One such character empties the whole column; a tab or newline let through would also
        // break the table's layout.
        const bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
        const bool privateUse = code >= 0xE000 && code <= 0xF8FF;
        if (control || privateUse || code == 0xFFFD) return "";
        AppendUtf8(code, utf8);
    }
    return utf8;
}

std::vector<ProfileParam> ReadProfile(const std::string& path, std::vector<std::string>& problems) {
    std::vector<ProfileParam> params;
    std::ifstream in(path);
    if (!in) {
        problems.push_back(path + ": cannot be read");
        return params;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        ProfileParam param;
        if (!(fields >> param.name)) continue;  // blank or comment only
        std::string hex, piece;
        // The value field must be present, which is why a parameter without bytes is written with
        // "-".
        if (!(fields >> param.flags >> param.maxLength >> piece)) {
            problems.push_back(path + ":" + std::to_string(number) + ": too few fields");
            continue;
        }
        if (piece != "-") {
            hex = piece;
            while (fields >> piece) hex += piece;
        }
        // For "-" the hex is empty, which decodes to no bytes and is no error.
        if (!BytesOfHex(hex, param.bytes)) {
            problems.push_back(path + ":" + std::to_string(number) + ": bad hex value");
            continue;
        }
        params.push_back(param);
    }
    return params;
}

std::string LowerHex(const std::string& bytes) {
    std::string hex;
    char digits[3];
    // Unsigned, because a plain char from 0x80 up can be negative and would print as more than two
    // digits.
    for (unsigned char byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    return hex;
}

std::string ValueAsRead(const std::string& bytes) {
    return LowerHex(bytes);
}

std::string TableText(const std::vector<ProfileParam>& params,
                      const std::map<std::string, std::string>& changed) {
    std::string text;
    for (const ProfileParam& param : params) {
        auto found = changed.find(param.name);
        // The replacement is chosen before decoding, so the text column follows the changed value.
        std::string value = found != changed.end() ? found->second : ValueAsRead(param.bytes);
        std::string bytes;
        // Removes what a failed decoding left behind; the value is still printed as given, with an
        // empty text column.
        if (!BytesOfHex(value, bytes)) bytes.clear();
        text += param.name + "\t" + std::to_string(param.flags) + "\t" +
                std::to_string(param.maxLength) + "\t" + value + "\t" + TextColumn(bytes) + "\n";
    }
    return text;
}
