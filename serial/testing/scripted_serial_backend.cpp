/*
 * Plays a serial device in memory, so that port code can run against queued input, injected errors
 * and a call log. A back end finds its device by path in a registry shared with CScriptedPorts;
 * calls such as reads and writes lock the device, log themselves, check for an injected failure
 * and then change the state. The worker's wait polls real descriptors, and a change made by the
 * test sets the wake descriptor so that the worker looks at the state again. The sink and the
 * presenter record what the port hands on and run test callbacks with their locks released.
 */
#include "serial/testing/scripted_serial_backend.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <utility>

#include "os/poll_wait.h"
#include "protocol/hex_format.h"
#include "serial/discovery/com_ports.h"

namespace {

std::string HexOf(const unsigned char* data, int length) {
    return varnel::BytesToHex(
        std::string_view(reinterpret_cast<const char*>(data), static_cast<size_t>(length)),
        varnel::HexCase::Upper);
}

}  // namespace

// ---------------------------------------------------------------- device

CScriptedDevice::CScriptedDevice() {
    m_gateOpen.Set();
}

void CScriptedDevice::FeedInput(const std::vector<unsigned char>& bytes) {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_input.insert(m_input.end(), bytes.begin(), bytes.end());
    }
    Wake();
}

void CScriptedDevice::FeedInput(const std::string& bytes) {
    FeedInput(std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

void CScriptedDevice::RaisePortEvent() {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_pendingEvent = true;
    }
    Wake();
}

void CScriptedDevice::HangUp() {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_hungUp = true;
        // Input not yet read is lost with the line. m_hungUp stays set until Reconnect, so a wait
        // in between finds a port event ready, and the InputCount or read after it fails with
        // kHangUpErrno.
        m_input.clear();
    }
    Wake();
}

void CScriptedDevice::Reconnect() {
    // Only the line state is reset: injected failures, the event mask, the settings and m_open
    // stay as they were.
    std::lock_guard<std::mutex> guard(m_mutex);
    m_hungUp = false;
    m_input.clear();
    m_pendingEvent = false;
}

void CScriptedDevice::LimitReads(size_t bytes) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_readLimit = bytes;
}

void CScriptedDevice::SetProbeAnswer(bool answer) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_probeAnswer = answer;
}

void CScriptedDevice::FailNext(ScriptedCall call, int code, int times) {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_failures[call] = {code, times};
    }
    // A worker may already be blocked in Wait. The wake sends it round its loop, where it meets a
    // failure set for ScriptedCall::Wait without needing another event.
    Wake();
}

void CScriptedDevice::HoldWaits() {
    std::lock_guard<std::mutex> guard(m_mutex);
    // m_held and the gate descriptor change under one lock, so PassGate cannot see a hold while
    // the gate still reads as open. A worker already past the gate is not stopped until its next
    // wait.
    m_held = true;
    m_gateOpen.Reset();
}

void CScriptedDevice::ReleaseWaits() {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_held = false;
        m_gateOpen.Set();
    }
    m_changed.notify_all();
}

bool CScriptedDevice::WaitUntilParked(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // A parked worker stays put until ReleaseWaits or a stop request, so events fed after this
    // returns true are in place when it goes on to poll.
    return m_changed.wait_for(lock, limit, [this] { return m_parked; });
}

bool CScriptedDevice::WaitUntil(const std::function<bool(const CScriptedDevice&)>& condition,
                                std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition runs with m_mutex held, at the start and after each notify. It must use the
    // Locked views: Calls() or IsOpen() would lock the same non-recursive mutex again.
    return m_changed.wait_for(lock, limit, [&] { return condition(*this); });
}

bool CScriptedDevice::WaitForCalls(const std::string& call, size_t count,
                                   std::chrono::milliseconds limit) {
    return WaitUntil(
        [&](const CScriptedDevice& device) {
            size_t made = 0;
            for (const std::string& entry : device.m_calls) {
                // Entries are compared whole: after "Arm", "Read 16", "Arm" the call "Arm" gives
                // 2, while "Read" gives 0 because the logged text carries the capacity.
                made += entry == call ? 1 : 0;
            }
            return made >= count;
        },
        limit);
}

