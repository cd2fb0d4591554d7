// An in-memory device for headless tests: it stands in for the serial link
// (IPortLink), decodes every command frame with the protocol module, answers
// from its own parameter set and feeds the reply bytes, one by one, to the
// receive sink, as a port worker would.
//
// Threads: the IPortLink calls and the set-up calls come from the test's
// user-interface thread. With Delivery::Worker the reply bytes are fed from
// the device's own thread; with Delivery::Synchronous they are fed inside
// SendHexCommand. Either way the sink only posts whole frames to the
// user-interface queue.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "serial/port_link.h"
#include "serial/port_record.h"

struct DeviceParam {
    std::string name;
    int32_t flags = 0;
    int32_t maxLength = 0;
    std::string value;  // raw bytes
};

enum class DeviceFault {
    None,
    ErrorText,    // reply text ";<command>_ERR", nothing applied
    WrongCode,    // the right text under code "0009"
    Silent,       // no reply at all
    BadChecksum,  // the reply's last byte damaged
    Noise,        // stray bytes before a normal reply
};

class CMemoryDevice : public IPortLink {
  public:
    enum class Delivery { Synchronous, Worker };

    explicit CMemoryDevice(Delivery delivery = Delivery::Worker);
    ~CMemoryDevice() override;
    CMemoryDevice(const CMemoryDevice&) = delete;
    CMemoryDevice& operator=(const CMemoryDevice&) = delete;

    void SetSink(IReceiveSink* sink);
    // COM numbers that OpenSerialPort accepts.
    void AddPort(int number);
    void SetParams(std::vector<DeviceParam> params);
    std::vector<DeviceParam> Params() const;       // as written by set commands
    std::vector<DeviceParam> SavedParams() const;  // as of the last save command
    // A fault for every command whose text starts with `commandPrefix`
    // ("#GET_PARAM.ITEMS", "#SET_b_", "#SAVE_PARAM.VALUE", ...).
    void SetFault(const std::string& commandPrefix, DeviceFault fault);
    void ClearFaults();

    // Feeds raw bytes to the sink as received on the record's port.
    void Inject(SerialPortInfo& record, std::vector<unsigned char> bytes);

    // Command texts received, in order; frames that did not decode are
    // logged as "<bad frame>".
    std::vector<std::string> Commands() const;
    size_t CommandCount() const;
    // True when no reply bytes are waiting to be fed.
    bool Idle() const;
    // Ends the delivery thread; later bytes are fed synchronously.
    void Stop();

    std::vector<std::pair<int, int>> OpenCalls() const;  // (number, baud)
    std::vector<SerialPortInfo*> Listed() const;

    SerialPortInfo* OpenSerialPort(int number, int baud) override;
    bool HasSerialPort(int number) override;
    void AppendSerialPort(SerialPortInfo* record) override;
    void SendHexCommand(SerialPortInfo& record, const std::string& hex) override;

  private:
    struct PendingBytes {
        SerialPortInfo* record;
        std::vector<unsigned char> bytes;
    };

    std::vector<unsigned char> Answer(const std::string& command);
    DeviceFault FaultFor(const std::string& command) const;
    void Deliver(SerialPortInfo& record, std::vector<unsigned char> bytes);
    void Feed(SerialPortInfo& record, const std::vector<unsigned char>& bytes);
    void WorkerLoop();

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<PendingBytes> deliveries;
    size_t inFlight = 0;
    bool stopping = false;
    std::thread worker;

    IReceiveSink* sink = nullptr;
    std::vector<int> ports;
    std::map<int, std::unique_ptr<SerialPortInfo>> records;
    std::vector<std::pair<int, SerialPortInfo*>> listed;
    std::vector<std::pair<int, int>> openCalls;
    std::vector<DeviceParam> params;
    std::vector<DeviceParam> saved;
    std::vector<std::pair<std::string, DeviceFault>> faults;
    std::vector<std::string> commands;
};

inline void PrintTo(CMemoryDevice::Delivery delivery, std::ostream* out) {
    *out << (delivery == CMemoryDevice::Delivery::Worker ? "worker thread" : "synchronous");
}
