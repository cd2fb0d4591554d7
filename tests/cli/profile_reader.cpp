#include "tests/cli/profile_reader.h"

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

}  // namespace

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
        if (!(fields >> param.flags >> param.maxLength >> piece)) {
            problems.push_back(path + ":" + std::to_string(number) + ": too few fields");
            continue;
        }
        if (piece != "-") {
            hex = piece;
            while (fields >> piece) hex += piece;
        }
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
        std::string value = found != changed.end() ? found->second : ValueAsRead(param.bytes);
        text += param.name + "\t" + std::to_string(param.flags) + "\t" +
                std::to_string(param.maxLength) + "\t" + value + "\n";
    }
    return text;
}