std::vector<std::string> CScriptedDevice::Calls() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_calls;
}

std::vector<std::vector<unsigned char>> CScriptedDevice::Writes() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_writes;
}

size_t CScriptedDevice::PendingInput() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_input.size();
}

bool CScriptedDevice::IsOpen() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_open;
}

int CScriptedDevice::OpenCount() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_openCount;
}

SerialTimeouts CScriptedDevice::Timeouts() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_timeouts;
}

uint32_t CScriptedDevice::EventMask() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_eventMask;
}

SerialSettings CScriptedDevice::Settings() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_settings;
}

bool CScriptedDevice::TakeFailure(ScriptedCall call, int& code) {
    auto found = m_failures.find(call);
    if (found == m_failures.end()) {
        return false;
    }
    code = found->second.first;
    // A reference into the map, so the countdown is kept. With times 2 the first call leaves 1,
    // the second reaches 0 and erases the entry, and the third succeeds. With -1 the count is left
    // alone and the entry stays.
    int& timesLeft = found->second.second;
    if (timesLeft > 0 && --timesLeft == 0) {
        m_failures.erase(found);
    }
    return true;
}

void CScriptedDevice::LogLocked(std::string entry) {
    m_calls.push_back(std::move(entry));
    // The caller still holds m_mutex, so a test thread woken here sees the entry only after the
    // caller has finished its change and let go of the lock.
    m_changed.notify_all();
}

bool CScriptedDevice::PortEventReadyLocked() const {
    // Input is ready only when the mask has EV_RXCHAR; with the initial mask of 0, queued bytes
    // alone report nothing. Raised events and a hang-up ignore the mask. Input and a hang-up stay
    // ready from wait to wait, while m_pendingEvent is used up by one.
    return (!m_input.empty() && (m_eventMask & EV_RXCHAR) != 0) || m_pendingEvent || m_hungUp;
}

void CScriptedDevice::Wake() {
    m_wake.Set();
    m_changed.notify_all();
}

// ---------------------------------------------------------------- back end

class CScriptedSerialBackend : public ISerialBackend {
  public:
    explicit CScriptedSerialBackend(std::shared_ptr<CScriptedPorts::Registry> registry)
        : m_registry(std::move(registry)) {}
    ~CScriptedSerialBackend() override { CloseDevice(); }

    SerialStatus OpenDevice(const std::string& path) override {
        // Whatever this back end had open goes first, so opening the same path again does not meet
        // its own m_open and return EBUSY.
        CloseDevice();
        std::shared_ptr<CScriptedDevice> device = Lookup(path);
        if (!device) {
            return SerialStatus::FromErrno(ENOENT);
        }
        std::lock_guard<std::mutex> guard(device->m_mutex);
        device->LogLocked("Open");
        int code = 0;
        // The attempt is logged before it can fail, so "Open" entries count attempts while
        // m_openCount counts successes. An injected code is returned ahead of EBUSY.
        if (device->TakeFailure(ScriptedCall::Open, code)) {
            return SerialStatus::FromErrno(code);
        }
        if (device->m_open) {
            return SerialStatus::FromErrno(EBUSY);
        }
        device->m_open = true;
        ++device->m_openCount;
        m_device = device;
        return SerialStatus::Success();
    }

    void CloseDevice() override {
        if (!m_device) {
            return;
        }
        {
            // The inner scope ends the guard before m_device.reset(), which may drop the last
            // reference and destroy the mutex.
            std::lock_guard<std::mutex> guard(m_device->m_mutex);
            m_device->m_open = false;
            m_device->LogLocked("Close");
        }
        m_device.reset();
    }

    bool ProbeDevice(const std::string& path) override {
        std::shared_ptr<CScriptedDevice> device = Lookup(path);
        if (!device) {
            return false;
        }
        // As on a tty, a device held by someone else is still offered.
        std::lock_guard<std::mutex> guard(device->m_mutex);
        return device->m_probeAnswer;
    }

