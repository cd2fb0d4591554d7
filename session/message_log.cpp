#include "session/message_log.h"

#include <unistd.h>

#include "cli/terminal_text.h"

namespace {

std::string OneLine(const std::string& text) {
    std::string line;
    line.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            // CR LF and LF alike become one space; a trailing break is dropped.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            if (i + 1 < text.size()) line.push_back(' ');
            continue;
        }
        line.push_back(c);
    }
    return line;
}

}  // namespace

void CMessageLog::WriteLine(const std::string& text) {
    std::string line = TerminalText(OneLine(text));
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(line);
    EraseProgressLocked();
    std::string out = prefix + line + "\n";
    std::fwrite(out.data(), 1, out.size(), stream);
    std::fflush(stream);
}

void CMessageLog::SetPrefix(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    prefix = text;
}

std::vector<std::string> CMessageLog::Lines() const {
    std::lock_guard<std::mutex> lock(mutex);
    return lines;
}

namespace {
// Back to the start of the line, and erase to its end (ECMA-48 EL).
constexpr char kEraseLine[] = "\r\x1b[K";
}  // namespace

void CMessageLog::EnableProgress(bool enabled) {
    std::lock_guard<std::mutex> lock(mutex);
    progress = enabled && stream != nullptr && ::isatty(::fileno(stream)) == 1;
}

void CMessageLog::ShowProgress(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!progress) return;
    if (text.empty()) {
        EraseProgressLocked();
        return;
    }
    const std::string out = kEraseLine + prefix + TerminalText(OneLine(text));
    std::fwrite(out.data(), 1, out.size(), stream);
    std::fflush(stream);
    progressShown = true;
}

void CMessageLog::EraseProgressLocked() {
    if (!progressShown) return;
    std::fwrite(kEraseLine, 1, sizeof kEraseLine - 1, stream);
    progressShown = false;
}
