// What the exchange sequencer needs from the serial link: open (or reuse) a
// port by COM number, keep its record listed, and queue a command given as
// hex text. The system implementation works on g_serialPorts and real
// ports; tests substitute an in-memory device.
//
// Threads: OpenSerialPort, HasSerialPort and AppendSerialPort run on the
// user-interface thread only. SendHexCommand runs on the user-interface
// thread.
#pragma once

#include <string>

#include "serial/port_record.h"

class IPortLink {
  public:
    virtual ~IPortLink() = default;
    // The record of an open port, or null when the port is not usable (the
    // link has already told the user why, where there is something to say).
    virtual SerialPortInfo* OpenSerialPort(int number, int baud) = 0;
    virtual bool HasSerialPort(int number) = 0;
    virtual void AppendSerialPort(SerialPortInfo* record) = 0;
    virtual void SendHexCommand(SerialPortInfo& record, const std::string& hex) = 0;
};
