// Standard error as a front end's message box: every message goes out as
// one line, whole, in the order shown. Port workers and the main thread
// both write here, so lines are written under one lock. The lines written
// are kept, so that a summary can say why a command failed.
//
// A line is either a message in the user's language already (the window's
// own texts, a port failure) or a line of the program's own: that goes out
// as "<program>: <text>" in the command line's words, and its form in the
// user's language (from the catalog) is kept beside it for a front end
// that shows the reason in a window or a station's result.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/fill_fields.h"
#include "session/terminal_line.h"

// A line of the program's own: the command line's words and the same in
// the user's language.
struct OwnLine {
    std::string text;
    std::string shown;
};

// `words` and the catalog's `catalogText` (a source text marked N_(), in
// the user's language) with each "%s" filled by the next of `fields`.
OwnLine MakeOwnLine(std::string_view words, const char* catalogText,
                    std::initializer_list<std::string> fields = {});

// What a kept line is, for a summary that picks the reason out.
enum class LineKind {
    Message,   // a message or a failure
    Note,      // a note beside the work (a backup written)
    Progress,  // what the device was given before a failure
};

struct LogEntry {
    std::string line;   // as written, without the port prefix ("varnel-cli: ...")
    std::string shown;  // the user's language, without the program prefix
    LineKind kind = LineKind::Message;
};

class CMessageLog {
  public:
    // `program` names the program that prints the lines: "varnel-cli",
    // "varnel" (empty: its own lines have no prefix).
    CMessageLog(std::FILE* stream, const std::string& program)
        : ownLine(stream), programPrefix(program.empty() ? program : program + ": ") {}
    // Writing through `line`, which other logs of the same stream share
    // (its progress text is taken away before each line).
    CMessageLog(std::FILE* stream, const std::string& program, CTerminalLine* line)
        : ownLine(stream),
          line(line != nullptr ? line : &ownLine),
          programPrefix(program.empty() ? program : program + ": ") {}

    // Writes `text` and a line break. Line breaks inside `text` become
    // spaces so that each message stays one line for the reader; other
    // control bytes and bytes that are not UTF-8 are escaped (TerminalText).
    void WriteLine(const std::string& text, LineKind kind = LineKind::Message);
    // A line of the program's own: "<program>: <text>".
    void WriteOwnLine(const OwnLine& own, LineKind kind = LineKind::Message);

    // Put before every line written from now on ("COM3: "); not kept in
    // Lines().
    void SetPrefix(const std::string& text);

    // "varnel-cli: ".
    const std::string& ProgramPrefix() const { return programPrefix; }
    // `line` without the program's prefix, if it has it.
    std::string WithoutProgramPrefix(const std::string& line) const;

    // Every line written so far, without its port prefix and line break.
    std::vector<std::string> Lines() const;
    std::vector<LogEntry> Entries() const;

    // The step a command is at, on a terminal: one line that each step
    // overwrites in place and that a message takes away before it is
    // written; empty takes it away. Nothing unless EnableProgress was given
    // true and the stream is a terminal. Not kept in Lines().
    void EnableProgress(bool enabled) { line->Enable(enabled); }
    void ShowProgress(const std::string& text);

  private:
    void Write(LogEntry entry);

    mutable std::mutex mutex;
    CTerminalLine ownLine;
    CTerminalLine* line = &ownLine;
    const std::string programPrefix;
    std::string prefix;
    std::vector<LogEntry> entries;
};
