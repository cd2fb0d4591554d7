#include "params/param_table.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "params/decimal_text.h"
#include "protocol/hex_format.h"

namespace {

// Limits of one values segment. A segment beyond any of them is rejected
// whole (skipped), and pairs after the 50th are dropped: nothing of such a
// segment reaches the table, and the other segments are parsed as usual.
constexpr size_t kMaxValueNameBytes = 39;
constexpr size_t kMaxLengthTextBytes = 19;
constexpr int32_t kMaxValueBytes = 4096;
constexpr size_t kMaxValuePairs = kParamCount;

constexpr unsigned char kSegmentStart = 0x26;  // '&'
constexpr unsigned char kFieldEnd = 0x5F;      // '_'

ParamItem* FirstFree(ParamTable& table) {
    for (ParamItem& item : table) {
        if (item.name.empty()) return &item;
    }
    return nullptr;
}

std::string LowerHexOfBytes(const unsigned char* data, size_t dataLength, int32_t valueLength) {
    const auto wanted = static_cast<size_t>(valueLength);
    const size_t present = std::min(dataLength, wanted);
    std::string text = varnel::BytesToHex(
        std::string_view(reinterpret_cast<const char*>(data), present), varnel::HexCase::Lower);
    text.append(2 * (wanted - present), '0');  // missing bytes count as 00
    return text;
}

bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// Where the name and the length text of a segment end: the two "_" bytes.
struct SegmentFields {
    const unsigned char* nameEnd = nullptr;
    const unsigned char* lengthEnd = nullptr;
};

// A name of the table may itself hold "_": where the segment begins with a
// table name followed by "_<digits>_", the longest such name counts.
// `end` is the next "&" (names and length texts never hold one).
bool FieldsAfterTableName(const ParamTable& table, const unsigned char* segment,
                          const unsigned char* end, SegmentFields& fields) {
    size_t best = 0;
    bool found = false;
    const auto available = static_cast<size_t>(end - segment);
    for (const ParamItem& item : table) {
        const size_t size = item.name.size();
        if (size == 0 || (found && size <= best) || size + 3 > available) continue;
        if (std::memcmp(segment, item.name.data(), size) != 0 || segment[size] != kFieldEnd) {
            continue;
        }
        const unsigned char* digit = segment + size + 1;
        const unsigned char* digitsEnd = digit;
        while (digitsEnd != end && IsDigit(*digitsEnd)) ++digitsEnd;
        if (digitsEnd == digit || digitsEnd == end || *digitsEnd != kFieldEnd) continue;
        best = size;
        found = true;
        fields.nameEnd = segment + size;
        fields.lengthEnd = digitsEnd;
    }
    return found;
}

// Otherwise the name ends at the first "_" and the length text at the next.
bool FieldsAtFirstUnderscores(const unsigned char* segment, const unsigned char* end,
                              SegmentFields& fields) {
    const unsigned char* firstEnd = std::find(segment, end, kFieldEnd);
    if (firstEnd == end) return false;
    const unsigned char* secondEnd = std::find(firstEnd + 1, end, kFieldEnd);
    if (secondEnd == end) return false;
    fields.nameEnd = firstEnd;
    fields.lengthEnd = secondEnd;
    return true;
}

// Parses the segment that starts at `segment` (just after its "&") and
// returns where the next "&" stands (or `end`). Each segment carries the
// length of its value: when exactly that many bytes follow up to a "&" or
// the end of the payload, they are the value whole, "&" bytes included.
// Otherwise the segment ends at the next "&" as it always has (a device
// that sends fewer bytes than it announces keeps that result). `parsed` is
// false for a malformed segment or one beyond the limits.
const unsigned char* ParseSegment(const ParamTable& table, const unsigned char* segment,
                                  const unsigned char* end, bool& parsed,
                                  std::pair<std::string, std::string>& pair) {
    parsed = false;
    const unsigned char* nextMarker = std::find(segment, end, kSegmentStart);
    SegmentFields fields;
    if (!FieldsAfterTableName(table, segment, nextMarker, fields) &&
        !FieldsAtFirstUnderscores(segment, nextMarker, fields)) {
        return nextMarker;
    }

    size_t nameSize = static_cast<size_t>(fields.nameEnd - segment);
    size_t lengthTextSize = static_cast<size_t>(fields.lengthEnd - (fields.nameEnd + 1));
    if (nameSize > kMaxValueNameBytes || lengthTextSize > kMaxLengthTextBytes) return nextMarker;

    std::string_view lengthText(reinterpret_cast<const char*>(fields.nameEnd + 1), lengthTextSize);
    int32_t valueLength = AtoiDecimal(lengthText);
    if (valueLength > kMaxValueBytes) return nextMarker;

    const unsigned char* data = fields.lengthEnd + 1;
    const unsigned char* dataEnd = nextMarker;
    if (valueLength > 0 && static_cast<size_t>(end - data) >= static_cast<size_t>(valueLength)) {
        const unsigned char* wholeEnd = data + valueLength;
        if (wholeEnd == end || *wholeEnd == kSegmentStart) dataEnd = wholeEnd;
    }
    pair.first.assign(reinterpret_cast<const char*>(segment), nameSize);
    pair.second = valueLength > 0
                      ? LowerHexOfBytes(data, static_cast<size_t>(dataEnd - data), valueLength)
                      : std::string();
    parsed = true;
    return dataEnd;
}

}  // namespace

