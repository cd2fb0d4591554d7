// Fontconfig's configuration read on a thread of its own while the toolkit
// starts. Reading it (the XML files under /etc/fonts and the font caches,
// some 3 ms) is the larger part of the first text's cost, and the toolkit
// does it on the user-interface thread when the window first measures text;
// read beforehand, the window finds it ready.
//
// Errors: none of its own; if the thread cannot be made or the read fails,
// the toolkit reads the configuration itself and reports as it always does.
// Threads: made and waited for by one thread. Fontconfig's initialisation
// is safe against a second caller, so a toolkit that asks before the wait
// only repeats the work; after Wait the configuration is the one the
// toolkit uses.
#pragma once

#include <thread>

class CFontConfigWarmUp {
  public:
    CFontConfigWarmUp();
    ~CFontConfigWarmUp();
    CFontConfigWarmUp(const CFontConfigWarmUp&) = delete;
    CFontConfigWarmUp& operator=(const CFontConfigWarmUp&) = delete;

    // Returns once the configuration has been read.
    void Wait();

  private:
    std::thread reader;
};
