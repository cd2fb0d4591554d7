#include "session/message_log.h"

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
    std::string written = TerminalText(OneLine(text));
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(written);
    line->Write(prefix + written + "\n");
}

void CMessageLog::SetPrefix(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    prefix = text;
}

std::vector<std::string> CMessageLog::Lines() const {
    std::lock_guard<std::mutex> lock(mutex);
    return lines;
}

void CMessageLog::ShowProgress(const std::string& text) {
    std::string shown;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!text.empty()) shown = prefix + TerminalText(OneLine(text));
    }
    line->Show(shown);
}
