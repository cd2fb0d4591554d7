// The record kept for every COM number the program has opened, and the
// interface through which a port's worker hands each received byte upward.
//
// Threads: rxBuffer and rxLength are touched only by the port's worker (the
// frame recognition in OnReceiveByte). exchangeState and expectedReply are
// touched only by the user-interface thread, where whole frames are handled.
// That split is why the record carries no lock of its own.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/commands.h"

class CSerialPort;
struct SerialPortInfo;

// Receives every byte a port reads, on that port's worker thread, in arrival
// order, one call per byte. Implemented by the exchange sequencer.
class IReceiveSink {
  public:
    virtual ~IReceiveSink() = default;
    virtual void OnReceiveByte(unsigned char byte, SerialPortInfo& record) = 0;
};

struct SerialPortInfo {
    CSerialPort* serialPort = nullptr;  // owned by the record list, never changes
    int32_t exchangeState = 0;
    unsigned char rxBuffer[varnel::kRxBufferSize] = {};
    int32_t rxLength = 0;
    std::string expectedReply;
};
