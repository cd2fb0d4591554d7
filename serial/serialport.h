// One opened COM port with its worker thread and its one-slot send mailbox.
//
// The worker waits for three things at once: a stop request, a queued send
// and a device event, in that priority. It writes what QueueWrite left in
// the mailbox (purging both device queues first), and reads the device's
// input in batches, one read taking what the driver holds, then hands the
// bytes one by one, in order, on the worker and without the port's lock, to
// the receive sink with the port's record.
//
// What a port reports to is given when it is made: its back end, its
// receive sink, its message presenter and its trace. The link object
// (serial/serial_link.h) makes every port of a program this way.
//
// Error model: operations report failure only by a false result. Every
// failure the user must know of is shown through the port's message
// presenter (serial/port_messages.h): modally when met on the caller's thread; from
// the worker the box is posted and the worker waits until it is closed or
// the port is asked to stop. A fatal device error marks the port failed and
// closes the device at once, before its message is shown; the worker ends
// once the message is closed, and Open with StartWorker on the same object
// brings the port back.
//
// Threads: Open, StartWorker, StopWorker and the destructor run on one
// caller thread (the user-interface thread). QueueWrite runs on that thread
// or on the worker (from inside the receive sink). IsOpen and GetPortNumber
// may be called from any thread. The device calls are serialised by the
// recursive lock m_lock, which is never held while the receive sink runs,
// while a trace line is written or while a message box is up.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/com_names.h"
#include "os/group_membership.h"
#include "serial/discovery/run_ports.h"
#include "serial/event_fd.h"
#include "serial/port_messages.h"
#include "serial/port_record.h"
#include "serial/port_trace.h"
#include "serial/serial_backend.h"

// Notifications a port sends its owner for the configured event bits.
inline constexpr int kNotifyCtsChanged = 1643;
inline constexpr int kNotifyEventChar = 1649;
inline constexpr int kNotifyBreak = 1642;
inline constexpr int kNotifyLineError = 1645;
inline constexpr int kNotifyRing = 1646;

// Optional owner of a port: told, on the worker, of each configured event
// bit after a device event. Ports opened by OpenSerialPort have none.
class IPortOwner {
  public:
    virtual ~IPortOwner() = default;
    virtual void OnPortNotification(int message, int portNumber) = 0;
};

// The current local date and time as "%Y-%m-%d %H:%M:%S".
std::string FormatTimestamp();

// The mapping Open applies to its parity letter and stop-bit code.
SerialParity MapParity(char parity);
SerialStopBits MapStopBits(int stopBitCode);

// What an open refused for lack of rights adds for this user: how to join
// the dialout group when the group database does not list the user, to log
// in again when it does but this login began before, nothing when the
// process already holds the group (joining again would not help).
std::string AccessDeniedHint(GroupStanding standing);

class CSerialPort {
  public:
    // The three states of m_hComm.
    enum class CommState { None, Failed, Open };

    // Exit codes of the worker.
    static constexpr int kExitFailed = 0;
    static constexpr int kExitStopped = 100;
    static constexpr int kExitNotEnded = -1;

    // Every byte the port reads goes to `sink` (null: read and dropped);
    // its failures are shown through `presenter` (null: on stderr); its
    // trace lines go to `trace`. Sink and presenter must outlive the
    // port's worker. No system resource is taken before Open.
    // `ports` gives the device path of a COM number (the run's ttys given
    // by path among them).
    CSerialPort(std::unique_ptr<ISerialBackend> backend, IReceiveSink* sink,
                IPortMessagePresenter* presenter, CPortTrace trace = CPortTrace(),
                CRunPorts ports = CRunPorts());
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;
    virtual ~CSerialPort();

