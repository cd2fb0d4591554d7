// The serial back end for real devices: a tty opened non-blocking and for
// exclusive use, configured raw with termios, waited on with poll.
//
// Device events: the device descriptor is polled for input when the event
// mask holds EV_RXCHAR; a hang-up or error on it (POLLHUP, POLLERR) is a
// device that went away and counts as EIO. Pseudo-terminals have no modem
// lines: RTS calls that fail there with ENOTTY or EINVAL are not failures.
//
// A write returns once its bytes have left the driver's output queue
// (TIOCOUTQ is 0), within the write time-out; a tty that keeps no count
// needs no wait. The purge therefore flushes output only when a write that
// did not finish left some behind.
//
// Besides exclusive use (TIOCEXCL) and flock, an open takes the lock file
// of the serial programs' convention (serial/port_lock_file.h) and honours
// theirs: a device another program has locked is refused with EBUSY and
// left unopened. The lock file goes when the device is closed.
//
// The probe never opens the device: opening a tty raises DTR and closing it
// drops DTR, which resets a board with an auto-reset circuit. It asks the
// file system and the tty class in sysfs instead.
//
// Errors and threads: as ISerialBackend.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "os/unique_fd.h"
#include "serial/port_lock_file.h"
#include "serial/serial_backend.h"

class CPosixSerialBackend : public ISerialBackend {
  public:
    CPosixSerialBackend() = default;
    // `ttyClassDirectory` stands in for /sys/class/tty (tests).
    explicit CPosixSerialBackend(std::string ttyClassDirectory)
        : m_ttyClassDirectory(std::move(ttyClassDirectory)) {}
    ~CPosixSerialBackend() override;

    SerialStatus OpenDevice(const std::string& path) override;
    void CloseDevice() override;
    bool ProbeDevice(const std::string& path) override;

    SerialStatus SetTimeouts(const SerialTimeouts& timeouts) override;
    SerialStatus SetEventMask(uint32_t mask) override;
    uint32_t GetEventMask() override { return m_eventMask; }
    SerialStatus GetSettings(SerialSettings& settings) override;
    SerialStatus SetSettings(const SerialSettings& settings) override;

    SerialStatus Purge() override;
    SerialStatus InputCount(int& count) override;
    SerialStatus ReadBytes(unsigned char* buffer, int capacity, int& received, int stopFd) override;
    SerialStatus WriteAll(const unsigned char* data, int length, int stopFd) override;

    SerialStatus ArmEventWait() override;
    int PortEventHandle() const override { return m_device.Get(); }
    WaitResult Wait(const WaitHandles& handles) override;

  protected:
    // Bytes the driver still holds to send (TIOCOUTQ). Virtual so that a
    // test can stand in for a line that drains slowly.
    virtual SerialStatus OutputQueueCount(int& count);

  private:
    // The open itself, once the lock file is held.
    SerialStatus OpenLockedDevice(const std::string& path);
    SerialStatus RaiseRts();
    // Waits until the output queue is empty, the stop descriptor is
    // signalled (ECANCELED) or the time-out passes (ETIMEDOUT).
    SerialStatus WaitUntilSent(int stopFd, int64_t timeoutMs);
    // Whether sysfs says the tty behind `path` has no hardware.
    bool NoHardwareBehind(const std::string& path) const;

    UniqueFd m_device;
    CPortLockFile m_lockFile;
    // Whether this open set the tty's exclusive flag (and so clears it).
    bool m_clearExclusiveOnClose = false;
    uint32_t m_eventMask = 0;
    // What the last wait saw on the device, for the next arm (receive side).
    short m_lastDeviceEvents = 0;
    bool m_deviceEventsKnown = false;
    // A write that may have left bytes in the output queue: set at open and
    // by a write that timed out, failed or was stopped; a purge clears it.
    bool m_sendUnfinished = true;
    SerialTimeouts m_timeouts;
    std::string m_ttyClassDirectory = "/sys/class/tty";
};
