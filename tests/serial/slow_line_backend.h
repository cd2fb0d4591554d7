// The POSIX back end over a line whose output queue the test controls: a
// pseudo-terminal keeps no output queue of its own (TIOCOUTQ is always 0),
// so the wait for a write's bytes to leave is driven from here.
#pragma once

#include <atomic>

#include "serial/posix_serial_backend.h"

class CSlowLineBackend : public CPosixSerialBackend {
  public:
    static constexpr int kForever = -1;

    // The queue holds bytes for the next `count` looks (kForever: always),
    // then is empty.
    void HoldBytesFor(int count) { m_looksLeft = count; }
    // Every look fails with `code` (0: none).
    void FailCount(int code) { m_failure = code; }
    int Looks() const { return m_looks.load(); }

  protected:
    SerialStatus OutputQueueCount(int& count) override {
        ++m_looks;
        count = 0;
        if (const int code = m_failure.load(); code != 0) {
            return SerialStatus::FromErrno(code);
        }
        int left = m_looksLeft.load();
        while (left != 0 && !m_looksLeft.compare_exchange_weak(left, left > 0 ? left - 1 : left)) {
        }
        count = left != 0 ? kQueuedBytes : 0;
        return SerialStatus::Success();
    }

  private:
    static constexpr int kQueuedBytes = 25;
    std::atomic<int> m_looksLeft{0};
    std::atomic<int> m_failure{0};
    std::atomic<int> m_looks{0};
};