    SerialStatus SetTimeouts(const SerialTimeouts& timeouts) override {
        return Call(ScriptedCall::SetTimeouts, "SetTimeouts",
                    [&](CScriptedDevice& device) { device.m_timeouts = timeouts; });
    }

    SerialStatus SetEventMask(uint32_t mask) override {
        return Call(ScriptedCall::SetEventMask, "SetEventMask",
                    [&](CScriptedDevice& device) { device.m_eventMask = mask; });
    }

    uint32_t GetEventMask() override {
        if (!m_device) {
            return 0;
        }
        std::lock_guard<std::mutex> guard(m_device->m_mutex);
        return m_device->m_eventMask;
    }

    SerialStatus GetSettings(SerialSettings& settings) override {
        return Call(ScriptedCall::GetSettings, "GetSettings",
                    [&](CScriptedDevice& device) { settings = device.m_settings; });
    }

    SerialStatus SetSettings(const SerialSettings& settings) override {
        return Call(ScriptedCall::SetSettings, "SetSettings",
                    [&](CScriptedDevice& device) { device.m_settings = settings; });
    }

    SerialStatus Purge() override {
        return Call(ScriptedCall::Purge, "Purge", [](CScriptedDevice& device) {
            // The raised event goes with the input, or the next wait would report something from
            // before the purge. A hang-up is not cleared.
            device.m_input.clear();
            device.m_pendingEvent = false;
        });
    }

    SerialStatus InputCount(int& count) override {
        count = 0;
        return Call(
            ScriptedCall::InputCount, "InputCount",
            [&](CScriptedDevice& device) { count = static_cast<int>(device.m_input.size()); },
            true);
    }

    SerialStatus ReadBytes(unsigned char* buffer, int capacity, int& received,
                           int /*stopFd*/) override {
        received = 0;
        return Call(
            ScriptedCall::Read, "Read " + std::to_string(capacity),
            [&](CScriptedDevice& device) {
                // A negative capacity becomes 0 before the cast, which would otherwise make it
                // huge. With 10 bytes queued, capacity 8 and a read limit of 3, take goes from 8
                // to 3 and 7 bytes stay queued, although InputCount had reported 10.
                size_t take =
                    std::min(device.m_input.size(), static_cast<size_t>(std::max(capacity, 0)));
                if (device.m_readLimit > 0) {
                    take = std::min(take, device.m_readLimit);
                }
                std::copy_n(device.m_input.begin(), take, buffer);
                device.m_input.erase(device.m_input.begin(),
                                     device.m_input.begin() + static_cast<std::ptrdiff_t>(take));
                received = static_cast<int>(take);
            },
            true);
    }

    SerialStatus WriteAll(const unsigned char* data, int length, int /*stopFd*/) override {
        // The bytes are in the log entry even when the call then fails; m_writes gets them only on
        // success.
        return Call(
            ScriptedCall::WriteAll, "Write " + HexOf(data, length),
            [&](CScriptedDevice& device) { device.m_writes.emplace_back(data, data + length); },
            true);
    }

    SerialStatus ArmEventWait() override {
        return Call(
            ScriptedCall::ArmEventWait, "Arm", [](CScriptedDevice&) {}, true);
    }

    int PortEventHandle() const override { return m_device ? m_device->m_wake.Fd() : -1; }

