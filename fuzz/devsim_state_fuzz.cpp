// The simulated device's state file on arbitrary text, laid over a profile.
//
// Checked for every input:
//   - names, flags and maximum lengths of the profile never change, nor
//     does the number of parameters;
//   - every value stays within its maximum length, and is either the
//     profile's or one the text gave for that name;
//   - every problem names the text it was found in;
//   - the state written back out and laid over the profile again gives the
//     same values without problems.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "devsim/device_param.h"
#include "devsim/state_file.h"
#include "fuzz/fuzz_check.h"

namespace {

devsim::DeviceParams Profile() {
    return {
        {"baud", 3, 4, std::string("\x00\x01\xc2\x00", 4)},
        {"addr", 3, 1, "\x07"},
        {"devname", 3, 32, "Varnel-RTU-01"},
        {"relaymap", 3, 6, std::string("\x01\x00\x26\x02\x00\x03", 6)},
        {"note", 3, 16, ""},
        {"fwver", 1, 16, "V1.1.3"},
        {"factory", 0, 8, "\xa5\x5a\x01\x02"},
        {"zero", 3, 0, ""},
    };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const devsim::DeviceParams profile = Profile();
    devsim::DeviceParams params = profile;
    const std::vector<std::string> problems = devsim::ApplyStateText(text, "fuzz.state", params);

    FUZZ_CHECK(params.size() == profile.size(), "parameters added or removed");
    for (size_t i = 0; i < params.size(); ++i) {
        const devsim::DeviceParam& now = params[i];
        const devsim::DeviceParam& was = profile[i];
        FUZZ_CHECK(now.name == was.name && now.flags == was.flags && now.maxLength == was.maxLength,
                   "profile entry changed: " + varnel_fuzz::Shown(now.name));
        FUZZ_CHECK(now.value.size() <= static_cast<size_t>(now.maxLength),
                   varnel_fuzz::Shown(now.name) + " over its maximum length");
        if (now.value != was.value) {
            FUZZ_CHECK(text.find(now.name) != std::string::npos,
                       varnel_fuzz::Shown(now.name) + " changed without being named");
        }
    }
    for (const std::string& problem : problems) {
        FUZZ_CHECK(problem.starts_with("fuzz.state:"), varnel_fuzz::Shown(problem));
    }

    std::string state;
    for (const devsim::DeviceParam& param : params) {
        state += param.name + " " + devsim::ToHexText(param.value) + "\n";
    }
    devsim::DeviceParams again = profile;
    const std::vector<std::string> reapplied = devsim::ApplyStateText(state, "again.state", again);
    FUZZ_CHECK(reapplied.empty(), reapplied.front());
    for (size_t i = 0; i < params.size(); ++i) {
        FUZZ_CHECK(again[i].value == params[i].value, "state written back differs");
    }
    return 0;
}
