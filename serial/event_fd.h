// A manual-reset event on an eventfd: once Set it stays signalled until
// Reset, and its descriptor can be polled together with a device.
//
// Errors: creation fails only when the process is out of descriptors;
// Valid() then says false and Set/IsSet do nothing/say false.
// Threads: Set, Reset and IsSet may be called from any thread at once.
#pragma once

#include "os/unique_fd.h"

class CEventFd {
  public:
    CEventFd();

    bool Valid() const { return m_fd.Valid(); }
    int Fd() const { return m_fd.Get(); }
    void Set();
    void Reset();
    // Tested without waiting.
    bool IsSet() const;

  private:
    UniqueFd m_fd;
};
