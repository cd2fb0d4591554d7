// Inside the protocol module only: a frame around a payload that is already
// hex text. Not exported from libvarnel-protocol and not installed; the
// project's programs link it from the static module.
//
// Contract: pure and reentrant, like the rest of the module.
#pragma once

#include <string>

// Frame for a payload that is already hex text (an even number of digits).
std::string BuildFrameFromHex(std::string code, std::string hexPayload);
