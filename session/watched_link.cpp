#include "session/watched_link.h"

#include "params/exchange_kind.h"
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

// A write's command text as it starts, "#SET_<name>_", names the parameter.
std::string SetNameOfCommand(const std::string& command) {
    const size_t start = std::string(varnel::kSetCommandPrefix).size();
    if (command.size() <= start || command.back() != '_') return command;
    return command.substr(start, command.size() - start - 1);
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

PortOpening CWatchedLink::OpenPort(int number, int baud) {
    PortOpening opening = inner.OpenPort(number, baud);
    openFailed = opening.record == nullptr;
    openFailure = opening.failure;
    return opening;
}

void CWatchedLink::OnCommandSent(const ExchangeCommand& sent) {
    // Reaching the next command of a chain confirms the set before it.
    if (!sent.startsChain && lastKind == ExchangeKind::Set) {
        progress.written.push_back(progress.awaitedSet);
        progress.awaitedSet.clear();
    }
    lastCommand = sent.command;
    lastKind = sent.kind;
    switch (sent.kind) {
        case ExchangeKind::Set:
            progress.awaitedSet = SetNameOfCommand(sent.command);
            break;
        case ExchangeKind::Save:
            progress.saveSent = true;
            break;
        case ExchangeKind::Items:
        case ExchangeKind::Values:
        case ExchangeKind::None:
            break;
    }
    ++sentCount;
    lastSendTime = Clock::now();
    if (onlooker != nullptr) onlooker->OnCommandSent(sent);
}

std::vector<std::string> DescribeWriteProgress(const WriteProgress& progress, bool setRefused) {
    const std::string prefix = kToolPrefix;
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
    for (const char* start : {kWrittenAndStored, kWritten, kSentNotConfirmed}) {
        if (rest.rfind(start, 0) == 0) return true;
    }
    return false;
}