    WaitResult Wait(const WaitHandles& handles) override {
        std::shared_ptr<CScriptedDevice> device = m_device;
        if (!device) {
            return PlainWait(handles);
        }
        PassGate(*device, handles[kStopHandle]);
        for (;;) {
            // Reset comes before the state is read. A change made after it sets the descriptor
            // again and ends the poll; resetting after the read could wipe out that signal and
            // leave the worker asleep with input queued.
            device->m_wake.Reset();
            bool ready;
            {
                std::lock_guard<std::mutex> guard(device->m_mutex);
                int code = 0;
                if (device->TakeFailure(ScriptedCall::Wait, code)) {
                    device->LogLocked("Wait:Failed");
                    return WaitResult::Failed;
                }
                ready = device->PortEventReadyLocked();
            }
            pollfd entries[3] = {{handles[kStopHandle], POLLIN, 0},
                                 {handles[kSendHandle], POLLIN, 0},
                                 {device->m_wake.Fd(), POLLIN, 0}};
            // With an event ready the poll only looks, with timeout 0, so that a stop or send
            // request already set is found and wins. Otherwise it blocks until one of the three is
            // set.
            if (PollWait(entries, 3, ready ? 0 : -1) < 0) {
                return WaitResult::Failed;
            }
            std::lock_guard<std::mutex> guard(device->m_mutex);
            // Stop is tested before send, and send before the port event. A port event passed over
            // here stays pending for a later wait.
            if (entries[kStopHandle].revents != 0) {
                device->LogLocked("Wait:Stop");
                return WaitResult::Stop;
            }
            if (entries[kSendHandle].revents != 0) {
                device->LogLocked("Wait:Send");
                return WaitResult::Send;
            }
            // If only the wake descriptor fired, ready is still false from before the poll: the
            // loop goes round and reads the state anew.
            if (ready) {
                // Queued input is left for ReadBytes, so later waits report it again until it is
                // drained.
                device->m_pendingEvent = false;
                device->LogLocked("Wait:PortEvent");
                return WaitResult::PortEvent;
            }
        }
    }

  private:
    std::shared_ptr<CScriptedDevice> Lookup(const std::string& path) {
        std::lock_guard<std::mutex> guard(m_registry->mutex);
        auto found = m_registry->devices.find(path);
        return found == m_registry->devices.end() ? nullptr : found->second;
    }

    // Logs the call, applies an injected failure or, for the calls that meet
    // the line, a hang-up; otherwise runs `apply`.
    template <typename Apply>
    SerialStatus Call(ScriptedCall call, std::string name, Apply apply,
                      bool failsWhenHungUp = false) {
        if (!m_device) {
            return SerialStatus::FromErrno(EBADF);
        }
        std::lock_guard<std::mutex> guard(m_device->m_mutex);
        m_device->LogLocked(std::move(name));
        int code = 0;
        // An injected code comes before the hang-up, so a test can still choose the error on a
        // dead line. Either way `apply` is skipped and the state stays as it was.
        if (m_device->TakeFailure(call, code)) {
            return SerialStatus::FromErrno(code);
        }
        if (failsWhenHungUp && m_device->m_hungUp) {
            return SerialStatus::FromErrno(kHangUpErrno);
        }
        // Runs with the device's lock held, so it must work on the fields directly; the public
        // members would lock again.
        apply(*m_device);
        return SerialStatus::Success();
    }

    void PassGate(CScriptedDevice& device, int stopFd) {
        {
            std::lock_guard<std::mutex> guard(device.m_mutex);
            if (!device.m_held) {
                return;
            }
            device.m_parked = true;
        }
        device.m_changed.notify_all();
        // Stop is polled too, or a held worker could not be shut down. Polling consumes nothing,
        // so Wait finds the stop request again in its own poll.
        pollfd entries[2] = {{device.m_gateOpen.Fd(), POLLIN, 0}, {stopFd, POLLIN, 0}};
        PollWait(entries, 2, -1);
        std::lock_guard<std::mutex> guard(device.m_mutex);
        device.m_parked = false;
    }

    static WaitResult PlainWait(const WaitHandles& handles) {
        pollfd entries[2] = {{handles[kStopHandle], POLLIN, 0}, {handles[kSendHandle], POLLIN, 0}};
        if (PollWait(entries, 2, -1) < 0) {
            return WaitResult::Failed;
        }
        return entries[0].revents != 0 ? WaitResult::Stop : WaitResult::Send;
    }

    std::shared_ptr<CScriptedPorts::Registry> m_registry;
    std::shared_ptr<CScriptedDevice> m_device;
};

// ---------------------------------------------------------------- ports

CScriptedPorts::CScriptedPorts() : m_registry(std::make_shared<Registry>()) {}

