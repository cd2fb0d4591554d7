// Export then import of the parameter file: what export writes, import
// reads back equal, whatever the file held before (other sections, keys,
// comments, odd line ends).
//
// The table holds fuzzed names and values as the device gives them (lower-
// case hex) or as Set stores them (upper case). After an export onto the
// fuzzed file and an import from it, for every settable entry whose name can
// be a key and is not shared by another entry (keys match without regard to
// case):
//   - a non-empty value of at most 8192 digits (4096 bytes) comes back equal
//     and marked;
//   - an empty value leaves the entry alone, not marked;
//   - a longer value is named among the skipped ones and left alone.
// Names that cannot be keys make the export report them; entries that are
// not settable, or whose value the device did not send, are never touched
// by the import.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "editing/ini_file.h"
#include "editing/param_file.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/reference_text.h"
#include "fuzz/scratch_dir.h"

namespace {

std::string Folded(const std::string& text) {
    std::string folded = varnel_fuzz::TrimBlanks(text);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

bool CanBeKey(const std::string& name) {
    const std::string key = varnel_fuzz::TrimBlanks(name);
    return !key.empty() && key[0] != '[' && key[0] != ';' &&
           name.find_first_of("=\r\n") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    static const std::string path = varnel_fuzz::ScratchDir() + "/param.ini";

    ParamTable table;
    const int count = input.ConsumeIntegralInRange(0, kParamCount);
    std::vector<std::string> names;
    for (int i = 0; i < count && input.remaining_bytes() > 0; ++i) {
        std::string name = input.ConsumeRandomLengthString(12);
        // Names one key would stand for (equal without regard to case or
        // blanks) are left out of the model: export and import refuse them,
        // which the unit tests show.
        if (name.empty() || std::any_of(names.begin(), names.end(), [&](const std::string& other) {
                return ProfileKeyForm(other) == ProfileKeyForm(name);
            })) {
            continue;
        }
        ParamItem& item = table[names.size()];
        item.name = name;
        item.flags = input.ConsumeIntegralInRange(0, 3);
        // Up to a little over the 4096 bytes a parameter can hold.
        const size_t bytes = input.ConsumeBool() ? 16 : 4200;
        item.value =
            varnel_fuzz::HexOf(input.ConsumeRandomLengthString(bytes), input.ConsumeBool());
        // Whether the device sent this value in its last values reply.
        item.valueReceived = input.ConsumeIntegralInRange(0, 7) != 0;
        names.push_back(name);
    }
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << input.ConsumeRemainingBytesAsString();
    }

    std::string error;
    const bool exported = WriteParamFile(table, path, error);
    const bool allKeys = std::all_of(names.begin(), names.end(), CanBeKey);
    FUZZ_CHECK(exported == allKeys, "export: " + error);

    ParamTable imported = table;
    for (ParamItem& item : imported) item.pending = 0;
    const std::vector<std::string> skipped = ReadParamFile(imported, path);

    for (size_t i = 0; i < table.size(); ++i) {
        const ParamItem& was = table[i];
        const ParamItem& now = imported[i];
        FUZZ_CHECK(now.name == was.name && now.flags == was.flags, "import renamed an entry");
        if (was.name.empty()) continue;
        const bool isSkipped = std::find(skipped.begin(), skipped.end(), was.name) != skipped.end();
        if ((was.flags & kParamFlagSettable) == 0 || !was.valueReceived) {
            FUZZ_CHECK(now.value == was.value && now.pending == 0 && !isSkipped,
                       "import touched read-only or unsent " + varnel_fuzz::Shown(was.name));
            continue;
        }
        if (!CanBeKey(was.name)) continue;
        bool shared = false;
        for (const std::string& other : names) {
            shared = shared || (other != was.name && Folded(other) == Folded(was.name));
        }
        if (shared) continue;
        if (was.value.empty()) {
            FUZZ_CHECK(now.value.empty() && now.pending == 0 && !isSkipped,
                       "empty value of " + varnel_fuzz::Shown(was.name) + " came back as " +
                           varnel_fuzz::Shown(now.value.substr(0, 40)));
        } else if (was.value.size() <= kMaxParamHexDigits) {
            FUZZ_CHECK(now.value == was.value && now.pending == 1 && !isSkipped,
                       varnel_fuzz::Shown(was.name) + " exported " + was.value.substr(0, 40) +
                           " imported " + varnel_fuzz::Shown(now.value.substr(0, 40)));
        } else {
            FUZZ_CHECK(now.value == was.value && now.pending == 0 && isSkipped,
                       "over-long value of " + varnel_fuzz::Shown(was.name) + " not skipped");
        }
    }
    return 0;
}
