#include "serial/serialport.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>
#include <utility>

#include "os/group_database.h"
#include "serial/discovery/com_ports.h"
#include "serial/port_messages.h"

namespace {

constexpr char kInitPortTitle[] = "COM InitPort Error";
constexpr char kFileNotFoundText[] = "COM%d ERROR_FILE_NOT_FOUND,Error Code:%d";
constexpr char kAccessDeniedText[] = "COM%d ERROR_ACCESS_DENIED,Error Code:%d";
constexpr char kDialoutHint[] =
    "\nThis user may not use serial ports: add it to the dialout group "
    "(sudo usermod -aG dialout $USER) and log in again.";
constexpr char kSerialGroup[] = "dialout";
constexpr char kLoginAgainHint[] =
    "\nThis user was added to the dialout group after this login began: log in again.";

// The worker's texts separate the error name and the call name with a
// full-width comma.
constexpr char kWorkerAccessDeniedText[] = "COM%d ERROR_ACCESS_DENIED\xEF\xBC\x8C%s Error Code:%d";
constexpr char kWorkerBadCommandText[] = "COM%d ERROR_BAD_COMMAND\xEF\xBC\x8C%s Error Code:%d";

constexpr char kFailureFormat[] = "WARNING:  %s Failed with the following error: \n%s\nPort: %d\n";
constexpr char kFailureTitle[] = "Application Error";
constexpr size_t kFailureTextSize = 200;  // at most 199 characters are shown

constexpr char kReceiveErrorText[] = "Receive Error!";
constexpr char kReceiveErrorTitle[] = "COM Receive Error";

constexpr int kMillisecondsPerSecond = 1000;

// The port whose worker runs on this thread, if any.
thread_local const CSerialPort* tWorkerPort = nullptr;

std::string Format(const char* format, int number, const char* name, int code) {
    char text[256];
    std::snprintf(text, sizeof text, format, number, name, code);
    return text;
}

std::string Format(const char* format, int number, int code) {
    char text[128];
    std::snprintf(text, sizeof text, format, number, code);
    return text;
}

// Drops a multi-byte character that a cut left incomplete at the end.
void TrimIncompleteUtf8(std::string& text) {
    size_t start = text.size();
    int continuation = 0;
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80 &&
           continuation < 3) {
        --start;
        ++continuation;
    }
    if (start == 0) {
        return;
    }
    const unsigned char lead = static_cast<unsigned char>(text[start - 1]);
    int expected = 0;
    if ((lead & 0xE0) == 0xC0) {
        expected = 1;
    } else if ((lead & 0xF0) == 0xE0) {
        expected = 2;
    } else if ((lead & 0xF8) == 0xF0) {
        expected = 3;
    } else {
        return;
    }
    if (continuation < expected) {
        text.resize(start - 1);
    }
}

uint32_t SecondsToMilliseconds(int seconds) {
    if (seconds <= 0) {
        return 0;
    }
    const int64_t ms = static_cast<int64_t>(seconds) * kMillisecondsPerSecond;
    return ms > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms);
}

const char* CallName(int call) {
    static const char* const names[] = {"WaitCommEvent()", "ReadFile()", "WriteFile()"};
    return names[call];
}

const char* CallTitle(int call) {
    static const char* const titles[] = {"COM WaitCommEvent Error", "COM ReadFile Error",
                                         "COM WriteFile Error"};
    return titles[call];
}

}  // namespace

std::string FormatTimestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[128];
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, length);
}

SerialParity MapParity(char parity) {
    switch (std::toupper(static_cast<unsigned char>(parity))) {
        case 'E':
            return SerialParity::Even;
        case 'M':
            return SerialParity::Mark;
        case 'O':
            return SerialParity::Odd;
        case 'S':
            return SerialParity::Space;
        default:
            return SerialParity::None;
    }
}

SerialStopBits MapStopBits(int stopBitCode) {
    switch (stopBitCode) {
        case 1:
            return SerialStopBits::OneAndHalf;
        case 2:
            return SerialStopBits::Two;
        default:
            return SerialStopBits::One;
    }
}

CSerialPort::CSerialPort(std::unique_ptr<ISerialBackend> backend, IReceiveSink* sink,
                         IPortMessagePresenter* presenter, CPortTrace trace, CRunPorts ports)
    : m_backend(std::move(backend)),
      m_sink(sink),
      m_presenter(presenter),
      m_trace(std::move(trace)),
      m_ports(std::move(ports)) {}

CSerialPort::~CSerialPort() {
    JoinWorker();
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_backend->CloseDevice();
    m_hComm = CommState::None;
}

