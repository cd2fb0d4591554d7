/*
 * Plays the device's side of the exchange. A command frame is decoded, logged and answered from
 * the parameter set, and the reply reaches the sink either inside the call or through a queue that
 * a worker thread empties. The mutex guards parameters, faults, the command log and the queue. The
 * sink, ports and records are used without it, so the sink has to be set before replies flow.
 */
#include "tests/params/memory_device.h"

#include <algorithm>

#include "protocol/commands.h"
#include "protocol/protocol.h"

namespace {

constexpr char kWrongCode[] = "0009";
constexpr char kErrorSuffix[] = "_ERR";
// sizeof counts the terminating zero, hence the minus one; this needs the prefix to be a char
// array, not a pointer.
constexpr size_t kSetPrefixLength = sizeof(varnel::kSetCommandPrefix) - 1;
const std::vector<unsigned char> kNoise = {0x00, 0x7E, 0x51, 0x00, 0xFF, 0x13};

std::vector<unsigned char> FrameBytes(const std::string& code, const std::string& text) {
    std::string bytes = ChangeCharstr2Hexstr(getMTKCmd(code, text));
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

// A text shorter than the prefix does not match, and an empty prefix matches every text.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

CMemoryDevice::CMemoryDevice(Delivery delivery) {
    if (delivery == Delivery::Worker) worker = std::thread([this] { WorkerLoop(); });
}

CMemoryDevice::~CMemoryDevice() {
    Stop();
}

// The flag is set under the lock so that the worker cannot miss the wake-up between its test and
// its sleep. The join comes after the lock is released, because the worker needs the mutex to
// leave its loop. Replies still queued are not fed. A second call finds nothing to join.
void CMemoryDevice::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    if (worker.joinable()) worker.join();
}

void CMemoryDevice::SetSink(IReceiveSink* newSink) {
    sink = newSink;
}
void CMemoryDevice::AddPort(int number) {
    ports.push_back(number);
}

void CMemoryDevice::SetParams(std::vector<DeviceParam> newParams) {
    std::lock_guard<std::mutex> lock(mutex);
    // Copied first, since the next line moves the argument away.
    params = newParams;
    saved = std::move(newParams);
}

std::vector<DeviceParam> CMemoryDevice::Params() const {
    std::lock_guard<std::mutex> lock(mutex);
    return params;
}

std::vector<DeviceParam> CMemoryDevice::SavedParams() const {
    std::lock_guard<std::mutex> lock(mutex);
    return saved;
}

void CMemoryDevice::SetFault(const std::string& commandPrefix, DeviceFault fault) {
    std::lock_guard<std::mutex> lock(mutex);
    faults.emplace_back(commandPrefix, fault);
}

void CMemoryDevice::ClearFaults() {
    std::lock_guard<std::mutex> lock(mutex);
    faults.clear();
}

std::vector<std::string> CMemoryDevice::Commands() const {
    std::lock_guard<std::mutex> lock(mutex);
    return commands;
}

size_t CMemoryDevice::CommandCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return commands.size();
}

// A reply counts from queuing until it has been fed, so true also means that the worker is not
// halfway through one.
bool CMemoryDevice::Idle() const {
    std::lock_guard<std::mutex> lock(mutex);
    return inFlight == 0;
}

std::vector<std::pair<int, int>> CMemoryDevice::OpenCalls() const {
    return openCalls;
}

std::vector<SerialPortInfo*> CMemoryDevice::Listed() const {
    std::vector<SerialPortInfo*> result;
    for (const auto& entry : listed) result.push_back(entry.second);
    return result;
}

// Refused calls are logged too. Each accepted number gets one record, made at the first opening;
// later openings return the same pointer, which stays valid as long as the device.
SerialPortInfo* CMemoryDevice::OpenSerialPort(int number, int baud) {
    openCalls.emplace_back(number, baud);
    if (std::find(ports.begin(), ports.end(), number) == ports.end()) return nullptr;
    std::unique_ptr<SerialPortInfo>& record = records[number];
    if (!record) record = std::make_unique<SerialPortInfo>();
    return record.get();
}

bool CMemoryDevice::HasSerialPort(int number) {
    return std::any_of(listed.begin(), listed.end(),
                       [number](const auto& entry) { return entry.first == number; });
}

// The number is found by the record's address, so a record that this device did not hand out is
// not listed.
void CMemoryDevice::AppendSerialPort(SerialPortInfo* record) {
    for (const auto& [number, owned] : records) {
        if (owned.get() == record) listed.emplace_back(number, record);
    }
}

void CMemoryDevice::SendHexCommand(SerialPortInfo& record, const std::string& hex) {
    std::string bytes = ChangeCharstr2Hexstr(hex);
    unsigned char buffer[varnel::kRxBufferSize] = {};
    int32_t count = 0;
    bool whole = false;
    for (size_t i = 0; i < bytes.size() && !whole; ++i) {
        whole = UartReviceAnalysis(static_cast<unsigned char>(bytes[i]), buffer, &count);
        // The frame must end exactly on the last byte; one that completes earlier is dropped and
        // the loop goes on.
        whole = whole && i + 1 == bytes.size();
    }
    std::string command;
    if (whole) {
        command.assign(reinterpret_cast<const char*>(buffer) + varnel::kFrameHeaderSize,
                       static_cast<size_t>(count - varnel::kFrameOverhead));
    }
    std::vector<unsigned char> reply;
    {
        // The lock ends before Deliver, which takes the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(mutex);
        commands.push_back(whole ? command : "<bad frame>");
        if (whole) reply = Answer(command);
    }
    if (!reply.empty()) Deliver(record, std::move(reply));
}

