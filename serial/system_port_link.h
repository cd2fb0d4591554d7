// The serial link the exchange sequencer uses in the programs: the link
// functions over g_serialPorts and real ports (serial/serial_link.h).
//
// Threads: as IPortLink; the object holds no state of its own.
#pragma once

#include <string>

#include "serial/port_link.h"

class CSystemPortLink : public IPortLink {
  public:
    SerialPortInfo* OpenSerialPort(int number, int baud) override;
    bool HasSerialPort(int number) override;
    void AppendSerialPort(SerialPortInfo* record) override;
    void SendHexCommand(SerialPortInfo& record, const std::string& hex) override;
};
