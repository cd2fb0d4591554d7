// The simulated device's profile reader on arbitrary text.
//
// Checked for every input:
//   - every parameter taken has a usable name (NameProblem), a name not
//     seen before, a maximum length of 0..4096 and a value within it; a
//     text without parameters has at least one error;
//   - the parameters written out again as profile lines read back equal,
//     without errors; written as a state file they lay back over the
//     profile unchanged, without problems;
//   - when the profile draws no warning, the host reads what the device
//     replies as the device holds it: names, flags and maximum lengths from
//     the items reply, every value (that has no "&" byte) from the values
//     reply.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "devsim/profile.h"
#include "devsim/reply_builder.h"
#include "devsim/state_file.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/reference_text.h"
#include "params/param_table.h"
#include "protocol/commands.h"
#include "protocol/protocol.h"

namespace {

bool SameParams(const devsim::DeviceParams& a, const devsim::DeviceParams& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].flags != b[i].flags ||
            a[i].maxLength != b[i].maxLength || a[i].value != b[i].value) {
            return false;
        }
    }
    return true;
}

void CheckHostReadsBack(const devsim::DeviceParams& params) {
    ParamTable table;
    std::vector<std::string> entries;
    SplitString(devsim::ItemsReplyText(params), '&', entries);
    for (size_t i = 1; i < entries.size(); ++i) AddParamItem(table, entries[i]);
    const std::string values = devsim::ValuesReplyText(params);
    const size_t prefix = std::string(varnel::kValuesReply).size();
    ParseParamValues(table, reinterpret_cast<const unsigned char*>(values.data()) + prefix,
                     static_cast<int32_t>(values.size() - prefix));
    for (size_t i = 0; i < params.size(); ++i) {
        const devsim::DeviceParam& param = params[i];
        const ParamItem& item = table[i];
        FUZZ_CHECK(item.name == param.name && item.flags == param.flags &&
                       item.maxLength == param.maxLength,
                   "host entry " + varnel_fuzz::Shown(item.name) + " for " +
                       varnel_fuzz::Shown(param.name));
        if (param.value.find('&') != std::string::npos) continue;
        FUZZ_CHECK(item.value == varnel_fuzz::HexOf(param.value),
                   varnel_fuzz::Shown(param.name) + ": host read " + item.value);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const devsim::ProfileLoad load = devsim::ParseProfile(text, "fuzz.profile");
    FUZZ_CHECK(!load.params.empty() || !load.errors.empty(), "no parameters and no error");

    std::set<std::string> names;
    for (const devsim::DeviceParam& param : load.params) {
        FUZZ_CHECK(devsim::NameProblem(param.name).empty(), varnel_fuzz::Shown(param.name));
        FUZZ_CHECK(names.insert(param.name).second, "twice: " + varnel_fuzz::Shown(param.name));
        FUZZ_CHECK(param.flags >= 0, std::to_string(param.flags));
        FUZZ_CHECK(param.maxLength >= 0 && param.maxLength <= devsim::kMaxValueLength,
                   std::to_string(param.maxLength));
        FUZZ_CHECK(param.value.size() <= static_cast<size_t>(param.maxLength),
                   varnel_fuzz::Shown(param.name));
    }
    if (load.params.empty()) return 0;

    std::string again;
    std::string state = "# state\n";
    for (const devsim::DeviceParam& param : load.params) {
        again += param.name + " " + std::to_string(param.flags) + " " +
                 std::to_string(param.maxLength) + " " + devsim::ToHexText(param.value) + "\n";
        state += param.name + " " + devsim::ToHexText(param.value) + "\n";
    }
    const devsim::ProfileLoad reread = devsim::ParseProfile(again, "again.profile");
    FUZZ_CHECK(reread.errors.empty(), reread.errors.front());
    FUZZ_CHECK(SameParams(reread.params, load.params), "profile written and read differs");

    devsim::DeviceParams cleared = load.params;
    for (devsim::DeviceParam& param : cleared) param.value.clear();
    const std::vector<std::string> problems = devsim::ApplyStateText(state, "fuzz.state", cleared);
    FUZZ_CHECK(problems.empty(), problems.front());
    FUZZ_CHECK(SameParams(cleared, load.params), "state written and laid over differs");

    if (load.warnings.empty()) CheckHostReadsBack(load.params);
    return 0;
}
