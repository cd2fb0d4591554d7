/*
 * Notes each command on its way to the wrapped link and turns the notes into the lines a user
 * reads about a write. A confirmation is not seen directly: SendHexCommand takes the sending of
 * the next command as proof that the set or save before it succeeded, and lastKind carries that
 * from call to call. DescribeWriteProgress words the resulting WriteProgress, and
 * IsWriteProgressLine recognises those lines through the same constants.
 */
#include "cli/watched_link.h"

#include "params/sequencer.h"
#include "protocol/commands.h"

namespace {

constexpr char kToolPrefix[] = "varnel-cli: ";
constexpr char kNothingWritten[] = "nothing was written to the device";
constexpr char kWrittenAndStored[] = "written to the device and stored: ";
constexpr char kWritten[] = "written to the device: ";
constexpr char kNoValueChanged[] = "no value was changed";
constexpr char kSentNotConfirmed[] = "sent but not confirmed: ";
constexpr char kStoreNotConfirmed[] = "the store command was not confirmed";
constexpr char kStoreNotSent[] = "not stored: the store command was not sent";
constexpr char kStoreConfirmed[] = "the device confirmed the store";
constexpr char kSetReplyStart[] = ";SET_";
constexpr char kSetReplyEnd[] = "_OK";

// The awaited reply ";SET_<name>_OK" names the parameter being written.
std::string SetNameOfReply(const std::string& expected) {
    const size_t start = sizeof(kSetReplyStart) - 1;
    const size_t end = sizeof(kSetReplyEnd) - 1;
    // Only the length is tested, so that the subtraction below can't wrap. ";SET_BAUD_OK" has 12
    // characters: 5 and 3 go, "BAUD" stays.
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

// Without this reset, the first command of a new chain would count as confirmation of the last set
// or save of the chain before.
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
            // The recorded text ends after the name; the value sent is not in it.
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
    // A refused set had an answer, so it is not listed as unconfirmed. With A written and B
    // refused, the lines name A and say that the store command was not sent.
    const bool unconfirmedSet = !progress.awaitedSet.empty() && !setRefused;
    if (progress.written.empty() && !unconfirmedSet && !progress.saveSent) {
        return {prefix + kNothingWritten};
    }
    std::vector<std::string> lines;
    if (!progress.written.empty()) {
        lines.push_back(prefix + (progress.stored ? kWrittenAndStored : kWritten) +
                        JoinNames(progress.written));
    } else if (!unconfirmedSet) {
        lines.push_back(prefix + kNoValueChanged);
    }
    if (unconfirmedSet) {
        lines.push_back(prefix + kSentNotConfirmed + progress.awaitedSet);
    }
    // A confirmed store gets a line of its own only when no names were written, since otherwise
    // the first line already says "and stored".
    if (!progress.stored) {
        lines.push_back(prefix + (progress.saveSent ? kStoreNotConfirmed : kStoreNotSent));
    } else if (progress.written.empty()) {
        lines.push_back(prefix + kStoreConfirmed);
    }
    return lines;
}

bool IsWriteProgressLine(const std::string& line) {
    if (line.rfind(kToolPrefix, 0) != 0) return false;
    const std::string rest = line.substr(sizeof(kToolPrefix) - 1);
    for (const char* whole :
         {kNothingWritten, kNoValueChanged, kStoreNotConfirmed, kStoreNotSent, kStoreConfirmed}) {
        if (rest == whole) return true;
    }
    // These lines go on with parameter names, so only their start is compared. A new line in
    // DescribeWriteProgress must be added to one of the two lists.
    for (const char* start : {kWrittenAndStored, kWritten, kSentNotConfirmed}) {
        if (rest.rfind(start, 0) == 0) return true;
    }
    return false;
}
