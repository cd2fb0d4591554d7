// COM names and their device paths, with a port directory of fuzzed links
// (names right and wrong, targets fixed devices, other files, relative or
// dangling paths) in a private configuration directory.
//
// Checked for every input:
//   - a link name maps to a number 1..199 only when it is exactly "com<n>";
//   - every number that maps to a path maps back: n is among the numbers of
//     ComDevicePath(n), and a link of that name wins over the fixed range;
//   - the numbers of any path are unique, 1..199, and each maps to a path
//     (a link name keeps its number when the link is gone);
//   - the numbers the mapping knows rise, hold 1..48 and every port link.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/scratch_dir.h"
#include "serial/discovery/com_ports.h"

namespace fs = std::filesystem;

namespace {

const char* const kTargets[] = {
    "/dev/ttyS0",    "/dev/ttyS31", "/dev/ttyS32",    "/dev/ttyUSB0", "/dev/ttyUSB7",
    "/dev/ttyACM3",  "/dev/null",   "/dev/tty",       "/nonexistent", "com5",
    "../ports/com5", "/dev//ttyS4", "/dev/./ttyUSB2",
};

const char* const kNames[] = {"com1", "com5",  "com33", "com48", "com49", "com199", "com200",
                              "com0", "com05", "COM5",  "com",   "com5x", "ttyS0"};

std::string PortDir() {
    return varnel_fuzz::ScratchDir() + "/config/varnel/ports";
}

std::string CleanName(std::string name) {
    std::erase(name, '/');
    std::erase(name, '\0');
    if (name.empty() || name == "." || name == "..") return "x";
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("XDG_CONFIG_HOME", (varnel_fuzz::ScratchDir() + "/config").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const fs::path dir = PortDir();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    fs::create_directories(dir, ignored);
    FUZZ_CHECK(PortLinkDirectory() == dir.string(), PortLinkDirectory());

    std::set<int> linkNumbers;
    for (int i = input.ConsumeIntegralInRange(0, 5); i > 0; --i) {
        std::string name = input.ConsumeBool() ? input.PickValueInArray(kNames)
                                               : CleanName(input.ConsumeRandomLengthString(12));
        std::string target = input.ConsumeBool() ? input.PickValueInArray(kTargets)
                                                 : input.ConsumeRandomLengthString(24);
        std::erase(target, '\0');
        if (target.empty()) target = "/dev/null";
        if (input.ConsumeIntegralInRange(0, 7) == 0) {
            fs::create_directory(dir / name, ignored);  // not a link
            continue;
        }
        std::error_code error;
        fs::create_symlink(target, dir / name, error);
        if (!error && ComNumberOfLinkName(name) > 0) linkNumbers.insert(ComNumberOfLinkName(name));
    }

    const std::string word = input.ConsumeRandomLengthString(12);
    const int wordNumber = ComNumberOfLinkName(word);
    FUZZ_CHECK(wordNumber >= 0 && wordNumber <= kMaxComNumber, std::to_string(wordNumber));
    if (wordNumber > 0) FUZZ_CHECK("com" + std::to_string(wordNumber) == word, word);

    const int sampled[] = {input.ConsumeIntegralInRange(1, kHighestMappedComNumber),
                           input.ConsumeIntegralInRange(1, kHighestMappedComNumber),
                           input.ConsumeIntegralInRange(1, kHighestMappedComNumber)};
    for (int n = 1; n <= kMaxComNumber; ++n) {
        const std::string path = ComDevicePath(n);
        const bool linked = linkNumbers.count(n) != 0;
        if (linked) {
            FUZZ_CHECK(path == (dir / ("com" + std::to_string(n))).string(),
                       "COM" + std::to_string(n) + " ignores its link: " + path);
        } else if (n > kHighestMappedComNumber) {
            FUZZ_CHECK(path.empty(), "COM" + std::to_string(n) + " maps to " + path);
            continue;
        }
        FUZZ_CHECK(!path.empty(), "COM" + std::to_string(n) + " maps to nothing");
        // Mapping back scans the directory: every link, and a few fixed numbers.
        if (!linked && n != sampled[0] && n != sampled[1] && n != sampled[2]) continue;
        const std::vector<int> back = ComNumbersForDevice(path);
        FUZZ_CHECK(std::find(back.begin(), back.end(), n) != back.end(),
                   "COM" + std::to_string(n) + " -> " + path + " does not map back");
    }

    const std::string path = input.ConsumeBool() ? input.PickValueInArray(kTargets)
                                                 : input.ConsumeRandomLengthString(32);
    const std::vector<int> numbers = ComNumbersForDevice(path);
    std::set<int> unique(numbers.begin(), numbers.end());
    FUZZ_CHECK(unique.size() == numbers.size(), "a number twice for " + varnel_fuzz::Shown(path));
    // A link name ("com7", or a path in the port directory) keeps its number
    // after the link is gone, so that a removal can still be told; any other
    // path maps only to numbers that lead somewhere now.
    const bool namesLink = path.find('/') == std::string::npos ||
                           fs::path(path).lexically_normal().parent_path() == dir;
    for (int n : numbers) {
        FUZZ_CHECK(n >= 1 && n <= kMaxComNumber, std::to_string(n));
        FUZZ_CHECK(namesLink || !ComDevicePath(n).empty(),
                   "COM" + std::to_string(n) + " of " + path);
    }
    FUZZ_CHECK(ComNumberForDevice(path) == (numbers.empty() ? 0 : numbers.front()), path);

    const std::vector<int> mapped = MappedComNumbers();
    FUZZ_CHECK(std::is_sorted(mapped.begin(), mapped.end()) &&
                   std::adjacent_find(mapped.begin(), mapped.end()) == mapped.end(),
               "mapped numbers not rising");
    for (int n = 1; n <= kHighestMappedComNumber; ++n) {
        FUZZ_CHECK(std::binary_search(mapped.begin(), mapped.end(), n), std::to_string(n));
    }
    for (int n : linkNumbers) {
        FUZZ_CHECK(std::binary_search(mapped.begin(), mapped.end(), n), std::to_string(n));
    }
    return 0;
}
