/*
 * Turns messages into single terminal lines and keeps them for later summaries. Text is flattened
 * by OneLine, then escaped by TerminalText, before Write stores the entry and sends it out. One
 * mutex guards the port prefix and the kept entries; progress text takes the same path but is not
 * stored.
 */
#include "session/message_log.h"

#include <utility>

#include "i18n/tr.h"
#include "session/terminal_text.h"

namespace {

std::string OneLine(const std::string& text) {
    std::string line;
    line.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            // CR LF and LF alike become one space; a trailing break is dropped.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            // "a\r\nb\n" gives "a b": the pair yields one space, and the last break has nothing
            // after it.
            if (i + 1 < text.size()) line.push_back(' ');
            continue;
        }
        line.push_back(c);
    }
    return line;
}

}  // namespace

// Both texts take the same fields in order, so a translation must keep its "%s" in the order of
// `words`.
OwnLine MakeOwnLine(std::string_view words, const char* catalogText,
                    std::initializer_list<std::string> fields) {
    return {FillFields(words, fields), FillFields(Tr(catalogText), fields)};
}

void CMessageLog::Write(LogEntry entry) {
    std::lock_guard<std::mutex> lock(mutex);
    // Built before the move below empties `entry`; the port prefix goes only into this copy.
    std::string out = prefix + entry.line + "\n";
    entries.push_back(std::move(entry));
    line->Write(out);
}

void CMessageLog::WriteLine(const std::string& text, LineKind kind) {
    std::string written = TerminalText(OneLine(text));
    Write({written, written, kind});
}

void CMessageLog::WriteOwnLine(const OwnLine& own, LineKind kind) {
    Write(
        {programPrefix + TerminalText(OneLine(own.text)), TerminalText(OneLine(own.shown)), kind});
}

void CMessageLog::SetPrefix(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    prefix = text;
}

std::string CMessageLog::WithoutProgramPrefix(const std::string& line) const {
    // Searching from position 0 matches only at the start, so the same words later in the line
    // stay.
    return !programPrefix.empty() && line.rfind(programPrefix, 0) == 0
               ? line.substr(programPrefix.size())
               : line;
}

std::vector<std::string> CMessageLog::Lines() const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> lines;
    lines.reserve(entries.size());
    for (const LogEntry& entry : entries) lines.push_back(entry.line);
    return lines;
}

void CMessageLog::ShowProgress(const std::string& text) {
    std::string shown;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Empty text gets no prefix, so Show receives an empty string and clears the progress
        // line.
        if (!text.empty()) shown = prefix + TerminalText(OneLine(text));
    }
    line->Show(shown);
}

std::vector<LogEntry> CMessageLog::Entries() const {
    std::lock_guard<std::mutex> lock(mutex);
    return entries;
}
