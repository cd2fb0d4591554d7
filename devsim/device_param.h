// One parameter of the simulated device, as the profile describes it and as
// the device keeps it while running.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace devsim {

// Flag bit that lets the host write a parameter; without it the parameter
// is read-only. Flags 0 mark a parameter the host does not show.
inline constexpr int32_t kSettableFlag = 2;

// The host's values parser keeps names of at most 39 bytes and values of at
// most 4096 bytes; the device accepts nothing it could not read back.
inline constexpr size_t kMaxNameLength = 39;
inline constexpr int32_t kMaxValueLength = 4096;

// The host's table holds 50 parameters; more are allowed but not shown.
inline constexpr size_t kHostTableSize = 50;

struct DeviceParam {
    std::string name;
    int32_t flags = 0;
    int32_t maxLength = 0;
    std::string value;  // raw bytes, zero bytes included
};

using DeviceParams = std::vector<DeviceParam>;

// Why a name cannot be used ("" when it can). "&" and "+" separate entries
// and fields of the replies, and blanks separate the fields of a profile.
std::string NameProblem(const std::string& name);

// Raw bytes to lower-case hex text ("-" for no bytes), and back. FromHex
// accepts both letter cases and ignores blanks; false on any other
// character or an odd number of digits.
std::string ToHexText(const std::string& bytes);
bool FromHexText(const std::string& text, std::string& bytes);

}  // namespace devsim