std::string ParamItemEntryName(const std::string& entry) {
    size_t firstPlus = entry.find('+');
    if (firstPlus == std::string::npos) return std::string();
    size_t secondPlus = entry.find('+', firstPlus + 1);
    if (secondPlus == std::string::npos) return std::string();
    if (firstPlus == 0 || secondPlus == firstPlus + 1 || secondPlus + 1 == entry.size()) {
        return std::string();
    }
    return entry.substr(0, firstPlus);
}

void AddParamItem(ParamTable& table, const std::string& entry) {
    size_t firstPlus = entry.find('+');
    if (firstPlus == std::string::npos) return;
    size_t secondPlus = entry.find('+', firstPlus + 1);
    if (secondPlus == std::string::npos) return;

    std::string_view text(entry);
    std::string_view name = text.substr(0, firstPlus);
    std::string_view flagsText = text.substr(firstPlus + 1, secondPlus - firstPlus - 1);
    std::string_view lengthText = text.substr(secondPlus + 1);  // may hold further '+'
    if (name.empty() || flagsText.empty() || lengthText.empty()) return;

    int32_t flags = AtoiDecimal(flagsText);
    int32_t maxLength = AtoiDecimal(lengthText);

    ParamItem* item = FindParam(table, name);
    if (item == nullptr) {
        item = FirstFree(table);
        if (item == nullptr) return;  // table full: the new name is dropped
        item->name.assign(name);
    }
    item->flags = flags;
    item->maxLength = maxLength;
}

void ParseParamValues(ParamTable& table, const unsigned char* payload, int32_t length) {
    // An empty payload carries no value: every entry's mark is cleared.
    if (payload == nullptr || length <= 0) length = 0;
    const unsigned char* end = payload + length;

    std::vector<std::pair<std::string, std::string>> pairs;
    const unsigned char* marker = std::find(payload, end, kSegmentStart);
    while (marker != end) {
        if (pairs.size() >= kMaxValuePairs) break;
        bool parsed = false;
        std::pair<std::string, std::string> pair;
        marker = ParseSegment(table, marker + 1, end, parsed, pair);
        if (parsed) pairs.push_back(std::move(pair));
    }

    for (ParamItem& item : table) {
        if (item.name.empty()) continue;
        item.valueReceived = false;
        for (const auto& [name, value] : pairs) {
            if (name == item.name) {
                item.value = value;
                item.readValue = value;
                item.pending = 0;
                item.refusal.clear();
                item.valueReceived = true;
            }
        }
    }
}

std::vector<std::string> ParamTreeNames(const ParamTable& table) {
    std::vector<std::string> names;
    for (const ParamItem& item : table) {
        if (item.name.empty() || item.flags == 0) continue;
        if (std::find(names.begin(), names.end(), item.name) == names.end()) {
            names.push_back(item.name);
        }
    }
    return names;
}

bool TakeBackChange(ParamTable& table, const std::string& name) {
    for (ParamItem& item : table) {
        if (item.name.empty() || item.name != name) continue;
        if (item.pending != 1) return false;
        item.value = item.readValue;
        item.pending = 0;
        item.refusal.clear();
        return true;
    }
    return false;
}

const ParamItem* FindParam(const ParamTable& table, std::string_view name) {
    for (const ParamItem& item : table) {
        if (!item.name.empty() && item.name == name) return &item;
    }
    return nullptr;
}

ParamItem* FindParam(ParamTable& table, std::string_view name) {
    return const_cast<ParamItem*>(FindParam(static_cast<const ParamTable&>(table), name));
}

int CountPendingWrites(const ParamTable& table) {
    int count = 0;
    for (const ParamItem& item : table) {
        if (!item.name.empty() && !item.value.empty() && item.pending == 1) ++count;
    }
    return count;
}

bool HasPendingChanges(const ParamTable& table) {
    for (const ParamItem& item : table) {
        if (!item.name.empty() && item.pending == 1) return true;
    }
    return false;
}
