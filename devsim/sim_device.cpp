/*
 * Runs the device's side of the protocol: bytes go in one at a time, and a finished command frame
 * yields at most one reply frame. OnByte collects the frame and HandleFrame identifies the command
 * by its text, then applies the silent and refusal faults before anything is carried out. Replies
 * leave through Answer, which can spoil the checksum. Writes change the parameters in memory, and
 * only a save hands them to the store function.
 */
#include "devsim/sim_device.h"

#include <algorithm>
#include <cstdio>

#include "devsim/reply_builder.h"
#include "protocol/protocol.h"

namespace devsim {

namespace {

constexpr char kErrorSuffix[] = "_ERR";
// An unknown name is echoed in the refusal, cut to keep the reply short.
constexpr size_t kMaxEchoedName = 64;

// Bytes 4 and 5 hold the command code: 0x00 0x07 becomes "0007". The caller must have checked the
// frame's length first.
std::string CodeText(const unsigned char* frame) {
    char code[5];
    std::snprintf(code, sizeof code, "%02X%02X", frame[4], frame[5]);
    return code;
}

const size_t kSetPrefixLength = std::string(varnel::kSetCommandPrefix).size();

// The command's name as it appears in replies: ";" in place of the "#".
std::string ReplyName(const char* command) {
    return std::string(";") + (command + 1);
}

// The name of a write that names no known parameter: up to the next "_".
std::string SetNameGuess(const std::string& text) {
    std::string rest = text.substr(kSetPrefixLength);
    // If there is no "_", find gives npos and the minimum is the 64-byte cap. A name with "_"
    // inside is cut at the first one: "foo_bar_1" gives "foo".
    return rest.substr(0, std::min(rest.find('_'), kMaxEchoedName));
}

std::string SetRefusal(const std::string& name) {
    return ";SET_" + name + kErrorSuffix;
}

}  // namespace

std::string PrintableBytes(const std::string& bytes) {
    std::string text;
    for (unsigned char c : bytes) {
        // The backslash is escaped too, so a literal \x41 in the data can't be confused with an
        // escaped byte.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            text += static_cast<char>(c);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            text += escaped;
        }
    }
    return text;
}

SimDevice::SimDevice(DeviceParams params, DeviceFaults faults, StoreFunction store,
                     TraceFunction trace)
    : params(std::move(params)),
      faults(std::move(faults)),
      store(std::move(store)),
      trace(std::move(trace)) {
    // `this->` matters: the plain name is the constructor's parameter, which has already been
    // moved from.
    unansweredLeft = this->faults.silentFirst;
}

void SimDevice::Trace(const std::string& line) const {
    if (trace) trace(line);
}

std::optional<std::string> SimDevice::OnByte(unsigned char byte) {
    // The protocol module trusts the announced length; never let a frame
    // grow past the buffer.
    if (rxLength >= varnel::kRxBufferSize) rxLength = 0;
    if (!UartReviceAnalysis(byte, rxBuffer, &rxLength)) return std::nullopt;
    int32_t n = rxLength;
    // Cleared before the frame is handled so that the next byte starts a new one; the buffer's
    // contents stay valid for the call below.
    rxLength = 0;
    return HandleFrame(rxBuffer, n);
}

