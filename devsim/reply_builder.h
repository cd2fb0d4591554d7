// Reply texts of the simulated device and the frames that carry them.
//
// A reply frame never exceeds the host's 4096-byte receive buffer, so a
// reply text holds at most 4087 bytes. The items and values replies keep
// whole entries, in profile order, while they fit; entries beyond that are
// left out (CheckProfile warns about it when the profile is loaded).
//
// Pure functions; any thread.
#pragma once

#include <string>
#include <vector>

#include "devsim/device_param.h"

namespace devsim {

// ";GET_PARAM.ITEMS_OK_" then "&name+flags+maxLength" per parameter.
std::string ItemsReplyText(const DeviceParams& params);

// ";GET_PARAM.VALUE_OK_" then "&name_length_" and the raw value bytes per
// parameter. A value byte 0x26 goes out as it is, although the host cuts
// the value there.
std::string ValuesReplyText(const DeviceParams& params);

// Size the values reply would have without the limit; with
// `atMaxLength`, as if every value had its maximum length.
size_t UncutValuesReplySize(const DeviceParams& params, bool atMaxLength);

// Things the device accepts but the host will not read back as written:
// replies cut at the size limit (now or once values grow to their maximum
// length), names with "_" (the host's values parser ends a name at the
// first "_"), more parameters than the host's table holds.
std::vector<std::string> CheckProfile(const DeviceParams& params);

// The frame (raw bytes) for a reply text under a command code given as four
// hex digits, built with the protocol module. `corruptLrc` flips every bit
// of the checksum byte.
std::string ReplyFrame(const std::string& code, const std::string& text, bool corruptLrc);

}  // namespace devsim
