#include "serial/serial_link.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "protocol/protocol.h"
#include "serial/discovery/com_ports.h"
#include "serial/port_messages.h"

std::vector<SerialPortInfo*> g_serialPorts;

namespace {

// Written and read on the user-interface thread only.
SerialStatus g_lastOpenFailure;

// Why the probe refused a device path: what stat says of it, or that the
// node has no device behind it.
SerialStatus ProbeFailure(const std::string& path) {
    struct stat node {};
    return SerialStatus::FromErrno(::stat(path.c_str(), &node) < 0 ? errno : ENODEV);
}

// Workers call into the front end: none may still run while the process
// tears down, even if the front end forgot to stop them. Registered after
// g_serialPorts is constructed, so it runs before the list goes.
void ReleasePortsAtExitOnce() {
    static const bool registered = std::atexit(ReleaseSerialPorts) == 0;
    (void)registered;
}

bool OpenWithPortSettings(CSerialPort& port, int number, int baud) {
    return port.Open(nullptr, number, baud, kPortParity, kPortDataBits, kPortStopBitCode,
                     kPortEventMask, kPortSendBufferSize, kPortTimeoutSeconds, kPortTimeoutSeconds,
                     kPortTimeoutSeconds, kPortTimeoutSeconds, kPortTimeoutSeconds);
}

void ShowPortUnavailable() {
    // The application's own caption, no icon.
    ShowPortMessage(Tr(kPortUnavailableText), "", MessageIcon::None, kOnUiThread);
}

}  // namespace

SerialPortInfo* OpenSerialPort(int number, int baud) {
    ReleasePortsAtExitOnce();
    g_lastOpenFailure = SerialStatus::Success();
    if (HasSerialPort(number)) {
        SerialPortInfo* record = FindSerialPort(number);
        CSerialPort& port = *record->serialPort;
        if (port.IsOpen()) {
            return record;
        }
        // The port ended on a fatal error (or was stopped): same record,
        // same port object, new worker. The exchange fields keep their
        // values, but a frame cut off by the failure is dropped: its bytes
        // came over a connection that no longer exists, and completing it
        // with the next reply would swallow that reply. The old worker has
        // been joined by Open, so nothing else touches the buffer now.
        if (!OpenWithPortSettings(port, number, baud)) {
            g_lastOpenFailure = port.LastOpenStatus();
            ShowPortUnavailable();
            return nullptr;
        }
        record->rxLength = 0;
        port.StartWorker(record);
        return record;
    }
    if (!ProbeSerialPort(number)) {
        const std::string path = ComDevicePath(number);
        if (!path.empty()) {
            g_lastOpenFailure = ProbeFailure(path);
        }
        return nullptr;
    }
    auto record = std::make_unique<SerialPortInfo>();
    auto port = std::make_unique<CSerialPort>();
    record->serialPort = port.get();
    if (!OpenWithPortSettings(*port, number, baud)) {
        g_lastOpenFailure = port->LastOpenStatus();
        ShowPortUnavailable();
        return nullptr;
    }
    port->StartWorker(record.get());
    // From here the record list owns both, for the life of the process.
    port.release();
    return record.release();
}

SerialStatus LastOpenFailure() {
    return g_lastOpenFailure;
}

bool HasSerialPort(int number) {
    return FindSerialPort(number) != nullptr;
}

SerialPortInfo* FindSerialPort(int number) {
    for (SerialPortInfo* record : g_serialPorts) {
        if (record->serialPort != nullptr && record->serialPort->GetPortNumber() == number) {
            return record;
        }
    }
    return nullptr;
}

bool ProbeSerialPort(int number) {
    const std::string path = ComDevicePath(number);
    if (path.empty()) {
        return false;
    }
    return MakeSerialBackend()->ProbeDevice(path);
}

void AppendSerialPort(SerialPortInfo* record) {
    if (record == nullptr || record->serialPort == nullptr ||
        HasSerialPort(record->serialPort->GetPortNumber())) {
        return;
    }
    g_serialPorts.push_back(record);
}

void SendHexCommand(CSerialPort* port, std::string hex) {
    std::printf("cComCommand====%s", hex.c_str());
    std::fflush(stdout);
    if (port == nullptr) {
        return;
    }
    // One character per pair of digits; a 00 pair is a zero byte and counts.
    const std::string bytes = ChangeCharstr2Hexstr(hex);
    port->QueueWrite(reinterpret_cast<const unsigned char*>(bytes.data()),
                     static_cast<int>(bytes.size()));
}

void StopAllSerialPorts() {
    for (SerialPortInfo* record : g_serialPorts) {
        if (record->serialPort != nullptr) {
            record->serialPort->RequestStop();
        }
    }
    for (SerialPortInfo* record : g_serialPorts) {
        if (record->serialPort != nullptr) {
            record->serialPort->StopWorker();
        }
    }
}

void ReleaseSerialPorts() {
    StopAllSerialPorts();
    // Every worker has been joined: nothing else holds a record now.
    for (SerialPortInfo* record : g_serialPorts) {
        delete record->serialPort;
        delete record;
    }
    g_serialPorts.clear();
}