std::optional<std::string> SimDevice::HandleFrame(const unsigned char* frame, int32_t n) {
    if (n < varnel::kFrameOverhead) return std::nullopt;
    const std::string code = CodeText(frame);
    const std::string text(reinterpret_cast<const char*>(frame + varnel::kFrameHeaderSize),
                           static_cast<size_t>(n - varnel::kFrameOverhead));
    Trace("rx " + code + " " + PrintableBytes(text));

    DeviceCommand command;
    const char* ownCode;
    std::string refusal;
    // The fixed commands must match in full, while a write matches by prefix. A write leaves
    // `refusal` empty because its text depends on the parameter name.
    if (text == varnel::kItemsCommand) {
        command = DeviceCommand::Items;
        ownCode = varnel::kItemsCode;
        refusal = ReplyName(varnel::kItemsCommand) + kErrorSuffix;
    } else if (text == varnel::kValuesCommand) {
        command = DeviceCommand::Values;
        ownCode = varnel::kValuesCode;
        refusal = ReplyName(varnel::kValuesCommand) + kErrorSuffix;
    } else if (text == varnel::kSaveCommand) {
        command = DeviceCommand::Save;
        ownCode = varnel::kSaveCode;
        refusal = ReplyName(varnel::kSaveCommand) + kErrorSuffix;
    } else if (text.starts_with(varnel::kSetCommandPrefix)) {
        command = DeviceCommand::Set;
        ownCode = varnel::kSetCode;
    } else {
        Trace("unknown command, no reply");
        return std::nullopt;
    }

    if (faults.silent) {
        Trace("silent, no reply");
        return std::nullopt;
    }
    // Unknown texts have already returned, so only recognised commands use up the count. Such a
    // command isn't carried out either: a write among them changes nothing.
    if (unansweredLeft > 0) {
        --unansweredLeft;
        Trace("silent for this command, no reply");
        return std::nullopt;
    }
    if (!CmdAnalysisy(frame, ownCode)) {
        Trace("code " + code + " does not belong to this command (" + ownCode + ")");
        if (command == DeviceCommand::Set) refusal = SetRefusal(SetNameGuess(text));
        // Answers under the code that was received, not the one the command should have had.
        return Answer(command, code, refusal);
    }
    // Writes are left to HandleSet, which knows the name that the refusal has to carry.
    if (command != DeviceCommand::Set && faults.failCommands.count(command)) {
        Trace("refused on request");
        return Answer(command, code, refusal);
    }

    switch (command) {
        case DeviceCommand::Items:
            return Answer(command, code, ItemsReplyText(params));
        case DeviceCommand::Values:
            return Answer(command, code, ValuesReplyText(params));
        case DeviceCommand::Set:
            return Answer(command, code, HandleSet(text));
        case DeviceCommand::Save: {
            std::string error;
            // Without a store function a save is confirmed and nothing is persisted.
            if (store && !store(params, error)) {
                Trace("store failed: " + error);
                return Answer(command, code, refusal);
            }
            return Answer(command, code, varnel::kSaveReply);
        }
    }
    return std::nullopt;
}

std::string SimDevice::HandleSet(const std::string& text) {
    const std::string rest = text.substr(kSetPrefixLength);
    // The name ends at a "_", but names may hold "_" themselves: take the
    // longest known name that is followed by "_".
    DeviceParam* target = nullptr;
    for (DeviceParam& param : params) {
        // The size test comes first so that the index of the "_" is inside `rest`. With parameters
        // "com" and "com_speed", the text "com_speed_9" fits both, and the longer name wins with
        // the value "9".
        if (rest.size() > param.name.size() && rest.starts_with(param.name) &&
            rest[param.name.size()] == '_' &&
            (!target || param.name.size() > target->name.size())) {
            target = &param;
        }
    }
    if (!target) {
        std::string name = SetNameGuess(text);
        Trace("unknown parameter " + PrintableBytes(name));
        return SetRefusal(name);
    }
    const std::string& name = target->name;
    // The value is everything after the separator, so it may be empty or hold "_" itself.
    std::string bytes = rest.substr(name.size() + 1);
    // The order decides the outcome: a name on the ignore list is still refused when it is
    // read-only or the value is too long. Branches that don't return fall through to the refusal
    // at the end.
    if (faults.failCommands.count(DeviceCommand::Set) || faults.failSetNames.count(name)) {
        Trace("write to " + name + " refused on request");
    } else if ((target->flags & kSettableFlag) == 0) {
        Trace(name + " is read-only");
    } else if (bytes.size() > static_cast<size_t>(target->maxLength)) {
        Trace(name + ": " + std::to_string(bytes.size()) + " bytes, more than " +
              std::to_string(target->maxLength));
    } else if (faults.ignoreAllSets || faults.ignoreSetNames.count(name)) {
        Trace("write to " + name + " confirmed but not applied, on request");
        return ";SET_" + name + "_OK";
    } else {
        target->value = bytes;
        return ";SET_" + name + "_OK";
    }
    return SetRefusal(name);
}

std::optional<std::string> SimDevice::Answer(DeviceCommand command, const std::string& code,
                                             const std::string& text) {
    // Chosen by command, so refusals of that command get the wrong checksum as well.
    bool corrupt = faults.badLrcCommands.count(command) > 0;
    Trace("tx " + code + " " + PrintableBytes(text) + (corrupt ? " (wrong LRC)" : ""));
    return ReplyFrame(code, text, corrupt);
}

}  // namespace devsim