bool CSerialPort::Open(IPortOwner* owner, int portnr, int baud, char parity, int databits,
                       int stopbits, uint32_t eventMask, int sendBufferSize,
                       int readIntervalTimeout, int readTotalTimeoutMultiplier,
                       int readTotalTimeoutConstant, int writeTotalTimeoutMultiplier,
                       int writeTotalTimeoutConstant) {
    if (portnr <= 0 || portnr >= MaxSerialPortNum) {
        return false;
    }
    // A worker that still runs is stopped, one that ended is collected.
    JoinWorker();

    for (std::unique_ptr<CEventFd>* event : {&m_hSendEvent, &m_hStopEvent}) {
        if (*event && (*event)->Valid()) {
            (*event)->Reset();
        } else {
            *event = std::make_unique<CEventFd>();
        }
    }
    m_stopRequested = false;

    m_hOwnerWnd = owner;
    m_portNumber = portnr;
    m_eventMask = eventMask;

    SerialStatus openStatus;
    const char* failedCall = nullptr;
    SerialStatus configStatus;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // QueueWrite reads the mailbox under the lock too.
        const int bufferSize = sendBufferSize > 0 ? sendBufferSize : 0;
        // Left uncleared: a write copies its bytes in before sending them, and
        // pages never written are never touched (100 KB cleared at every open
        // was a tenth of a read's page faults).
        m_pSendBuffer =
            std::make_unique_for_overwrite<unsigned char[]>(static_cast<size_t>(bufferSize));
        m_sendBufferSize = bufferSize;
        if (m_hComm.load() != CommState::None) {
            m_backend->CloseDevice();
            m_hComm = CommState::None;
        }
        const std::string path = m_ports.DevicePath(portnr);
        if (!m_hStopEvent->Valid() || !m_hSendEvent->Valid()) {
            openStatus = SerialStatus::FromErrno(EMFILE);
        } else if (path.empty()) {
            openStatus = SerialStatus::FromErrno(ENOENT);
        } else {
            openStatus = m_backend->OpenDevice(path);
        }
        if (!openStatus.Ok()) {
            m_hComm = CommState::Failed;
        } else {
            m_hComm = CommState::Open;
            m_waitHandles = {m_hStopEvent->Fd(), m_hSendEvent->Fd(), m_backend->PortEventHandle()};

            m_timeouts.readIntervalTimeout = SecondsToMilliseconds(readIntervalTimeout);
            m_timeouts.readTotalTimeoutMultiplier =
                SecondsToMilliseconds(readTotalTimeoutMultiplier);
            m_timeouts.readTotalTimeoutConstant = SecondsToMilliseconds(readTotalTimeoutConstant);
            m_timeouts.writeTotalTimeoutMultiplier =
                SecondsToMilliseconds(writeTotalTimeoutMultiplier);
            m_timeouts.writeTotalTimeoutConstant = SecondsToMilliseconds(writeTotalTimeoutConstant);
            failedCall = ConfigureOpenDevice(baud, parity, databits, stopbits, configStatus);
            m_backend->Purge();
        }
    }

    m_lastOpenStatus = openStatus;
    // Boxes come up only once the lock is free.
    if (!openStatus.Ok()) {
        ShowOpenFailure(portnr, openStatus);
        return false;
    }
    if (failedCall != nullptr) {
        ReportFailure(failedCall, configStatus.code);
    }
    return true;
}

// The line's settings on the device just opened, under m_lock. They stop at
// the first call that fails: its name as the message gives it, with
// `status` set, or null.
const char* CSerialPort::ConfigureOpenDevice(int baud, char parity, int databits, int stopbits,
                                             SerialStatus& status) {
    if (status = m_backend->SetTimeouts(m_timeouts); !status.Ok()) {
        return "SetCommTimeouts()";
    }
    if (status = m_backend->SetEventMask(m_eventMask); !status.Ok()) {
        return "SetCommMask()";
    }
    if (status = m_backend->GetSettings(m_portSettings); !status.Ok()) {
        return "GetCommState()";
    }
    m_portSettings.eventChar = 'q';
    m_portSettings.rtsControl = RtsControl::Enable;
    m_portSettings.baudRate = baud;
    m_portSettings.parity = MapParity(parity);
    m_portSettings.dataBits = databits;
    m_portSettings.stopBits = MapStopBits(stopbits);
    if (status = m_backend->SetSettings(m_portSettings); !status.Ok()) {
        return "SetCommState()";
    }
    return nullptr;
}

std::string AccessDeniedHint(GroupStanding standing) {
    switch (standing) {
        case GroupStanding::NotListed:
            return kDialoutHint;
        case GroupStanding::ListedOnly:
            return kLoginAgainHint;
        case GroupStanding::Held:
        case GroupStanding::NoSuchGroup:
            return std::string();
    }
    return std::string();
}

