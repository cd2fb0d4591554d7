#include "editing/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

constexpr char kLineEnd[] = "\r\n";
constexpr size_t kReadChunk = 64 * 1024;
constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask

struct Line {
    std::string text;  // without its line end
    std::string end;   // "\r\n", "\n" or "" for an unterminated last line
};

using Lines = std::vector<Line>;

// Closes a file descriptor when it goes out of scope.
class CFileDescriptor {
  public:
    explicit CFileDescriptor(int fd) : fd(fd) {}
    ~CFileDescriptor() { Close(); }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;
    int Get() const { return fd; }
    int Close() {
        int result = 0;
        if (fd >= 0) result = close(fd);
        fd = -1;
        return result;
    }

  private:
    int fd;
};

std::string_view Trim(std::string_view text) {
    const char* blanks = " \t\r\n\v\f";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return std::string_view();
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The section name of a header line, if the line is one.
std::optional<std::string_view> SectionName(std::string_view line) {
    std::string_view text = Trim(line);
    if (text.empty() || text.front() != '[') return std::nullopt;
    text.remove_prefix(1);
    size_t close = text.find(']');
    if (close != std::string_view::npos) text = text.substr(0, close);
    return Trim(text);
}

// The key of a key line, if the line is one (comments start with ";").
std::optional<std::string_view> KeyName(std::string_view line) {
    std::string_view text = Trim(line);
    if (text.empty() || text.front() == ';' || text.front() == '[') return std::nullopt;
    size_t equals = text.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    return Trim(text.substr(0, equals));
}

Lines SplitLines(const std::string& content) {
    Lines lines;
    size_t start = 0;
    while (start < content.size()) {
        size_t newline = content.find('\n', start);
        Line line;
        if (newline == std::string::npos) {
            line.text = content.substr(start);
            start = content.size();
        } else {
            size_t textEnd = newline;
            if (textEnd > start && content[textEnd - 1] == '\r') --textEnd;
            line.text = content.substr(start, textEnd - start);
            line.end = content.substr(textEnd, newline + 1 - textEnd);
            start = newline + 1;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string JoinLines(const Lines& lines) {
    std::string content;
    for (const Line& line : lines) {
        content += line.text;
        content += line.end;
    }
    return content;
}

// Reads a whole file. A missing file reads as empty content with `missing`
// set; other failures (a directory included) return false with errno set.
bool ReadWholeFile(const std::string& path, std::string& content, bool& missing) {
    content.clear();
    missing = false;
    CFileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) {
        if (errno == ENOENT) {
            missing = true;
            return true;
        }
        return false;
    }
    char buffer[kReadChunk];
    for (;;) {
        ssize_t got = read(file.Get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) return true;
        content.append(buffer, static_cast<size_t>(got));
    }
}

// Index of the header line of the first matching section.
std::optional<size_t> FindSection(const Lines& lines, std::string_view section) {
    for (size_t i = 0; i < lines.size(); ++i) {
        auto name = SectionName(lines[i].text);
        if (name && EqualsIgnoringCase(*name, section)) return i;
    }
    return std::nullopt;
}

// One past the last line of the section whose header is at `header`.
size_t SectionEnd(const Lines& lines, size_t header) {
    size_t i = header + 1;
    while (i < lines.size() && !SectionName(lines[i].text)) ++i;
    return i;
}

std::optional<size_t> FindKey(const Lines& lines, size_t header, std::string_view key) {
    size_t end = SectionEnd(lines, header);
    for (size_t i = header + 1; i < end; ++i) {
        auto name = KeyName(lines[i].text);
        if (name && EqualsIgnoringCase(*name, key)) return i;
    }
    return std::nullopt;
}

bool Writable(std::string_view key, std::string_view value) {
    auto breaks = [](std::string_view text) {
        return text.find_first_of("\r\n") != std::string_view::npos;
    };
    std::string_view name = Trim(key);
    return !name.empty() && name.front() != '[' && name.front() != ';' &&
           key.find('=') == std::string_view::npos && !breaks(key) && !breaks(value);
}

// A line about to get a successor must end.
void Terminate(Line& line) {
    if (line.end.empty()) line.end = kLineEnd;
}

void SetKey(Lines& lines, std::string_view section, std::string_view key, std::string_view value) {
    key = Trim(key);
    std::optional<size_t> header = FindSection(lines, section);
    if (!header) {
        if (!lines.empty()) Terminate(lines.back());
        lines.push_back(Line{"[" + std::string(section) + "]", kLineEnd});
        header = lines.size() - 1;
    }
    if (auto found = FindKey(lines, *header, key)) {
        Line& line = lines[*found];
        std::string keyText(*KeyName(line.text));
        line.text = keyText + "=" + std::string(value);
        return;
    }
    size_t last = *header;
    size_t end = SectionEnd(lines, *header);
    for (size_t i = *header + 1; i < end; ++i) {
        if (!Trim(lines[i].text).empty()) last = i;
    }
    Terminate(lines[last]);
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last + 1),
                 Line{std::string(key) + "=" + std::string(value), kLineEnd});
}

// The file a write lands in: the target of a symbolic link, so that the
// link itself stays.
std::string WriteTarget(const std::string& path) {
    struct stat status;
    if (lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved) != nullptr) return resolved;
    }
    return path;
}

