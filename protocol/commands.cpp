// Command formatters and the reply code test.
#include "protocol/hex_digits.h"
#include "protocol/protocol.h"

namespace {

constexpr int32_t kCodeHigh = 4;
constexpr int32_t kCodeLow = 5;

}  // namespace

// Each text goes in up to its first zero byte, unchecked.
std::string GET_PARAM_CMD(std::string group, std::string item) {
    std::string command = "#GET_";
    command += group.c_str();
    command += '.';
    command += item.c_str();
    return command;
}

std::string SET_PARAM_CMD(std::string group, std::string item, std::string value) {
    std::string command = "#SET_";
    command += group.c_str();
    command += '.';
    command += item.c_str();
    command += '_';
    command += value.c_str();
    return command;
}

// The frame's code as four upper-case digits, compared byte for byte: a code
// text in lower case never matches.
bool CmdAnalysisy(const unsigned char* frame, std::string code) {
    if (frame == nullptr) return false;
    std::string frameCode;
    varnel::detail::appendHexByte(frameCode, frame[kCodeHigh], varnel::detail::kUpperDigits);
    varnel::detail::appendHexByte(frameCode, frame[kCodeLow], varnel::detail::kUpperDigits);
    return frameCode == code;
}
