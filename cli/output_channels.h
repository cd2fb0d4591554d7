// Keeps standard output for the command's results. The serial link and the
// protocol print their trace lines with printf on standard output; while an
// object of this class lives, those lines go to standard error (trace on)
// or nowhere, and Results() writes to the real standard output, so a script
// reading it gets the results and nothing else.
//
// Errors: Open returns false (with errno set) when a descriptor cannot be
// duplicated; standard output is then left as it was. Threads: open and
// close on the main thread before and after the port workers run.
#pragma once

#include <cstdio>

class COutputChannels {
  public:
    COutputChannels() = default;
    COutputChannels(const COutputChannels&) = delete;
    COutputChannels& operator=(const COutputChannels&) = delete;
    ~COutputChannels();

    bool Open(bool traceToStderr);
    // The real standard output (standard output itself before Open).
    std::FILE* Results() const { return results != nullptr ? results : stdout; }

  private:
    std::FILE* results = nullptr;
    int savedStdout = -1;
};
