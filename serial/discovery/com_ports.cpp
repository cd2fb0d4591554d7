#include "serial/discovery/com_ports.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "os/user_directories.h"

namespace fs = std::filesystem;

namespace {

// One fixed range of device names: COM<firstNumber + k> is <prefix><k>.
struct FixedRange {
    std::string_view prefix;
    int firstNumber;
    int count;
    int firstIndex = 0;  // the device number of firstNumber: ttyUSB8 is COM49
};

constexpr FixedRange kFixedRanges[] = {
    {"/dev/ttyS", 1, 32},
    {"/dev/ttyUSB", 33, 8},
    {"/dev/ttyACM", 41, 8},
};

// The command line's and the station's ranges above the window's, for
// devices the fixed ranges leave out; 177..199 stay for links alone.
constexpr FixedRange kTtyRanges[] = {
    {"/dev/ttyUSB", 49, 48, 8},
    {"/dev/ttyACM", 97, 48, 8},
    {"/dev/ttyAMA", 145, 16, 0},
    {"/dev/rfcomm", 161, 16, 0},
};

// A decimal number without sign or leading zeros, at most `limit`; -1 when
// the text is anything else.
int ParseIndex(std::string_view digits, int limit) {
    if (digits.empty() || digits.size() > 3) return -1;
    if (digits.size() > 1 && digits[0] == '0') return -1;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value <= limit ? value : -1;
}

template <size_t N>
std::string RangeDevicePath(const FixedRange (&ranges)[N], int number) {
    for (const FixedRange& range : ranges) {
        if (number >= range.firstNumber && number < range.firstNumber + range.count) {
            return std::string(range.prefix) +
                   std::to_string(number - range.firstNumber + range.firstIndex);
        }
    }
    return {};
}

template <size_t N>
int RangeComNumber(const FixedRange (&ranges)[N], const std::string& path) {
    for (const FixedRange& range : ranges) {
        if (path.size() <= range.prefix.size() || !path.starts_with(range.prefix)) continue;
        int index = ParseIndex(std::string_view(path).substr(range.prefix.size()),
                               range.firstIndex + range.count - 1);
        if (index >= range.firstIndex) return range.firstNumber + index - range.firstIndex;
    }
    return 0;
}

std::string FixedDevicePath(int number) {
    return RangeDevicePath(kFixedRanges, number);
}

int FixedComNumber(const std::string& path) {
    return RangeComNumber(kFixedRanges, path);
}

fs::path LinkPath(const fs::path& directory, int number) {
    return directory / ComLinkName(number);
}

bool IsSymlink(const fs::path& path) {
    std::error_code error;
    return fs::is_symlink(fs::symlink_status(path, error));
}

// Where a path finally leads, links followed as far as they go, also when
// the last one leads nowhere: the name a device had is still read.
fs::path FollowLinks(const fs::path& path) {
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    if (!error) return canonical;
    fs::path at = path.lexically_normal();
    for (int hop = 0; hop < 40 && IsSymlink(at); ++hop) {
        fs::path target = fs::read_symlink(at, error);
        if (error) break;
        at = (target.is_relative() ? at.parent_path() / target : target).lexically_normal();
    }
    return at;
}

// The numbered links of the directory, rising. Entries that are not
// symbolic links or whose names carry no number are not port links.
std::vector<int> LinkNumbers(const fs::path& directory) {
    std::vector<int> numbers;
    std::error_code error;
    for (fs::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        int number = ComNumberOfLinkName(it->path().filename().string());
        if (number > 0 && IsSymlink(it->path())) numbers.push_back(number);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// Does the link lead to the device? Either its target names the same path
// (the device may already be gone), or both lead to the same file now.
bool LinkLeadsTo(const fs::path& link, const fs::path& normalPath) {
    std::error_code error;
    fs::path target = fs::read_symlink(link, error);
    if (error) return false;
    if (target.is_relative()) target = link.parent_path() / target;
    if (target.lexically_normal() == normalPath) return true;
    return fs::equivalent(link, normalPath, error) && !error;
}

}  // namespace

std::string PortLinkDirectory() {
    // Without any home the ports hang below the root, as a service's would.
    std::string configHome = ConfigHome();
    fs::path base = configHome.empty() ? fs::path("/.config") : fs::path(configHome);
    return (base / "varnel" / "ports").lexically_normal().string();
}

std::string ComDevicePath(int number) {
    if (number < 1 || number > kMaxComNumber) return {};
    fs::path link = LinkPath(PortLinkDirectory(), number);
    if (IsSymlink(link)) return link.string();
    std::string fixed = FixedDevicePath(number);
    if (!fixed.empty()) return fixed;
    // Above the window's ranges a number names a device only while it is
    // there, so that a number of no device still says so.
    std::string tty = TtyDevicePath(number);
    return LeadsToCharacterDevice(tty) ? tty : std::string();
}

std::string TtyDevicePath(int number) {
    return RangeDevicePath(kTtyRanges, number);
}

int TtyComNumber(const std::string& path) {
    if (path.empty()) return 0;
    int number = RangeComNumber(kTtyRanges, fs::path(path).lexically_normal().string());
    if (number == 0) number = RangeComNumber(kTtyRanges, FollowLinks(path).string());
    return number;
}

std::vector<int> ComNumbersForAnyTty(const std::string& path) {
    std::vector<int> numbers = ComNumbersForDevice(path);
    const int tty = TtyComNumber(path);
    if (tty > 0 && !IsSymlink(LinkPath(PortLinkDirectory(), tty)) &&
        std::find(numbers.begin(), numbers.end(), tty) == numbers.end()) {
        numbers.push_back(tty);
    }
    return numbers;
}

std::vector<int> PresentTtyComNumbers() {
    std::vector<int> numbers;
    const fs::path directory = PortLinkDirectory();
    for (const FixedRange& range : kTtyRanges) {
        for (int number = range.firstNumber; number < range.firstNumber + range.count; ++number) {
            if (!IsSymlink(LinkPath(directory, number)) &&
                LeadsToCharacterDevice(TtyDevicePath(number))) {
                numbers.push_back(number);
            }
        }
    }
    return numbers;
}

std::vector<int> ComNumbersForDevice(const std::string& path) {
    if (path.empty()) return {};
    if (path.find('/') == std::string::npos) {
        int number = ComNumberOfLinkName(path);
        return number > 0 ? std::vector<int>{number} : std::vector<int>{};
    }
    const fs::path directory = PortLinkDirectory();
    const fs::path normalPath = fs::path(path).lexically_normal();
    if (normalPath.parent_path() == directory) {
        int number = ComNumberOfLinkName(normalPath.filename().string());
        return number > 0 ? std::vector<int>{number} : std::vector<int>{};
    }

    std::vector<int> numbers;
    for (int number : LinkNumbers(directory)) {
        if (LinkLeadsTo(LinkPath(directory, number), normalPath)) numbers.push_back(number);
    }
    // The fixed name, also when the path only leads to it (/dev/serial/...).
    int fixed = FixedComNumber(normalPath.string());
    if (fixed == 0) {
        std::error_code error;
        fs::path canonical = fs::canonical(normalPath, error);
        if (!error) fixed = FixedComNumber(canonical.string());
    }
    // A link of the same name has taken the fixed number over.
    if (fixed > 0 && !IsSymlink(LinkPath(directory, fixed)) &&
        std::find(numbers.begin(), numbers.end(), fixed) == numbers.end()) {
        numbers.push_back(fixed);
    }
    return numbers;
}

int ComNumberForDevice(const std::string& path) {
    std::vector<int> numbers = ComNumbersForDevice(path);
    return numbers.empty() ? 0 : numbers.front();
}

std::vector<int> MappedComNumbers() {
    std::vector<int> numbers;
    for (int number = 1; number <= kHighestMappedComNumber; ++number) numbers.push_back(number);
    for (int number : LinkNumbers(PortLinkDirectory())) {
        if (number > kHighestMappedComNumber) numbers.push_back(number);
    }
    return numbers;
}

std::vector<int> ComLinkNumbers() {
    return LinkNumbers(PortLinkDirectory());
}

bool LeadsToCharacterDevice(const std::string& path) {
    struct stat node {};
    return ::stat(path.c_str(), &node) == 0 && S_ISCHR(node.st_mode);
}

std::vector<std::pair<int, std::string>> ResolveComLinks() {
    const fs::path directory = PortLinkDirectory();
    std::vector<std::pair<int, std::string>> links;
    for (int number : LinkNumbers(directory)) {
        std::error_code error;
        fs::path device = fs::canonical(LinkPath(directory, number), error);
        if (!error) links.emplace_back(number, device.string());
    }
    return links;
}