// A device that is missing or refused gets its box; other failures of the
// open say nothing here (the caller reports them).
void CSerialPort::ShowOpenFailure(int portnr, const SerialStatus& status) {
    if (status.error == SerialError::FileNotFound) {
        ShowMessage(Format(kFileNotFoundText, portnr, status.code), kInitPortTitle);
    } else if (status.error == SerialError::AccessDenied) {
        std::string text = Format(kAccessDeniedText, portnr, status.code);
        if (status.code != EBUSY) {
            text += AccessDeniedHint(
                StandingInGroup(kSerialGroup, OwnProcessGroups(), kGroupFile, kPasswdFile));
        }
        ShowMessage(text, kInitPortTitle);
    }
}

bool CSerialPort::StartWorker(SerialPortInfo* record) {
    JoinWorker();
    m_workerExitCode = kExitNotEnded;
    try {
        m_hWorker = std::thread(&CSerialPort::WorkerMain, this, record);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CSerialPort::QueueWrite(const unsigned char* bytes, int length) {
    if (length < 0 || (bytes == nullptr && length > 0)) {
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_hComm.load() != CommState::Open) {
        return;
    }
    if (length > m_sendBufferSize) {
        std::fprintf(stderr, "COM%d: a send of %d bytes exceeds the %d-byte send buffer; dropped\n",
                     m_portNumber.load(), length, m_sendBufferSize);
        return;
    }
    if (length > 0) {
        std::memcpy(m_pSendBuffer.get(), bytes, static_cast<size_t>(length));
    }
    m_sendLength = length;
    m_sendPending = true;
    m_hSendEvent->Set();
}

void CSerialPort::RequestStop() {
    if (m_hStopEvent) {
        m_stopRequested = true;
        m_hStopEvent->Set();
    }
}

void CSerialPort::StopWorker() {
    JoinWorker();
}

void CSerialPort::JoinWorker() {
    if (tWorkerPort == this || !m_hWorker.joinable()) {
        return;
    }
    RequestStop();
    m_hWorker.join();
}

void CSerialPort::WorkerMain(SerialPortInfo* record) {
    tWorkerPort = this;
    m_bWorkerRunning = true;
    if (m_hComm.load() != CommState::None) {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_backend->Purge();
    }
    for (;;) {
        // A port already marked failed holds no usable device: that ends the
        // worker without a second message.
        if (m_hComm.load() != CommState::Failed) {
            SerialStatus armed;
            {
                std::lock_guard<std::recursive_mutex> guard(m_lock);
                armed = m_backend->ArmEventWait();
            }
            if (!armed.Ok()) {
                HandleWorkerFailure(WorkerCall::WaitCommEvent, armed);
            }
        }
        if (m_hComm.load() == CommState::Failed) {
            EndWorker();
            m_workerExitCode = kExitFailed;
            m_sendPending = false;
            m_bWorkerRunning = false;
            return;
        }

        switch (m_backend->Wait(m_waitHandles)) {
            case WaitResult::Stop: {
                {
                    std::lock_guard<std::recursive_mutex> guard(m_lock);
                    m_backend->CloseDevice();
                    m_hComm = CommState::None;
                }
                m_workerExitCode = kExitStopped;
                m_sendPending = false;
                m_bWorkerRunning = false;
                return;
            }
            case WaitResult::Send:
                TransmitQueued();
                break;
            case WaitResult::PortEvent: {
                uint32_t mask;
                {
                    std::lock_guard<std::recursive_mutex> guard(m_lock);
                    mask = m_backend->GetEventMask();
                }
                // The configured mask decides, not the event that occurred.
                if ((mask & EV_RXCHAR) != 0) {
                    ReceiveAvailable(record);
                }
                NotifyOwner(mask);
                break;
            }
            case WaitResult::Failed:
                ShowMessage(kReceiveErrorText, kReceiveErrorTitle);
                break;
        }
    }
}

void CSerialPort::TransmitQueued() {
    SerialStatus status;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // The mailbox is taken under the lock, so a request queued meanwhile
        // is either sent now whole or left, with its event, for the next turn.
        m_hSendEvent->Reset();
        int count = m_sendLength;
        if (count < 0 || count > m_sendBufferSize) {
            count = 0;
        }
        // Input not read yet is thrown away before every send.
        m_backend->Purge();
        status = m_backend->WriteAll(m_pSendBuffer.get(), count, m_hStopEvent->Fd());
        m_sendPending = false;
    }
    if (!status.Ok()) {
        HandleWorkerFailure(WorkerCall::WriteFile, status);
    }
    WriteTrace("%s:[Send Finish]\r\n");
}

void CSerialPort::ReceiveAvailable(SerialPortInfo* record) {
    WriteTrace("%s:[BeginReceive]\r\n");
    if (m_receiveBatch.empty()) {
        m_receiveBatch.resize(kReceiveBatchLimit);
    }
    while (!m_stopRequested.load()) {
        int received = 0;
        int asked = 0;
        SerialStatus status;
        {
            // One look at the queue and one read take whatever the driver
            // holds, under one lock.
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            int queued = 0;
            // A failing count (a device that went away) ends the step; the
            // next wait tells what happened.
            if (!m_backend->InputCount(queued).Ok() || queued <= 0) {
                break;
            }
            asked = std::min(queued, kReceiveBatchLimit);
            status =
                m_backend->ReadBytes(m_receiveBatch.data(), asked, received, m_hStopEvent->Fd());
        }
        if (!status.Ok()) {
            received = 0;
            HandleWorkerFailure(WorkerCall::ReadFile, status);
        }
        if (m_hComm.load() == CommState::Failed) {
            break;
        }
        // A read that failed or timed out hands nothing on. The bytes of a
        // batch go on one by one, in order, each after the sink has taken
        // the one before.
        for (int i = 0; m_sink != nullptr && i < received; ++i) {
            m_sink->OnReceiveByte(m_receiveBatch[static_cast<size_t>(i)], *record);
        }
        // The read emptied the queue as it was counted: what came since
        // wakes the next wait, which costs no more than counting again here
        // and spares that count at every packet of a paced line.
        if (received == asked && asked < kReceiveBatchLimit) {
            break;
        }
    }
}

void CSerialPort::EndWorker() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_backend->CloseDevice();  // MarkFailed has closed it already
    m_hComm = CommState::None;
}

