// Where a serial link writes its trace lines: the command sent
// ("cComCommand====<hex>") and the worker's "[Send Finish]" and
// "[BeginReceive]" marks. The window traces to standard output; the
// command-line tool only when asked, and with several ports each line
// carries its port. A trace that is off costs no formatting at all: callers
// ask On() before they build a line.
//
// Threads: a trace is copied into each port it is given to; Write may run on
// any thread. Each call writes its text with one stdio call, so lines from
// different ports never cut into each other.
#pragma once

#include <cstdio>
#include <string>

class CPortTrace {
  public:
    // Off: nothing is written.
    CPortTrace() = default;
    // To `stream` (null: off). With a `prefix` ("COM3: ") every text is
    // written as a line of its own, prefix first, so that lines of several
    // ports stay apart; without one the texts go out as they are.
    explicit CPortTrace(std::FILE* stream, std::string prefix = {})
        : stream(stream), prefix(std::move(prefix)) {}

    bool On() const { return stream != nullptr; }
    void Write(const std::string& text) const;

  private:
    std::FILE* stream = nullptr;
    std::string prefix;
};
