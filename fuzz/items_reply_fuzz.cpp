// The items reply as the device sends it: ";GET_PARAM.ITEMS_OK_" then
// "&name+flags+maxLength" entries, cut at "&" and entered one by one into a
// table that may already hold parameters from an earlier read.
//
// Checked after every input:
//   - the used entries are a prefix of the table, names unique, at most 50,
//     in the order their names first came (earlier ones first);
//   - a name already present keeps its value and pending mark, a new one
//     has neither;
//   - flags and maximum length are those of the last entry naming the
//     parameter, read as the C library's strtol reads decimal text;
//   - entering the same reply twice changes nothing more.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "params/decimal_text.h"
#include "params/param_table.h"
#include "protocol/protocol.h"

namespace {

// Decimal text the reference way: strtoll on a terminated copy, clamped.
int32_t ReferenceDecimal(const std::string& text) {
    std::string terminated(text.c_str());
    long long value = std::strtoll(terminated.c_str(), nullptr, 10);
    return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

struct Expected {
    int32_t flags = 0;
    int32_t maxLength = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);

    // An earlier read: a few parameters with values, some pending.
    ParamTable table;
    std::vector<std::string> order;
    const int earlier = input.ConsumeIntegralInRange(0, 60);
    for (int i = 0; i < earlier && input.remaining_bytes() > 0; ++i) {
        std::string name = input.ConsumeRandomLengthString(12);
        if (name.empty() || std::find(order.begin(), order.end(), name) != order.end()) continue;
        if (order.size() == static_cast<size_t>(kParamCount)) break;
        ParamItem& item = table[order.size()];
        item.name = name;
        item.value = input.ConsumeRandomLengthString(8);
        item.pending = input.ConsumeBool() ? 1 : 0;
        order.push_back(name);
    }
    const ParamTable before = table;
    const std::string reply = input.ConsumeRemainingBytesAsString();

    // As the sequencer reads the reply: text up to its first zero byte, cut
    // at "&", the first piece (the prefix) skipped.
    std::vector<std::string> pieces;
    SplitString(std::string(reply.c_str()), '&', pieces);
    std::map<std::string, Expected> expected;
    for (size_t i = 1; i < pieces.size(); ++i) {
        const std::string& entry = pieces[i];
        AddParamItem(table, entry);

        size_t first = entry.find('+');
        if (first == std::string::npos) continue;
        size_t second = entry.find('+', first + 1);
        if (second == std::string::npos) continue;
        std::string name = entry.substr(0, first);
        std::string flagsText = entry.substr(first + 1, second - first - 1);
        std::string lengthText = entry.substr(second + 1);
        if (name.empty() || flagsText.empty() || lengthText.empty()) continue;
        FUZZ_CHECK(AtoiDecimal(flagsText) == ReferenceDecimal(flagsText),
                   varnel_fuzz::Shown(flagsText));
        if (std::find(order.begin(), order.end(), name) == order.end()) {
            if (order.size() == static_cast<size_t>(kParamCount)) continue;  // table full
            order.push_back(name);
        }
        expected[name] = {ReferenceDecimal(flagsText), ReferenceDecimal(lengthText)};
    }

    for (size_t i = 0; i < table.size(); ++i) {
        const ParamItem& item = table[i];
        if (i >= order.size()) {
            FUZZ_CHECK(item.name.empty(),
                       "entry past the used prefix: " + varnel_fuzz::Shown(item.name));
            continue;
        }
        FUZZ_CHECK(item.name == order[i], "entry " + std::to_string(i) + " holds " +
                                              varnel_fuzz::Shown(item.name) + ", expected " +
                                              varnel_fuzz::Shown(order[i]));
        FUZZ_CHECK(item.value == before[i].value && item.pending == before[i].pending,
                   "value or pending mark of " + varnel_fuzz::Shown(item.name) + " changed");
        auto found = expected.find(item.name);
        if (found == expected.end()) {
            FUZZ_CHECK(item.flags == before[i].flags && item.maxLength == before[i].maxLength,
                       "flags of unlisted " + varnel_fuzz::Shown(item.name) + " changed");
        } else {
            FUZZ_CHECK(
                item.flags == found->second.flags && item.maxLength == found->second.maxLength,
                varnel_fuzz::Shown(item.name) + " flags " + std::to_string(item.flags) + " max " +
                    std::to_string(item.maxLength));
        }
    }

    const ParamTable once = table;
    for (size_t i = 1; i < pieces.size(); ++i) AddParamItem(table, pieces[i]);
    for (size_t i = 0; i < table.size(); ++i) {
        FUZZ_CHECK(table[i].name == once[i].name && table[i].flags == once[i].flags &&
                       table[i].maxLength == once[i].maxLength,
                   "the same reply entered twice changed entry " + std::to_string(i));
    }
    return 0;
}
