/*
 * Checks parameter names and converts raw value bytes to hex text and back, with "-" standing for
 * no bytes in both directions.
 */
#include "devsim/device_param.h"

#include "protocol/hex_format.h"

namespace devsim {

std::string NameProblem(const std::string& name) {
    if (name.empty()) return "empty name";
    if (name.size() > kMaxNameLength) {
        return "name longer than " + std::to_string(kMaxNameLength) + " bytes";
    }
    // Read as unsigned, bytes from 0x80 up pass; as signed chars they would be negative and fall
    // under the 0x20 test.
    for (unsigned char c : name) {
        if (c == '&' || c == '+') return "name contains '&' or '+'";
        if (c <= 0x20 || c == 0x7F) return "name contains a blank or control byte";
    }
    return "";
}

std::string ToHexText(const std::string& bytes) {
    if (bytes.empty()) return "-";
    return varnel::BytesToHex(bytes, varnel::HexCase::Lower);
}

static int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool FromHexText(const std::string& text, std::string& bytes) {
    bytes.clear();
    if (text == "-") return true;
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t') continue;
        int digit = HexDigitValue(c);
        if (digit < 0) return false;
        if (high < 0) {
            high = digit;
        } else {
            // "4a" gives high 4, then digit 10: (4 << 4) | 10 is 0x4A.
            bytes += static_cast<char>((high << 4) | digit);
            high = -1;
        }
    }
    // A digit still waiting means an odd count; bytes then keeps the pairs decoded so far.
    return high < 0;
}

}  // namespace devsim
