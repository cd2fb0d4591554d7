#include "serial/serial_link.h"

#include <sys/stat.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "protocol/protocol.h"
#include "serial/discovery/com_ports.h"
#include "serial/posix_serial_backend.h"

namespace {

// Why the probe refused a device path: what stat says of it, or that the
// node has no device behind it.
SerialStatus ProbeFailure(const std::string& path) {
    struct stat node {};
    return SerialStatus::FromErrno(::stat(path.c_str(), &node) < 0 ? errno : ENODEV);
}

}  // namespace

SerialBackendFactory SystemSerialBackends() {
    return [] { return std::make_unique<CPosixSerialBackend>(); };
}

CSerialLink::CSerialLink(IReceiveSink* sink, IPortMessagePresenter* presenter,
                         SerialBackendFactory makeBackend, CPortTrace trace, CRunPorts ports)
    : sink(sink),
      presenter(presenter),
      makeBackend(makeBackend ? std::move(makeBackend) : SystemSerialBackends()),
      trace(std::move(trace)),
      ports(std::move(ports)) {}

CSerialLink::~CSerialLink() {
    // Workers call into the sink and the presenter: none may still run
    // while the records go.
    StopAll();
}

bool CSerialLink::OpenWithPortSettings(CSerialPort& port, int number, int baud) {
    return port.Open(nullptr, number, baud, kPortParity, kPortDataBits, kPortStopBitCode,
                     kPortEventMask, kPortSendBufferSize, kPortTimeoutSeconds, kPortTimeoutSeconds,
                     kPortTimeoutSeconds, kPortTimeoutSeconds, kPortTimeoutSeconds);
}

void CSerialLink::ShowPortUnavailable() {
    // The application's own caption, no icon.
    ShowPortMessage(presenter, Tr(kPortUnavailableText), "", MessageIcon::None, kOnUiThread);
}

PortOpening CSerialLink::OpenPort(int number, int baud) {
    if (SerialPortInfo* record = FindSerialPort(number)) {
        CSerialPort& port = *record->serialPort;
        if (port.IsOpen()) {
            return {record, {}};
        }
        // The port ended on a fatal error (or was stopped): same record,
        // same port object, new worker. The exchange fields keep their
        // values, but a frame cut off by the failure is dropped: its bytes
        // came over a connection that no longer exists, and completing it
        // with the next reply would swallow that reply. The old worker has
        // been joined by Open, so nothing else touches the buffer now.
        if (!OpenWithPortSettings(port, number, baud)) {
            const SerialStatus failure = port.LastOpenStatus();
            ShowPortUnavailable();
            return {nullptr, failure};
        }
        record->rxLength = 0;
        port.StartWorker(record);
        return {record, {}};
    }
    if (!ProbeSerialPort(number)) {
        const std::string path = ports.DevicePath(number);
        return {nullptr, path.empty() ? SerialStatus::Success() : ProbeFailure(path)};
    }
    Entry entry;
    entry.record = std::make_unique<SerialPortInfo>();
    entry.port = std::make_unique<CSerialPort>(makeBackend(), sink, presenter, trace, ports);
    entry.record->serialPort = entry.port.get();
    if (!OpenWithPortSettings(*entry.port, number, baud)) {
        const SerialStatus failure = entry.port->LastOpenStatus();
        ShowPortUnavailable();
        return {nullptr, failure};
    }
    entry.port->StartWorker(entry.record.get());
    SerialPortInfo* record = entry.record.get();
    entries.push_back(std::move(entry));
    return {record, {}};
}

void CSerialLink::AppendSerialPort(SerialPortInfo* record) {
    // Every record this link made was listed when it opened; one it did not
    // make has no owner here and is not taken.
    (void)record;
}

SerialPortInfo* CSerialLink::FindSerialPort(int number) const {
    for (const Entry& entry : entries) {
        if (entry.port->GetPortNumber() == number) {
            return entry.record.get();
        }
    }
    return nullptr;
}

bool CSerialLink::ProbeSerialPort(int number) const {
    const std::string path = ports.DevicePath(number);
    if (path.empty()) {
        return false;
    }
    return makeBackend()->ProbeDevice(path);
}

std::vector<SerialPortInfo*> CSerialLink::Records() const {
    std::vector<SerialPortInfo*> records;
    for (const Entry& entry : entries) {
        records.push_back(entry.record.get());
    }
    return records;
}

void CSerialLink::SendHexCommand(SerialPortInfo& record, const std::string& hex) {
    SendHexCommand(record.serialPort, hex);
}

void CSerialLink::SendHexCommand(CSerialPort* port, const std::string& hex) {
    if (trace.On()) {
        trace.Write("cComCommand====" + hex);
    }
    if (port == nullptr) {
        return;
    }
    // One character per pair of digits; a 00 pair is a zero byte and counts.
    const std::string bytes = ChangeCharstr2Hexstr(hex);
    port->QueueWrite(reinterpret_cast<const unsigned char*>(bytes.data()),
                     static_cast<int>(bytes.size()));
}

bool CSerialLink::FinishSends(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    constexpr auto kLookAgain = std::chrono::milliseconds(5);
    for (;;) {
        bool sending = false;
        for (const Entry& entry : entries) {
            sending = sending || (entry.port->IsWorkerRunning() && entry.port->SendInProgress());
        }
        if (!sending) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kLookAgain);
    }
}

void CSerialLink::StopAll() {
    for (Entry& entry : entries) {
        entry.port->RequestStop();
    }
    for (Entry& entry : entries) {
        entry.port->StopWorker();
    }
}
