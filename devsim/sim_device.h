// The simulated device's command handling: collects received bytes into
// frames with the protocol module's UartReviceAnalysis, decodes the four
// commands, applies writes, asks for a store and builds the reply frame.
//
//   "#GET_PARAM.ITEMS"  (0005) -> ";GET_PARAM.ITEMS_OK_" + "&name+flags+max"...
//   "#GET_PARAM.VALUE"  (0006) -> ";GET_PARAM.VALUE_OK_" + "&name_len_" bytes...
//   "#SET_<name>_<bytes>" (0007) -> ";SET_<name>_OK"
//   "#SAVE_PARAM.VALUE" (0008) -> ";SAVE_PARAM.VALUE_OK"
//
// A refused command is answered with the same code and the command's name
// followed by "_ERR" (";SET_<name>_ERR", ";SAVE_PARAM.VALUE_ERR"): a write
// to an unknown or read-only name or beyond the maximum length, a store the
// state file did not take, a known command under another code, or a command
// the fault plan says to fail. Frames with any other text get no reply.
//
// Error model: nothing throws; every problem becomes a reply (or silence)
// and a trace line. Single-threaded: one object per device loop.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "devsim/device_param.h"
#include "protocol/commands.h"

namespace devsim {

enum class DeviceCommand { Items, Values, Set, Save };

// Misbehaviour on demand.
struct DeviceFaults {
    bool silent = false;                     // decode and trace, never act or answer
    int silentFirst = 0;                     // the first this many commands go unanswered
    std::set<DeviceCommand> failCommands;    // answered with the error text
    std::set<std::string> failSetNames;      // writes to these names are refused
    std::set<DeviceCommand> badLrcCommands;  // replies sent with a wrong checksum
    // Writes to these names are confirmed but the old value stays (a device
    // whose store of that value fails quietly).
    std::set<std::string> ignoreSetNames;
    bool ignoreAllSets = false;
};

class SimDevice {
  public:
    // Persists the values on a store; false (with a reason) refuses it.
    using StoreFunction = std::function<bool(const DeviceParams&, std::string& error)>;
    using TraceFunction = std::function<void(const std::string&)>;

    SimDevice(DeviceParams params, DeviceFaults faults, StoreFunction store,
              TraceFunction trace = nullptr);

    // One received byte; a reply frame (raw bytes) once it completes a
    // command that is answered.
    std::optional<std::string> OnByte(unsigned char byte);

    // One whole frame with a correct checksum, n bytes.
    std::optional<std::string> HandleFrame(const unsigned char* frame, int32_t n);

    // Forgets a partly received frame (the line dropped).
    void ResetReceiver() { rxLength = 0; }

    const DeviceParams& Params() const { return params; }

  private:
    std::optional<std::string> Answer(DeviceCommand command, const std::string& code,
                                      const std::string& text);
    // The reply text to a write command (its whole text, "#SET_" included).
    std::string HandleSet(const std::string& text);
    void Trace(const std::string& line) const;

    DeviceParams params;
    DeviceFaults faults;
    int unansweredLeft = 0;  // of faults.silentFirst
    StoreFunction store;
    TraceFunction trace;
    unsigned char rxBuffer[varnel::kRxBufferSize] = {};
    int32_t rxLength = 0;
};

// Bytes made readable for a trace line: printable ASCII as it is, any other
// byte as \xNN.
std::string PrintableBytes(const std::string& bytes);

}  // namespace devsim
