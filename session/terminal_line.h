// The status line of a terminal: a progress text that each Show overwrites
// in place ("\r", the text, erase to the end of the line), taken away
// before any line is written through it. The message logs that write to
// one stream share one, so that no message lands behind a progress text.
// Nothing is shown unless it is enabled and the stream is a terminal; lines
// are written either way.
//
// Threads: any; one lock for the stream.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

class CTerminalLine {
  public:
    explicit CTerminalLine(std::FILE* stream) : stream(stream) {}
    CTerminalLine(const CTerminalLine&) = delete;
    CTerminalLine& operator=(const CTerminalLine&) = delete;

    // On only where the stream is a terminal.
    void Enable(bool on);
    // The progress text, one line; empty takes it away.
    void Show(const std::string& text);
    // Takes the progress text away, writes `text` (whole lines) and shows
    // the progress text again when `keep` is set.
    void Write(const std::string& text, bool keep = false);

  private:
    void EraseLocked();

    std::mutex mutex;
    std::FILE* stream;
    bool enabled = false;
    bool shown = false;
    std::string current;
};
