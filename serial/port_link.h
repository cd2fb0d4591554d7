// What the exchange sequencer needs from the serial link: open (or reuse) a
// port by COM number, keep its record listed, and queue a command given as
// hex text. The link object of the programs (CSerialLink,
// serial/serial_link.h) works on real ports; tests substitute an in-memory
// device.
//
// Threads: every call runs on the thread of the link's user (the
// user-interface thread of the window, a session's thread in the
// command-line tool).
#pragma once

#include <string>

#include "serial/port_record.h"
#include "serial/serial_backend.h"

// What an open gave: the record, or null and why. `failure` is the errno of
// the device's open (EACCES, EBUSY, ...) or of the probe (ENOENT for a
// device that is not there, ENODEV for a node without a device behind it);
// Success with a null record when the number names no device at all.
struct PortOpening {
    SerialPortInfo* record = nullptr;
    SerialStatus failure;
};

class IPortLink {
  public:
    virtual ~IPortLink() = default;
    // The record of an open port, or null when the port is not usable (the
    // link has already told the user why, where there is something to say).
    virtual SerialPortInfo* OpenSerialPort(int number, int baud) = 0;
    // As OpenSerialPort, with the reason of a failure. A link that knows no
    // reasons gives none.
    virtual PortOpening OpenPort(int number, int baud) {
        return {OpenSerialPort(number, baud), {}};
    }
    virtual bool HasSerialPort(int number) = 0;
    virtual void AppendSerialPort(SerialPortInfo* record) = 0;
    virtual void SendHexCommand(SerialPortInfo& record, const std::string& hex) = 0;
};
