#include "cli/watched_link.h"

#include "params/sequencer.h"
#include "protocol/commands.h"

namespace {

constexpr char kToolPrefix[] = "varnel-cli: ";
constexpr char kSetReplyStart[] = ";SET_";
constexpr char kSetReplyEnd[] = "_OK";

// The awaited reply ";SET_<name>_OK" names the parameter being written.
std::string SetNameOfReply(const std::string& expected) {
    const size_t start = sizeof(kSetReplyStart) - 1;
    const size_t end = sizeof(kSetReplyEnd) - 1;
    if (expected.size() < start + end) return expected;
    return expected.substr(start, expected.size() - start - end);
}

std::string JoinNames(const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& name : names) {
        if (!joined.empty()) joined += ", ";
        joined += name;
    }
    return joined;
}

}  // namespace

SerialPortInfo* CWatchedLink::OpenSerialPort(int number, int baud) {
    SerialPortInfo* record = inner.OpenSerialPort(number, baud);
    openFailed = record == nullptr;
    return record;
}

void CWatchedLink::BeginChain() {
    lastKind = Kind::None;
}

void CWatchedLink::SendHexCommand(SerialPortInfo& record, const std::string& hex) {
    // Reaching the next command confirms the one before it.
    if (lastKind == Kind::Set) {
        progress.written.push_back(progress.awaitedSet);
        progress.awaitedSet.clear();
    } else if (lastKind == Kind::Save) {
        progress.stored = true;
    }

    // The sequencer stores the awaited exchange before it sends.
    switch (record.exchangeState) {
        case EXCH_WAIT_ITEMS:
            lastKind = Kind::Items;
            lastCommand = varnel::kItemsCommand;
            break;
        case EXCH_WAIT_VALUES:
            lastKind = Kind::Values;
            lastCommand = varnel::kValuesCommand;
            break;
        case EXCH_WAIT_SET:
            lastKind = Kind::Set;
            progress.awaitedSet = SetNameOfReply(record.expectedReply);
            lastCommand = varnel::kSetCommandPrefix + progress.awaitedSet + "_";
            break;
        case EXCH_WAIT_SAVE:
            lastKind = Kind::Save;
            lastCommand = varnel::kSaveCommand;
            progress.saveSent = true;
            break;
        default:
            lastKind = Kind::None;
            lastCommand = hex;
            break;
    }
    ++sentCount;
    lastSendTime = Clock::now();
    inner.SendHexCommand(record, hex);
}

std::vector<std::string> DescribeWriteProgress(const WriteProgress& progress, bool setRefused) {
    const std::string prefix = kToolPrefix;
    const bool unconfirmedSet = !progress.awaitedSet.empty() && !setRefused;
    if (progress.written.empty() && !unconfirmedSet && !progress.saveSent) {
        return {prefix + "nothing was written to the device"};
    }
    std::vector<std::string> lines;
    if (!progress.written.empty()) {
        lines.push_back(
            prefix +
            (progress.stored ? "written to the device and stored: " : "written to the device: ") +
            JoinNames(progress.written));
    } else if (!unconfirmedSet) {
        lines.push_back(prefix + "no value was changed");
    }
    if (unconfirmedSet) {
        lines.push_back(prefix + "sent but not confirmed: " + progress.awaitedSet);
    }
    if (!progress.stored) {
        lines.push_back(prefix + (progress.saveSent
                                      ? "the store command was not confirmed"
                                      : "not stored: the store command was not sent"));
    } else if (progress.written.empty()) {
        lines.push_back(prefix + "the device confirmed the store");
    }
    return lines;
}
