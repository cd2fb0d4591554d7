// The tooltip of a port entry and of the port box: what the port is, one
// fact a line, rather than the link that names it:
//   /dev/ttyUSB0
//   USB 0403:6001
//   序列号: A50285BI
//   厂商: FTDI
//   产品: FT232R USB UART
//   /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0
// Facts the system does not know are left out; a port that is not a USB
// adapter shows its device path alone.
//
// Errors: none; a number that maps to nothing gives an empty text.
// Threads: any thread (reads the file system only).
#pragma once

#include <string>

#include "serial/discovery/port_identity.h"

std::string PortTooltipText(const PortIdentity& identity);

// The tooltip of the port COM `comNumber` as it is now.
std::string PortTooltipForCom(int comNumber);
