/*
 * Follows a chain of commands by remembering the last one sent, and puts the outcome into words.
 * OnCommandSent keeps a set's name in `awaitedSet` until the next command of the chain moves it to
 * `written`; DescribeWriteProgress later reads that state to tell confirmed values from doubtful
 * ones.
 */
#include "session/watched_link.h"

#include "i18n/tr.h"
#include "params/exchange_kind.h"
#include "protocol/commands.h"

namespace {

// What the device was given, in the command line's words and the catalog's.
struct Words {
    const char* words;
    const char* text;
};
constexpr Words kNothingWritten{"nothing was written to the device", N_("没有向设备写入任何值")};
constexpr Words kWrittenAndStored{"written to the device and stored: %s",
                                  N_("已写入设备并保存: %s")};
constexpr Words kWritten{"written to the device: %s", N_("已写入设备: %s")};
constexpr Words kNoValueChanged{"no value was changed", N_("没有改变任何值")};
constexpr Words kSentNotConfirmed{"sent but not confirmed: %s", N_("已发送但未确认: %s")};
constexpr Words kStoreNotConfirmed{"the store command was not confirmed", N_("保存命令未被确认")};
constexpr Words kStoreNotSent{"not stored: the store command was not sent",
                              N_("未保存: 保存命令没有发出")};
constexpr Words kStoreConfirmed{"the device confirmed the store", N_("设备已确认保存")};

OwnLine Line(const Words& words, std::initializer_list<std::string> fields = {}) {
    return MakeOwnLine(words.words, words.text, fields);
}

// A write's command text as it starts, "#SET_<name>_", names the parameter.
std::string SetNameOfCommand(const std::string& command) {
    const size_t start = std::string(varnel::kSetCommandPrefix).size();
    // A text of another shape is returned whole, so a message still has something to show.
    if (command.size() <= start || command.back() != '_') return command;
    // With the prefix "#SET_", "#SET_volume_" has 12 characters, and the 6 from position 5 are
    // "volume".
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
    // Both members are overwritten by each call, so they describe the latest open only;
    // OpenSerialPort comes through here too.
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
    // Replaced only now, because the check above needs the kind of the command before this one.
    lastCommand = sent.command;
    lastKind = sent.kind;
    // A chain of set a, set b and save ends with a and b in `written`, `awaitedSet` empty and
    // `saveSent` true.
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
    // Told last, so an onlooker that asks this object for its progress finds the command already
    // counted.
    if (onlooker != nullptr) onlooker->OnCommandSent(sent);
}

std::vector<OwnLine> DescribeWriteProgress(const WriteProgress& progress, bool setRefused) {
    const bool unconfirmedSet = !progress.awaitedSet.empty() && !setRefused;
    if (progress.written.empty() && !unconfirmedSet && !progress.saveSent) {
        return {Line(kNothingWritten)};
    }
    // With a written, b awaited and no save sent, three lines follow: a written, b not confirmed,
    // not stored.
    std::vector<OwnLine> lines;
    if (!progress.written.empty()) {
        lines.push_back(
            Line(progress.stored ? kWrittenAndStored : kWritten, {JoinNames(progress.written)}));
    } else if (!unconfirmedSet) {
        // The early return above leaves one way to get here: a save was sent though no set was
        // confirmed or is in doubt.
        lines.push_back(Line(kNoValueChanged));
    }
    if (unconfirmedSet) lines.push_back(Line(kSentNotConfirmed, {progress.awaitedSet}));
    if (!progress.stored) {
        lines.push_back(Line(progress.saveSent ? kStoreNotConfirmed : kStoreNotSent));
    } else if (progress.written.empty()) {
        // With names written, the first line has already said that they were stored.
        lines.push_back(Line(kStoreConfirmed));
    }
    return lines;
}
