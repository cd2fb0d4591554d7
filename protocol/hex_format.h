// Hex text for the program's own code: the parameter values, the write
// command and the text form of the value box all spell bytes this way. Part
// of the static library only; libvarnel-protocol.so does not export it.
// Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace varnel {

enum class HexCase { Lower, Upper };

// True for 0-9, A-F and a-f.
bool IsHexDigit(char c);

// Two digits per byte, high nibble first, no separators.
std::string BytesToHex(std::string_view bytes, HexCase letters);

}  // namespace varnel
