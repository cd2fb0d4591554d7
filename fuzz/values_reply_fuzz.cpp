// The values payload as the device sends it after ";GET_PARAM.VALUE_OK_":
// "&name_length_" and that many raw bytes per parameter, entered into a
// table that already holds the names from the items reply.
//
// Two kinds of input:
//   - arbitrary payloads: the table must come out as a plain reading of the
//     rules computes it (a value taken whole when its announced length ends
//     at a "&" or the end, else cut at the next "&"; the longest table name
//     before "_<digits>_", else name and length up to the first two "_";
//     missing bytes as 00, segments beyond the limits of 39 name bytes, 19
//     length bytes or 4096 value bytes skipped, at most 50 pairs, the later
//     pair winning); names, flags and lengths never change;
//   - well-formed payloads (names without "_" or "&", values without "&"):
//     every value comes back exactly, as lower-case hex.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/reference_text.h"
#include "params/param_table.h"

namespace {

int32_t ReferenceDecimal(const std::string& text) {
    std::string terminated(text.c_str());
    long long value = std::strtoll(terminated.c_str(), nullptr, 10);
    return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// The rules read plainly, on std::string. A segment's name is the longest
// table name followed by "_<digits>_", or else the text up to its first "_";
// when exactly the announced number of bytes follows, up to a "&" or the
// end, those bytes are the value whole ("&" included) and the next segment
// starts after them.
std::vector<std::pair<std::string, std::string>> ReferencePairs(
    const std::string& payload, const std::vector<std::string>& tableNames) {
    std::vector<std::pair<std::string, std::string>> pairs;
    size_t marker = payload.find('&');
    while (marker != std::string::npos) {
        if (pairs.size() >= static_cast<size_t>(kParamCount)) break;
        const size_t start = marker + 1;
        size_t next = payload.find('&', start);
        if (next == std::string::npos) next = payload.size();
        marker = next == payload.size() ? std::string::npos : next;
        const std::string segment = payload.substr(start, next - start);

        size_t nameEnd = std::string::npos;
        size_t lengthEnd = std::string::npos;
        size_t best = 0;
        for (const std::string& name : tableNames) {
            if (name.empty() || name.size() <= best || segment.size() < name.size() + 3) continue;
            if (segment.compare(0, name.size(), name) != 0 || segment[name.size()] != '_') continue;
            size_t digitsEnd = name.size() + 1;
            while (digitsEnd < segment.size() && segment[digitsEnd] >= '0' &&
                   segment[digitsEnd] <= '9') {
                ++digitsEnd;
            }
            if (digitsEnd == name.size() + 1 || digitsEnd == segment.size() ||
                segment[digitsEnd] != '_') {
                continue;
            }
            best = name.size();
            nameEnd = name.size();
            lengthEnd = digitsEnd;
        }
        if (nameEnd == std::string::npos) {
            nameEnd = segment.find('_');
            if (nameEnd == std::string::npos) continue;
            lengthEnd = segment.find('_', nameEnd + 1);
            if (lengthEnd == std::string::npos) continue;
        }
        std::string name = segment.substr(0, nameEnd);
        std::string lengthText = segment.substr(nameEnd + 1, lengthEnd - nameEnd - 1);
        if (name.size() > 39 || lengthText.size() > 19) continue;
        int32_t length = ReferenceDecimal(lengthText);
        if (length > 4096) continue;

        const size_t dataStart = start + lengthEnd + 1;
        size_t dataEnd = next;
        if (length > 0 && payload.size() - dataStart >= static_cast<size_t>(length)) {
            const size_t whole = dataStart + static_cast<size_t>(length);
            if (whole == payload.size() || payload[whole] == '&') dataEnd = whole;
        }
        marker = dataEnd == payload.size() ? std::string::npos : dataEnd;
        std::string value;
        if (length > 0) {
            std::string data = payload.substr(dataStart, dataEnd - dataStart);
            data.resize(static_cast<size_t>(length), '\0');
            value = varnel_fuzz::HexOf(data);
        }
        pairs.emplace_back(name, value);
    }
    return pairs;
}

ParamTable TableOfNames(FuzzedDataProvider& input, std::vector<std::string>& names) {
    ParamTable table;
    for (size_t i = 0; i < names.size() && i < table.size(); ++i) {
        table[i].name = names[i];
        table[i].flags = 3;
        table[i].maxLength = 8;
        table[i].value = input.ConsumeBool() ? "ab" : "";
        table[i].pending = input.ConsumeBool() ? 1 : 0;
    }
    return table;
}

void CheckNamesKept(const ParamTable& before, const ParamTable& after) {
    for (size_t i = 0; i < before.size(); ++i) {
        FUZZ_CHECK(before[i].name == after[i].name && before[i].flags == after[i].flags &&
                       before[i].maxLength == after[i].maxLength,
                   "entry " + std::to_string(i) + " was renamed or re-flagged");
    }
}

void ArbitraryPayload(FuzzedDataProvider& input) {
    std::vector<std::string> names;
    const int count = input.ConsumeIntegralInRange(0, kParamCount);
    for (int i = 0; i < count; ++i) {
        std::string name = input.ConsumeRandomLengthString(8);
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(name);
        }
    }
    ParamTable table = TableOfNames(input, names);
    const ParamTable before = table;
    const std::string payload = input.ConsumeRemainingBytesAsString();

    ParseParamValues(table, reinterpret_cast<const unsigned char*>(payload.data()),
                     static_cast<int32_t>(payload.size()));
    CheckNamesKept(before, table);

    ParamTable expected = before;
    for (ParamItem& item : expected) {
        if (item.name.empty()) continue;
        for (const auto& [name, value] : ReferencePairs(payload, names)) {
            if (name == item.name) {
                item.value = value;
                item.pending = 0;
            }
        }
    }
    for (size_t i = 0; i < table.size(); ++i) {
        FUZZ_CHECK(table[i].value == expected[i].value && table[i].pending == expected[i].pending,
                   varnel_fuzz::Shown(table[i].name) + ": value " + table[i].value + ", expected " +
                       expected[i].value);
    }
}

void WellFormedPayload(FuzzedDataProvider& input) {
    std::vector<std::string> names;
    std::vector<std::string> values;
    std::string payload = input.ConsumeRandomLengthString(8);  // bytes before the first "&"
    payload.erase(std::remove(payload.begin(), payload.end(), '&'), payload.end());
    while (input.remaining_bytes() > 0 && names.size() < static_cast<size_t>(kParamCount)) {
        std::string name = input.ConsumeRandomLengthString(39);
        std::erase_if(name, [](char c) { return c == '_' || c == '&'; });
        if (name.empty() || std::find(names.begin(), names.end(), name) != names.end()) continue;
        std::string value = input.ConsumeRandomLengthString(4096);
        std::erase(value, '&');
        payload += "&" + name + "_" + std::to_string(value.size()) + "_" + value;
        names.push_back(name);
        values.push_back(value);
    }
    ParamTable table = TableOfNames(input, names);
    const ParamTable before = table;
    ParseParamValues(table, reinterpret_cast<const unsigned char*>(payload.data()),
                     static_cast<int32_t>(payload.size()));
    CheckNamesKept(before, table);
    for (size_t i = 0; i < names.size(); ++i) {
        FUZZ_CHECK(table[i].value == varnel_fuzz::HexOf(values[i]) && table[i].pending == 0,
                   varnel_fuzz::Shown(names[i]) + " came back as " + table[i].value);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    if (input.ConsumeBool()) {
        WellFormedPayload(input);
    } else {
        ArbitraryPayload(input);
    }
    return 0;
}