    // Opens and configures COM `portnr` (1..199). False only when the device
    // could not be opened (or the number is out of range); a configuration
    // call that fails is shown and Open still returns true.
    bool Open(IPortOwner* owner, int portnr, int baud, char parity, int databits, int stopbits,
              uint32_t eventMask, int sendBufferSize, int readIntervalTimeout,
              int readTotalTimeoutMultiplier, int readTotalTimeoutConstant,
              int writeTotalTimeoutMultiplier, int writeTotalTimeoutConstant);
    bool IsOpen() const { return m_hComm.load() == CommState::Open; }
    // What the device's open gave at the last Open (Success when it opened).
    SerialStatus LastOpenStatus() const { return m_lastOpenStatus; }
    // Starts the worker for the port's record. True when a thread was made.
    bool StartWorker(SerialPortInfo* record);
    // Puts bytes in the mailbox, replacing a request the worker has not
    // taken yet. Dropped when the port is not open, and dropped whole when
    // longer than the send buffer (a cut command would mean nothing to the
    // device). Never blocks longer than a write in progress.
    void QueueWrite(const unsigned char* bytes, int length);
    int GetPortNumber() const { return m_portNumber.load(); }
    // A send queued and not yet written whole (or failed). Any thread.
    bool SendInProgress() const { return m_sendPending.load(); }

    // Asks the worker to stop (also releasing a wait for a message box) and
    // does not wait. Any thread.
    void RequestStop();
    // Asks the worker to stop and joins it. Not from the worker itself.
    void StopWorker();

    // For the owner of the port and for tests.
    CommState GetCommState() const { return m_hComm.load(); }
    bool IsWorkerRunning() const { return m_bWorkerRunning.load(); }
    // 100 after a stop request, 0 after a fatal error, -1 while no worker
    // has ended since the last StartWorker.
    int GetWorkerExitCode() const { return m_workerExitCode.load(); }

  private:
    enum class WorkerCall { WaitCommEvent, ReadFile, WriteFile };

    void WorkerMain(SerialPortInfo* record);
    void TransmitQueued();
    void ReceiveAvailable(SerialPortInfo* record);
    void EndWorker();
    // Closes the device and marks the port failed, under m_lock.
    void MarkFailed();
    void NotifyOwner(uint32_t mask);
    // Acts on a failed wait, read or write as the failure rules say.
    void HandleWorkerFailure(WorkerCall call, const SerialStatus& status);
    void ReportFailure(const char* name, int errorCode);
    const char* ConfigureOpenDevice(int baud, char parity, int databits, int stopbits,
                                    SerialStatus& status);
    void ShowOpenFailure(int portnr, const SerialStatus& status);
    // Shows a port message on the thread that met the failure.
    void ShowMessage(const std::string& text, const std::string& title);
    void JoinWorker();
    void WriteTrace(const char* format);

    std::thread m_hWorker;
    std::recursive_mutex m_lock;
    std::atomic<bool> m_bWorkerRunning{false};
    std::unique_ptr<CEventFd> m_hStopEvent;
    // Mirrors m_hStopEvent for the receive step's look between reads, which
    // then costs no system call: set with the event, cleared where Open
    // resets it.
    std::atomic<bool> m_stopRequested{false};
    std::atomic<CommState> m_hComm{CommState::None};
    std::unique_ptr<CEventFd> m_hSendEvent;
    // m_hStopEvent, m_hSendEvent and the device's event handle, in that order.
    WaitHandles m_waitHandles{-1, -1, -1};
    SerialTimeouts m_timeouts;
    SerialSettings m_portSettings;
    IPortOwner* m_hOwnerWnd = nullptr;
    std::atomic<int> m_portNumber{0};
    std::unique_ptr<unsigned char[]> m_pSendBuffer;
    uint32_t m_eventMask = 0;
    int m_sendBufferSize = 0;
    int m_sendLength = 1;

    // The bytes of one read of a receive step, allocated once; the worker
    // alone touches it.
    std::vector<unsigned char> m_receiveBatch;

    // The device itself; its calls are made under m_lock.
    std::unique_ptr<ISerialBackend> m_backend;
    IReceiveSink* const m_sink;
    IPortMessagePresenter* const m_presenter;
    const CPortTrace m_trace;
    const CRunPorts m_ports;
    std::atomic<int> m_workerExitCode{kExitNotEnded};
    // Set by QueueWrite, cleared once the worker's write of it has ended
    // or the worker has.
    std::atomic<bool> m_sendPending{false};
    SerialStatus m_lastOpenStatus;  // Open's caller only
};
