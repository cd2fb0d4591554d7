// Standard error as the command-line tool's message box: every message goes
// out as one line, whole, in the order shown. Port workers and the main
// thread both write here, so lines are written under one lock. The lines
// written are kept, so that a summary can say why a command failed.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "session/terminal_line.h"

class CMessageLog {
  public:
    explicit CMessageLog(std::FILE* stream = stderr) : ownLine(stream) {}
    // Writing through `line`, which other logs of the same stream share
    // (its progress text is taken away before each line).
    CMessageLog(std::FILE* stream, CTerminalLine* line)
        : ownLine(stream), line(line != nullptr ? line : &ownLine) {}

    // Writes `text` and a line break. Line breaks inside `text` become
    // spaces so that each message stays one line for the reader; other
    // control bytes and bytes that are not UTF-8 are escaped (TerminalText).
    void WriteLine(const std::string& text);

    // Put before every line written from now on ("COM3: "); not kept in
    // Lines().
    void SetPrefix(const std::string& text);

    // Every line written so far, without its prefix and line break.
    std::vector<std::string> Lines() const;

    // The step a command is at, on a terminal: one line that each step
    // overwrites in place and that a message takes away before it is
    // written; empty takes it away. Nothing unless EnableProgress was given
    // true and the stream is a terminal. Not kept in Lines().
    void EnableProgress(bool enabled) { line->Enable(enabled); }
    void ShowProgress(const std::string& text);

  private:
    mutable std::mutex mutex;
    CTerminalLine ownLine;
    CTerminalLine* line = &ownLine;
    std::string prefix;
    std::vector<std::string> lines;
};
