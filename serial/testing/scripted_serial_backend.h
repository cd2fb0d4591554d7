// A scripted serial device for tests: the port logic runs over it exactly
// as over a tty, while the test feeds input, makes calls fail on demand
// (access denied, device gone, a refused configuration call), holds the
// worker before its wait, and reads back every call the port made.
//
// CScriptedPorts installs itself as the serial back-end factory for its
// lifetime, so OpenSerialPort and ProbeSerialPort meet its devices too.
// Devices are found by path; AddComPort puts one where a COM number maps.
//
// Threads: every member of CScriptedDevice may be called from any thread;
// the device keeps its own lock. Waiting helpers take an upper bound and
// say whether the condition came true.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "serial/event_fd.h"
#include "serial/port_messages.h"
#include "serial/port_record.h"
#include "serial/serial_backend.h"

// The device calls an error can be injected into.
enum class ScriptedCall {
    Open,
    SetTimeouts,
    SetEventMask,
    GetSettings,
    SetSettings,
    Purge,
    InputCount,
    Read,
    WriteAll,
    ArmEventWait,
    Wait,  // the three-way wait itself fails (no errno)
};

inline constexpr std::chrono::milliseconds kScriptWaitLimit{10000};

class CScriptedDevice {
  public:
    CScriptedDevice();

    // Input the device sends; wakes a waiting worker.
    void FeedInput(const std::vector<unsigned char>& bytes);
    void FeedInput(const std::string& bytes);
    // A device event without input (a CTS change): one wake-up.
    void RaisePortEvent();
    // The device goes away: from now on the wait, the input count, reads
    // and writes fail with EIO, as a tty does after a hang-up.
    void HangUp();
    // The device is back, with nothing queued.
    void Reconnect();
    // Each read takes at most `bytes` of the queued input, as a driver that
    // hands over only part of what it reported (0: no limit).
    void LimitReads(size_t bytes);
    // Whether the probe finds the device (false: a node without hardware).
    // An open device is found all the same.
    void SetProbeAnswer(bool answer);

    // The next `times` calls of `call` fail with `code` (-1 times: always).
    void FailNext(ScriptedCall call, int code, int times = 1);

    // While held, the worker stops just before its three-way wait (a stop
    // request still passes), so a test can line up events that must meet
    // in one wait.
    void HoldWaits();
    void ReleaseWaits();
    bool WaitUntilParked(std::chrono::milliseconds limit = kScriptWaitLimit);

    // Waits until `condition` (run under the device's lock) holds.
    bool WaitUntil(const std::function<bool(const CScriptedDevice&)>& condition,
                   std::chrono::milliseconds limit = kScriptWaitLimit);

    // Waits until the port has made `call` at least `count` times in all
    // ("Arm" once: the worker has started and waits for events).
    bool WaitForCalls(const std::string& call, size_t count,
                      std::chrono::milliseconds limit = kScriptWaitLimit);

    // What the port did, in order: "Open", "SetTimeouts", "SetEventMask",
    // "GetSettings", "SetSettings", "Purge", "InputCount", "Read <capacity>",
    // "Write <hex>", "Arm", "Wait:Stop|Send|PortEvent|Failed", "Close".
    std::vector<std::string> Calls() const;
    std::vector<std::vector<unsigned char>> Writes() const;
    size_t PendingInput() const;
    bool IsOpen() const;
    int OpenCount() const;
    SerialTimeouts Timeouts() const;
    uint32_t EventMask() const;
    SerialSettings Settings() const;

    // Unlocked views for WaitUntil conditions.
    const std::vector<std::string>& CallsLocked() const { return m_calls; }
    const std::vector<std::vector<unsigned char>>& WritesLocked() const { return m_writes; }
    bool IsOpenLocked() const { return m_open; }

  private:
    friend class CScriptedSerialBackend;

    // Under m_mutex: consumes one injected failure of `call`, if any.
    bool TakeFailure(ScriptedCall call, int& code);
    void LogLocked(std::string entry);
    bool PortEventReadyLocked() const;
    void Wake();

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<unsigned char> m_input;
    size_t m_readLimit = 0;
    bool m_pendingEvent = false;
    bool m_hungUp = false;
    bool m_probeAnswer = true;
    bool m_open = false;
    int m_openCount = 0;
    bool m_held = false;
    bool m_parked = false;
    std::map<ScriptedCall, std::pair<int, int>> m_failures;  // call -> (errno, times left)
    std::vector<std::string> m_calls;
    std::vector<std::vector<unsigned char>> m_writes;
    SerialTimeouts m_timeouts;
    uint32_t m_eventMask = 0;
    SerialSettings m_settings;
    CEventFd m_wake;      // set on every change a waiting worker must see
    CEventFd m_gateOpen;  // set while waits are not held
};

// The devices of a test, by path, and the back ends over them that a test
// gives its link object (Backends) or its port objects (MakeBackend).
class CScriptedPorts {
  public:
    CScriptedPorts();
    CScriptedPorts(const CScriptedPorts&) = delete;
    CScriptedPorts& operator=(const CScriptedPorts&) = delete;

    std::shared_ptr<CScriptedDevice> AddDevice(const std::string& path);
    // A device at the path COM `number` maps to now.
    std::shared_ptr<CScriptedDevice> AddComPort(int number);
    void RemoveDevice(const std::string& path);
    std::shared_ptr<CScriptedDevice> Find(const std::string& path) const;
    // A back end over these devices.
    std::unique_ptr<ISerialBackend> MakeBackend();
    // A factory of such back ends, for a link object.
    SerialBackendFactory Backends();

    // Shared with the back ends made, which may outlive this object inside
    // a link object made before it.
    struct Registry {
        std::mutex mutex;
        std::map<std::string, std::shared_ptr<CScriptedDevice>> devices;
    };

  private:
    std::shared_ptr<Registry> m_registry;
};

// Collects every byte a port hands on, with the record it came with. An
// optional action runs for each byte (on the worker), e.g. to send.
class CRecordingSink : public IReceiveSink {
  public:
    void OnReceiveByte(unsigned char byte, SerialPortInfo& record) override;
    void SetAction(std::function<void(unsigned char, SerialPortInfo&)> action);
    std::vector<unsigned char> Bytes() const;
    std::vector<SerialPortInfo*> Records() const;
    bool WaitForBytes(size_t count, std::chrono::milliseconds limit = kScriptWaitLimit);

  private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<unsigned char> m_bytes;
    std::vector<SerialPortInfo*> m_records;
    std::function<void(unsigned char, SerialPortInfo&)> m_action;
};

// Records every message a port shows. Posted boxes close at once, or stay
// up until CloseAll when HoldPosted is set.
class CRecordingPresenter : public IPortMessagePresenter {
  public:
    struct Message {
        std::string text;
        std::string title;
        MessageIcon icon;
        bool posted;  // from a worker
    };

    void ShowModal(const std::string& text, const std::string& title, MessageIcon icon) override;
    void Post(const std::string& text, const std::string& title, MessageIcon icon,
              std::function<void()> closed) override;

    void HoldPosted(bool hold);
    // Runs on the posting thread as each box is posted, before it is
    // recorded, to note the state the box came up in.
    void SetPostAction(std::function<void(const Message&)> action);
    void CloseAll();
    std::vector<Message> Messages() const;
    bool WaitForMessages(size_t count, std::chrono::milliseconds limit = kScriptWaitLimit);

  private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Message> m_messages;
    bool m_hold = false;
    std::vector<std::function<void()>> m_open;
    std::function<void(const Message&)> m_postAction;
};