bool WriteAll(int fd, const std::string& content) {
    size_t written = 0;
    while (written < content.size()) {
        ssize_t done = write(fd, content.data() + written, content.size() - written);
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += static_cast<size_t>(done);
    }
    return true;
}

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Replaces the file at `path` with `content` through a temporary file beside
// it. Returns false with errno set; the old file is then untouched.
bool ReplaceFileAtomically(const std::string& path, const std::string& content) {
    static std::atomic<unsigned> counter{0};
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = path + ".~" + std::to_string(getpid()) + "." + std::to_string(counter++);
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    CFileDescriptor file(fd);

    auto fail = [&temporary, &file]() {
        int saved = errno;
        file.Close();
        unlink(temporary.c_str());
        errno = saved;
        return false;
    };

    struct stat old;
    if (stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        fchmod(file.Get(), old.st_mode & 07777);  // keep the old file's permissions
    }
    if (!WriteAll(file.Get(), content)) return fail();
    if (fsync(file.Get()) != 0) return fail();
    if (file.Close() != 0) return fail();
    if (rename(temporary.c_str(), path.c_str()) != 0) return fail();

    // Make the rename itself durable; a failure here no longer risks the data.
    CFileDescriptor directory(open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.Get() >= 0) fsync(directory.Get());
    return true;
}

}  // namespace

std::string ReadProfileString(const std::string& path, std::string_view section,
                              std::string_view key) {
    std::string content;
    bool missing = false;
    if (!ReadWholeFile(path, content, missing) || missing) return std::string();
    Lines lines = SplitLines(content);
    std::optional<size_t> header = FindSection(lines, section);
    if (!header) return std::string();
    std::optional<size_t> found = FindKey(lines, *header, Trim(key));
    if (!found) return std::string();
    std::string_view text = lines[*found].text;
    std::string_view value = Trim(text.substr(text.find('=') + 1));
    return std::string(value.substr(0, kProfileValueLimit));
}

bool WriteProfileStrings(const std::string& path, std::string_view section,
                         const ProfileEntries& entries, std::string& errorText,
                         std::vector<std::string>* skippedKeys) {
    std::string target = WriteTarget(path);
    std::string content;
    bool missing = false;
    if (!ReadWholeFile(target, content, missing)) {
        errorText = std::strerror(errno);
        return false;
    }
    Lines lines = SplitLines(content);
    for (const auto& [key, value] : entries) {
        if (Writable(key, value)) {
            SetKey(lines, section, key, value);
        } else if (skippedKeys != nullptr) {
            skippedKeys->push_back(key);
        }
    }
    if (!ReplaceFileAtomically(target, JoinLines(lines))) {
        errorText = std::strerror(errno);
        return false;
    }
    return true;
}

bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value, std::string& errorText) {
    return WriteProfileStrings(path, section, {{std::string(key), std::string(value)}}, errorText);
}
