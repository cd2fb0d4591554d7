// The link object: the one owner of a program's ports. It holds one
// SerialPortInfo record (with its CSerialPort) per COM number it has opened,
// opens a port and lists its record in one step, and gives every port it
// makes the receive sink, the message presenter, the back end and the trace
// it was itself given. Its destructor stops and joins every worker and
// closes every port (which releases exclusive use and the lock file).
//
// Several link objects may live in one process, each with its own ports:
// the command-line tool runs one per port session, each on its own thread.
//
// Error model: Open returns the record or why it could not be opened, after
// telling the user through the presenter where there is something to tell
// (a number that names no device stays silent). Records are never removed
// while the link lives: a port that ends on a fatal error stays listed,
// closed, and the next Open of its number reopens it on the same record (a
// reopen that fails leaves it listed and closed for a later attempt).
//
// Threads: one owner thread (the window's user-interface thread, a
// session's thread) constructs, calls and destroys the link. The ports'
// workers call the sink, the presenter's Post and the trace; SendHexCommand
// may also run on a worker (from inside the sink). The sink and the
// presenter must outlive the link.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "i18n/tr.h"
#include "serial/port_link.h"
#include "serial/port_messages.h"
#include "serial/port_record.h"
#include "serial/port_trace.h"
#include "serial/serial_backend.h"
#include "serial/serialport.h"

// The settings every port is opened with.
inline constexpr char kPortParity = 'N';
inline constexpr int kPortDataBits = 8;
inline constexpr int kPortStopBitCode = 0;                      // one stop bit
inline constexpr uint32_t kPortEventMask = EV_RXCHAR | EV_CTS;  // 9
inline constexpr int kPortSendBufferSize = 102400;
inline constexpr int kPortTimeoutSeconds = 1000;  // each of the five

// Shown when a port passed the probe but could not be opened.
inline constexpr char kPortUnavailableText[] = N_("该串口不可用!\n选择其它的串口");

// The back end of the programs: the POSIX one.
SerialBackendFactory SystemSerialBackends();

class CSerialLink : public IPortLink {
  public:
    // `sink` takes every byte any of the link's ports reads (null: read and
    // dropped); `presenter` shows the ports' failures (null: on stderr).
    // `ports`: the device path of each COM number (the run's ttys given by
    // path among them), for every port the link opens or probes.
    explicit CSerialLink(IReceiveSink* sink, IPortMessagePresenter* presenter = nullptr,
                         SerialBackendFactory makeBackend = SystemSerialBackends(),
                         CPortTrace trace = CPortTrace(), CRunPorts ports = CRunPorts());
    CSerialLink(const CSerialLink&) = delete;
    CSerialLink& operator=(const CSerialLink&) = delete;
    ~CSerialLink() override;

    // The record of COM `number` with its port open and its worker running,
    // listed: the listed record when its port is open (baud unused), the
    // listed record reopened when its port ended, or a new record. Null with
    // the reason when the device is absent (silently) or cannot be opened
    // (after the port's own message and kPortUnavailableText).
    PortOpening OpenPort(int number, int baud) override;
    SerialPortInfo* OpenSerialPort(int number, int baud) override {
        return OpenPort(number, baud).record;
    }
    bool HasSerialPort(int number) override { return FindSerialPort(number) != nullptr; }
    // Open lists what it opens; kept for the sequencer's step that appends a
    // record it has not seen listed. A record of another link is not taken.
    void AppendSerialPort(SerialPortInfo* record) override;
    // Queues a command given as hex text ("514B5457...") on the record's
    // port, after the trace line "cComCommand====<hex>". Reports nothing; a
    // port that is not open drops it.
    void SendHexCommand(SerialPortInfo& record, const std::string& hex) override;
    void SendHexCommand(CSerialPort* port, const std::string& hex);

    // The listed record of COM `number`, or null.
    SerialPortInfo* FindSerialPort(int number) const;
    // Whether COM `number` leads to a device, without opening it. A port
    // another program holds, or one this user may not open, is offered;
    // opening it then tells the user why it cannot be used.
    bool ProbeSerialPort(int number) const;
    // Every record, in the order they were listed.
    std::vector<SerialPortInfo*> Records() const;

    // Waits until no port has a send in progress, at most `limit`: a stop
    // that follows then never cuts a command between its bytes. False when
    // the time ran out first. Owner thread.
    bool FinishSends(std::chrono::milliseconds limit);

    // Stops and joins the worker of every listed port, releasing any worker
    // that waits for a message box, and closes the ports. The records stay;
    // Open opens them again. The owner calls it before the sink goes, when
    // the sink is destroyed before the link.
    void StopAll();

  private:
    struct Entry {
        std::unique_ptr<CSerialPort> port;
        std::unique_ptr<SerialPortInfo> record;
    };

    bool OpenWithPortSettings(CSerialPort& port, int number, int baud);
    void ShowPortUnavailable();

    IReceiveSink* const sink;
    IPortMessagePresenter* const presenter;
    const SerialBackendFactory makeBackend;
    const CPortTrace trace;
    const CRunPorts ports;
    std::vector<Entry> entries;
};