void CSerialPort::MarkFailed() {
    // The device goes before any message box comes up: an adapter unplugged
    // and plugged in again while the box waits for OK must find its device
    // node free, or it comes back under another number.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_backend->CloseDevice();
    m_hComm = CommState::Failed;
}

void CSerialPort::NotifyOwner(uint32_t mask) {
    if (m_hOwnerWnd == nullptr) {
        return;
    }
    static const std::pair<uint32_t, int> notifications[] = {
        {EV_CTS, kNotifyCtsChanged}, {EV_RXFLAG, kNotifyEventChar}, {EV_BREAK, kNotifyBreak},
        {EV_ERR, kNotifyLineError},  {EV_RING, kNotifyRing},
    };
    for (const auto& [bit, message] : notifications) {
        if ((mask & bit) != 0) {
            m_hOwnerWnd->OnPortNotification(message, m_portNumber.load());
        }
    }
}

void CSerialPort::HandleWorkerFailure(WorkerCall call, const SerialStatus& status) {
    const int index = static_cast<int>(call);
    const int port = m_portNumber.load();
    switch (status.error) {
        case SerialError::None:
        case SerialError::Cancelled:  // a stop request, handled by the wait
            return;
        case SerialError::AccessDenied:
            MarkFailed();
            ShowMessage(Format(kWorkerAccessDeniedText, port, CallName(index), status.code),
                        CallTitle(index));
            return;
        case SerialError::InvalidHandle:
            MarkFailed();
            return;
        case SerialError::BadCommand:
            MarkFailed();
            ShowMessage(Format(kWorkerBadCommandText, port, CallName(index), status.code),
                        CallTitle(index));
            return;
        case SerialError::InvalidParameter:
            if (call == WorkerCall::WaitCommEvent) {
                return;
            }
            break;
        case SerialError::FileNotFound:
        case SerialError::Other:
            break;
    }
    // Any other code: a failed wait ends the port, a failed read or write
    // leaves it open.
    if (call == WorkerCall::WaitCommEvent) {
        MarkFailed();
    }
    ReportFailure(CallName(index), status.code);
}

void CSerialPort::ReportFailure(const char* name, int errorCode) {
    char buffer[kFailureTextSize];
    std::snprintf(buffer, sizeof buffer, kFailureFormat, name, SystemErrorText(errorCode).c_str(),
                  m_portNumber.load());
    std::string text(buffer);
    TrimIncompleteUtf8(text);
    ShowMessage(text, kFailureTitle);
}

// A trace that is off costs neither the clock nor the formatting.
void CSerialPort::WriteTrace(const char* format) {
    if (!m_trace.On()) return;
    char line[160];
    std::snprintf(line, sizeof line, format, FormatTimestamp().c_str());
    m_trace.Write(line);
}

void CSerialPort::ShowMessage(const std::string& text, const std::string& title) {
    const bool onWorker = tWorkerPort == this;
    ShowPortMessage(m_presenter, text, title, MessageIcon::Error,
                    onWorker && m_hStopEvent ? m_hStopEvent->Fd() : kOnUiThread);
}
