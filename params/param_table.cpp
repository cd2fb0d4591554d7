#include "params/param_table.h"

#include <algorithm>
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

ParamItem* FindByName(ParamTable& table, std::string_view name) {
    for (ParamItem& item : table) {
        if (!item.name.empty() && item.name == name) return &item;
    }
    return nullptr;
}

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

// One segment: name "_" length "_" data. Returns false when the segment is
// malformed or beyond the limits.
bool ParseSegment(const unsigned char* segment, size_t size,
                  std::pair<std::string, std::string>& pair) {
    const unsigned char* end = segment + size;
    const unsigned char* firstEnd = std::find(segment, end, kFieldEnd);
    if (firstEnd == end) return false;
    const unsigned char* secondEnd = std::find(firstEnd + 1, end, kFieldEnd);
    if (secondEnd == end) return false;

    size_t nameSize = static_cast<size_t>(firstEnd - segment);
    size_t lengthTextSize = static_cast<size_t>(secondEnd - (firstEnd + 1));
    if (nameSize > kMaxValueNameBytes || lengthTextSize > kMaxLengthTextBytes) return false;

    std::string_view lengthText(reinterpret_cast<const char*>(firstEnd + 1), lengthTextSize);
    int32_t valueLength = AtoiDecimal(lengthText);
    if (valueLength > kMaxValueBytes) return false;

    const unsigned char* data = secondEnd + 1;
    pair.first.assign(reinterpret_cast<const char*>(segment), nameSize);
    pair.second = valueLength > 0
                      ? LowerHexOfBytes(data, static_cast<size_t>(end - data), valueLength)
                      : std::string();
    return true;
}

}  // namespace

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

    ParamItem* item = FindByName(table, name);
    if (item == nullptr) {
        item = FirstFree(table);
        if (item == nullptr) return;  // table full: the new name is dropped
        item->name.assign(name);
    }
    item->flags = flags;
    item->maxLength = maxLength;
}

void ParseParamValues(ParamTable& table, const unsigned char* payload, int32_t length) {
    if (payload == nullptr || length <= 0) return;
    const unsigned char* end = payload + length;

    std::vector<std::pair<std::string, std::string>> pairs;
    const unsigned char* marker = std::find(payload, end, kSegmentStart);
    while (marker != end) {
        const unsigned char* segment = marker + 1;
        marker = std::find(segment, end, kSegmentStart);
        if (pairs.size() >= kMaxValuePairs) break;
        std::pair<std::string, std::string> pair;
        if (ParseSegment(segment, static_cast<size_t>(marker - segment), pair)) {
            pairs.push_back(std::move(pair));
        }
    }

    for (ParamItem& item : table) {
        if (item.name.empty()) continue;
        for (const auto& [name, value] : pairs) {
            if (name == item.name) {
                item.value = value;
                item.pending = 0;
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