std::shared_ptr<CScriptedDevice> CScriptedPorts::AddDevice(const std::string& path) {
    auto device = std::make_shared<CScriptedDevice>();
    std::lock_guard<std::mutex> guard(m_registry->mutex);
    // A device already at this path is replaced in the map; a back end that has the old one open
    // keeps it through its own shared_ptr. The same holds after RemoveDevice.
    m_registry->devices[path] = device;
    return device;
}

std::shared_ptr<CScriptedDevice> CScriptedPorts::AddComPort(int number) {
    return AddDevice(ComDevicePath(number));
}

void CScriptedPorts::RemoveDevice(const std::string& path) {
    std::lock_guard<std::mutex> guard(m_registry->mutex);
    m_registry->devices.erase(path);
}

std::shared_ptr<CScriptedDevice> CScriptedPorts::Find(const std::string& path) const {
    std::lock_guard<std::mutex> guard(m_registry->mutex);
    auto found = m_registry->devices.find(path);
    return found == m_registry->devices.end() ? nullptr : found->second;
}

std::unique_ptr<ISerialBackend> CScriptedPorts::MakeBackend() {
    return std::make_unique<CScriptedSerialBackend>(m_registry);
}

SerialBackendFactory CScriptedPorts::Backends() {
    std::shared_ptr<Registry> registry = m_registry;
    return [registry] { return std::make_unique<CScriptedSerialBackend>(registry); };
}

// ---------------------------------------------------------------- sink

void CRecordingSink::OnReceiveByte(unsigned char byte, SerialPortInfo& record) {
    std::function<void(unsigned char, SerialPortInfo&)> action;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_bytes.push_back(byte);
        // Kept as an address, at the same index as its byte in m_bytes. Reading through it needs
        // the port's record to be still alive.
        m_records.push_back(&record);
        // Copied so that it runs unlocked: the action may call Bytes() or SetAction without
        // locking m_mutex twice.
        action = m_action;
    }
    if (action) {
        action(byte, record);
    }
    m_changed.notify_all();
}

void CRecordingSink::SetAction(std::function<void(unsigned char, SerialPortInfo&)> action) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_action = std::move(action);
}

std::vector<unsigned char> CRecordingSink::Bytes() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_bytes;
}

std::vector<SerialPortInfo*> CRecordingSink::Records() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_records;
}

bool CRecordingSink::WaitForBytes(size_t count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_bytes.size() >= count; });
}

// ---------------------------------------------------------------- presenter

void CRecordingPresenter::ShowModal(const std::string& text, const std::string& title,
                                    MessageIcon icon) {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_messages.push_back({text, title, icon, false});
    }
    m_changed.notify_all();
}

void CRecordingPresenter::Post(const std::string& text, const std::string& title, MessageIcon icon,
                               std::function<void()> closed) {
    const Message message{text, title, icon, true};
    std::function<void(const Message&)> action;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        action = m_postAction;
    }
    if (action) {
        action(message);
    }
    bool closeNow;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_messages.push_back(message);
        // The choice and the push share one lock, so a CloseAll from another thread either finds
        // this box or comes before it.
        closeNow = !m_hold;
        if (m_hold) {
            m_open.push_back(closed);
        }
    }
    m_changed.notify_all();
    if (closeNow) {
        // Called after the box is recorded and without the lock, so the callback may post the next
        // box or read Messages().
        closed();
    }
}

void CRecordingPresenter::HoldPosted(bool hold) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_hold = hold;
}

void CRecordingPresenter::SetPostAction(std::function<void(const Message&)> action) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_postAction = std::move(action);
}

void CRecordingPresenter::CloseAll() {
    std::vector<std::function<void()>> open;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // The swap empties the list under the lock, and the callbacks run without it. A box that
        // one of them posts while holding is on waits for the next CloseAll.
        open.swap(m_open);
    }
    for (auto& closed : open) {
        closed();
    }
}

std::vector<CRecordingPresenter::Message> CRecordingPresenter::Messages() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_messages;
}

bool CRecordingPresenter::WaitForMessages(size_t count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_messages.size() >= count; });
}
