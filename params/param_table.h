// The table of the device's parameters: 50 fixed entries filled in index
// order from the items reply, values filled from the values reply.
//
// Threads: the table is read and written on the user-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/tr.h"

inline constexpr int kParamCount = 50;

// Bits of ParamItem::flags.
inline constexpr int32_t kParamFlagShown = 1;     // the value may be shown
inline constexpr int32_t kParamFlagSettable = 2;  // it may be shown, set and imported

// Every member has its default, so that an entry may be written naming only
// the members it sets.
struct ParamItem {
    std::string name{};   // empty: the entry is free
    std::string value{};  // hex text, two digits per byte
    int32_t flags = 0;    // 0: hidden; bit 1: shown; bit 2: may be set
    int32_t maxLength = 0;
    int32_t pending = 0;  // 1: changed here, still to be written to the device
    // The last values reply carried this parameter's value. A device that
    // cannot fit every value into one frame leaves some out; their `value`
    // is then not the device's.
    bool valueReceived = false;
    // The value the last values reply carried, to take a change back to.
    std::string readValue{};
    // The device's answer when it refused the last write of this entry;
    // empty when it did not.
    std::string refusal{};
};

using ParamTable = std::array<ParamItem, kParamCount>;

// Enters one items-reply entry "name+flags+maxLength" into the table.
void AddParamItem(ParamTable& table, const std::string& entry);

// The name of an items-reply entry AddParamItem would take; empty for an
// entry it skips as malformed.
std::string ParamItemEntryName(const std::string& entry);

// Parses a values payload ("&name_len_bytes" segments) into the table. When
// the `len` bytes after "name_len_" reach a "&" or the end of the payload,
// they are the value whole, "&" bytes included; otherwise the segment ends
// at the next "&". A segment that begins with a table name followed by
// "_<digits>_" takes the longest such name (names may hold "_"); others end
// their name at the first "_". A segment whose name is over 39 bytes, whose
// length text is over 19 bytes or whose length is over 4096 is skipped
// whole; at most 50 pairs are kept. Every used entry's valueReceived says
// whether the payload held its value. Malformed input is skipped silently;
// nothing outside the payload is read.
void ParseParamValues(ParamTable& table, const unsigned char* payload, int32_t length);

// Takes back the change waiting for `name`: its value returns to the one
// last read and it is no longer pending or refused. False when no such
// entry waits.
bool TakeBackChange(ParamTable& table, const std::string& name);

// Entries whose change still waits to be written.
bool HasPendingChanges(const ParamTable& table);

// The entries a submit would still write: named, with a value, pending.
int CountPendingWrites(const ParamTable& table);

// The first entry, index 0 upward, with exactly this name; nullptr when
// there is none (an empty name finds nothing: it marks a free entry).
const ParamItem* FindParam(const ParamTable& table, std::string_view name);
ParamItem* FindParam(ParamTable& table, std::string_view name);

// Text of the tree's root node.
inline constexpr char kParamTreeRoot[] = N_("参数列表");

// The names shown under the root, in table order (used entries with non-zero
// flags, each name once).
std::vector<std::string> ParamTreeNames(const ParamTable& table);
