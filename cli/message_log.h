// Standard error as the command-line tool's message box: every message goes
// out as one line, whole, in the order shown. Port workers and the main
// thread both write here, so lines are written under one lock.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

class CMessageLog {
  public:
    explicit CMessageLog(std::FILE* stream = stderr) : stream(stream) {}

    // Writes `text` and a line break. Line breaks inside `text` become
    // spaces so that each message stays one line for the reader.
    void WriteLine(const std::string& text);

  private:
    std::mutex mutex;
    std::FILE* stream;
};
