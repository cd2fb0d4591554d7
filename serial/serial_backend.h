// The device operations a serial port object needs, behind one interface so
// that the port's logic (its wait loop, receive step, send mailbox
// and failure rules) runs unchanged over a real device or a scripted one.
//
// Error model: every operation that can fail returns a SerialStatus, the
// closed error kind the port's failure rules act on plus the errno it came
// from (shown to the user as the error code, strerror as the system text).
// Nothing throws.
//
// Threads: a back end belongs to one port object. Open, configuration and
// close run on the caller of the port's Open (with the worker stopped);
// the worker runs the wait, purge, input count, reads and writes. The port
// object serialises the device calls with its own lock, except Wait, which
// only polls.
//
// Input: each receive step asks how many bytes the driver holds and takes
// them with one read (up to kReceiveBatchLimit at a time); the port then
// hands them to its receive sink one by one, in order.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// What a failed device call means to the port's failure rules.
enum class SerialError {
    None,
    FileNotFound,      // ENOENT: no such device
    AccessDenied,      // EACCES, EPERM, EBUSY: refused, or held by another program
    InvalidHandle,     // EBADF: the port holds no device
    BadCommand,        // EIO, ENXIO, ENODEV, hang-up: the device went away
    InvalidParameter,  // EINVAL: the driver refused a value
    Cancelled,         // the port's stop request ended the call; not a failure
    Other,
};

// The errno a hang-up reports as (poll has none of its own).
inline constexpr int kHangUpErrno = 5;  // EIO

SerialError ClassifyErrno(int code);

// The system's text for an errno (strerror, thread-safe).
std::string SystemErrorText(int code);

struct SerialStatus {
    SerialError error = SerialError::None;
    int code = 0;  // errno; 0 on success

    bool Ok() const { return error == SerialError::None; }
    static SerialStatus Success() { return {}; }
    static SerialStatus FromErrno(int code) { return {ClassifyErrno(code), code}; }
};

// The most bytes one read of a receive step takes: the size of the receive
// buffer a whole frame must fit in.
inline constexpr int kReceiveBatchLimit = 4096;

// Port event bits of an event mask.
inline constexpr uint32_t EV_RXCHAR = 0x0001;  // a byte arrived
inline constexpr uint32_t EV_RXFLAG = 0x0002;  // the event character arrived
inline constexpr uint32_t EV_CTS = 0x0008;     // CTS changed
inline constexpr uint32_t EV_BREAK = 0x0040;   // a break arrived
inline constexpr uint32_t EV_ERR = 0x0080;     // a line status error
inline constexpr uint32_t EV_RING = 0x0100;    // a ring indicator

// The five time-outs of a port, in milliseconds.
struct SerialTimeouts {
    uint32_t readIntervalTimeout = 0;
    uint32_t readTotalTimeoutMultiplier = 0;
    uint32_t readTotalTimeoutConstant = 0;
    uint32_t writeTotalTimeoutMultiplier = 0;
    uint32_t writeTotalTimeoutConstant = 0;
};

enum class SerialParity { None, Odd, Even, Mark, Space };
enum class SerialStopBits { One, OneAndHalf, Two };
enum class RtsControl { Disable, Enable };

// The line settings a port is given. `eventChar` has no counterpart on a
// POSIX line and is only carried.
struct SerialSettings {
    int baudRate = 9600;
    SerialParity parity = SerialParity::None;
    int dataBits = 8;
    SerialStopBits stopBits = SerialStopBits::One;
    char eventChar = 0;
    RtsControl rtsControl = RtsControl::Disable;
};

// What ended a three-way wait. The first signalled handle wins: a stop goes
// before a send, a send before a device event.
enum class WaitResult { Stop, Send, PortEvent, Failed };

// Index of each handle in the array given to Wait.
inline constexpr int kStopHandle = 0;
inline constexpr int kSendHandle = 1;
inline constexpr int kPortEventHandle = 2;
using WaitHandles = std::array<int, 3>;

class ISerialBackend {
  public:
    virtual ~ISerialBackend() = default;

    // Opens the device for exclusive use; no other program may open it
    // while this back end holds it.
    virtual SerialStatus OpenDevice(const std::string& path) = 0;
    // Closes the device if one is open; never fails.
    virtual void CloseDevice() = 0;
    // Whether the path leads to a device worth offering, without opening it
    // (an open and close would pulse the device's DTR line): a node without
    // hardware behind it is refused; one held by another program, or one
    // this user may not open, is offered and its OpenDevice then reports it.
    virtual bool ProbeDevice(const std::string& path) = 0;

    // Configuration.
    virtual SerialStatus SetTimeouts(const SerialTimeouts& timeouts) = 0;
    virtual SerialStatus SetEventMask(uint32_t mask) = 0;
    // The event mask the device holds now.
    virtual uint32_t GetEventMask() = 0;
    virtual SerialStatus GetSettings(SerialSettings& settings) = 0;
    // Applies the settings, RTS included, and reads them back: a value the
    // driver did not take is a failure (EINVAL).
    virtual SerialStatus SetSettings(const SerialSettings& settings) = 0;

    // Throws away the input the driver holds, and output that a write which
    // did not finish left behind; a finished write's bytes are never lost.
    virtual SerialStatus Purge() = 0;
    // Number of input bytes the driver holds.
    virtual SerialStatus InputCount(int& count) = 0;
    // Reads what the driver holds, at most `capacity` bytes, with one read;
    // waits for a first byte only when none is there. `received` is the
    // number of bytes read: 0 when the read time-out passed without one. A
    // set `stopFd` ends a read that has to wait (SerialError::Cancelled).
    virtual SerialStatus ReadBytes(unsigned char* buffer, int capacity, int& received,
                                   int stopFd) = 0;
    // Writes all bytes and returns once they have left the driver's output
    // queue, or fails (ETIMEDOUT past the write time-out). A set `stopFd`
    // ends a write that has to wait for the device (SerialError::Cancelled).
    virtual SerialStatus WriteAll(const unsigned char* data, int length, int stopFd) = 0;

    // Starts waiting for a device event: fails at once when the device went
    // away or the port holds none.
    virtual SerialStatus ArmEventWait() = 0;
    // The descriptor that stands for device events in WaitHandles.
    virtual int PortEventHandle() const = 0;
    // Waits without a time limit until a handle is signalled; the lowest
    // index wins. `handles[kPortEventHandle]` is PortEventHandle().
    virtual WaitResult Wait(const WaitHandles& handles) = 0;
};

// Makes the back end of each port a link object opens (serial/serial_link.h);
// tests give the link one that makes scripted back ends.
using SerialBackendFactory = std::function<std::unique_ptr<ISerialBackend>()>;