// The first fault that fits wins: "#SET_" set before "#SET_b_" hides the later one.
DeviceFault CMemoryDevice::FaultFor(const std::string& command) const {
    for (const auto& [prefix, fault] : faults) {
        if (StartsWith(command, prefix)) return fault;
    }
    return DeviceFault::None;
}

// Builds the reply frame of one command; empty when the device stays silent.
// Runs with the mutex held.
std::vector<unsigned char> CMemoryDevice::Answer(const std::string& command) {
    DeviceFault fault = FaultFor(command);
    if (fault == DeviceFault::Silent) return {};
    bool refuse = fault == DeviceFault::ErrorText;

    std::string code;
    std::string reply;
    std::string name;  // of ";<name>_OK"
    if (command == varnel::kItemsCommand) {
        code = varnel::kItemsCode;
        name = "GET_PARAM.ITEMS";
        reply = varnel::kItemsReply;
        for (const DeviceParam& param : params) {
            // A parameter "a" with flags 3 and maximum length 4 becomes "&a+3+4".
            reply += "&" + param.name + "+" + std::to_string(param.flags) + "+" +
                     std::to_string(param.maxLength);
        }
    } else if (command == varnel::kValuesCommand) {
        code = varnel::kValuesCode;
        name = "GET_PARAM.VALUE";
        reply = varnel::kValuesReply;
        for (const DeviceParam& param : params) {
            // The byte count stands before the raw value: "AB" in "c" becomes "&c_2_AB".
            reply +=
                "&" + param.name + "_" + std::to_string(param.value.size()) + "_" + param.value;
        }
    } else if (command == varnel::kSaveCommand) {
        code = varnel::kSaveCode;
        name = "SAVE_PARAM.VALUE";
        reply = varnel::kSaveReply;
        if (!refuse) saved = params;
    } else if (StartsWith(command, varnel::kSetCommandPrefix)) {
        code = varnel::kSetCode;
        // The longest known name that fits "#SET_<name>_".
        DeviceParam* target = nullptr;
        // Names may contain "_": with "a" and "a_b" known, "#SET_a_b_1" fits both, and the longer
        // one wins, leaving "1" as the value.
        for (DeviceParam& param : params) {
            std::string head = varnel::kSetCommandPrefix + param.name + "_";
            if (StartsWith(command, head) && (!target || param.name.size() > target->name.size())) {
                target = &param;
            }
        }
        // An unknown name is cut at the next "_", or runs to the end without one, and is refused:
        // "#SET_zz_1" gives ";SET_zz_ERR".
        if (target == nullptr) {
            size_t end = command.find('_', kSetPrefixLength);
            size_t nameLength =
                end == std::string::npos ? std::string::npos : end - kSetPrefixLength;
            name = "SET_" + command.substr(kSetPrefixLength, nameLength);
            refuse = true;
        } else {
            name = "SET_" + target->name;
            // The extra one skips the "_" after the name. The match above proves it is there, so
            // an empty value is fine.
            if (!refuse) target->value = command.substr(kSetPrefixLength + target->name.size() + 1);
        }
        reply = ";" + name + "_OK";
    } else {
        return {};
    }
    if (refuse) reply = ";" + name + kErrorSuffix;
    // Changed only after the command was carried out, so a set or save under this fault still
    // takes effect.
    if (fault == DeviceFault::WrongCode) code = kWrongCode;

    std::vector<unsigned char> bytes = FrameBytes(code, reply);
    // Flipping all bits guarantees that the byte differs from the right one.
    if (fault == DeviceFault::BadChecksum) bytes.back() ^= 0xFF;
    if (fault == DeviceFault::Noise) bytes.insert(bytes.begin(), kNoise.begin(), kNoise.end());
    return bytes;
}

void CMemoryDevice::Inject(SerialPortInfo& record, std::vector<unsigned char> bytes) {
    Deliver(record, std::move(bytes));
}

void CMemoryDevice::Deliver(SerialPortInfo& record, std::vector<unsigned char> bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Test and queuing share one lock, so Stop cannot set its flag between them. Without a
        // running worker the bytes are fed on the caller's thread, after the lock is released.
        if (worker.joinable() && !stopping) {
            ++inFlight;
            deliveries.push_back(PendingBytes{&record, std::move(bytes)});
            wake.notify_all();
            return;
        }
    }
    Feed(record, bytes);
}

void CMemoryDevice::Feed(SerialPortInfo& record, const std::vector<unsigned char>& bytes) {
    // Without a sink the bytes are dropped.
    if (sink == nullptr) return;
    for (unsigned char byte : bytes) sink->OnReceiveByte(byte, record);
}

void CMemoryDevice::WorkerLoop() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || !deliveries.empty(); });
        // Tested before the queue, so stopping wins over waiting replies.
        if (stopping) return;
        PendingBytes next = std::move(deliveries.front());
        deliveries.pop_front();
        // Fed without the lock, so that other threads can use the device meanwhile and the sink
        // may call back into it.
        lock.unlock();
        Feed(*next.record, next.bytes);
        lock.lock();
        // Lowered only after feeding; doing it earlier would let Idle report true while bytes were
        // still on their way.
        --inFlight;
    }
}
