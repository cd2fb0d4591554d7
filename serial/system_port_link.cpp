/*
 * Forwards each link call to the free function of the same name.
 */
#include "serial/system_port_link.h"

#include "serial/serial_link.h"

SerialPortInfo* CSystemPortLink::OpenSerialPort(int number, int baud) {
    // Without the leading :: this would call the member itself and recurse without end.
    return ::OpenSerialPort(number, baud);
}

bool CSystemPortLink::HasSerialPort(int number) {
    return ::HasSerialPort(number);
}

void CSystemPortLink::AppendSerialPort(SerialPortInfo* record) {
    ::AppendSerialPort(record);
}

void CSystemPortLink::SendHexCommand(SerialPortInfo& record, const std::string& hex) {
    ::SendHexCommand(record.serialPort, hex);
}
