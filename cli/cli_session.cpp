#include "cli/cli_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "editing/param_file.h"
#include "params/exchange_messages.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kToolPrefix[] = "varnel-cli: ";
constexpr char kNoValueFromDevice[] = "the device sent no value for: ";
// Slack past a reply deadline, so the loop wakes after it, not just before.
constexpr std::chrono::milliseconds kWakeSlack{5};

bool IsAwaitingReply(int32_t state) {
    return state == EXCH_WAIT_ITEMS || state == EXCH_WAIT_VALUES || state == EXCH_WAIT_SET ||
           state == EXCH_WAIT_SAVE;
}

std::string LowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

CCliSession::CCliSession(IPortLink& systemLink, CMessageLog& log, std::FILE* results,
                         std::chrono::milliseconds replyTimeout)
    : log(log),
      results(results),
      replyTimeout(replyTimeout),
      window(log, queue),
      valueView(log),
      link(systemLink),
      sequencer(paramTable, window, link),
      editor(paramTable, valueView),
      // A worker reports from its own thread: the news reaches the loop as a
      // task, like a frame.
      presenter(log, [this] { queue.Post([this] { portFailed = true; }); }) {
    window.onMessage = [this](const std::string& text) {
        if (text == kSubmittedMessage) treeBuildsAtSubmit = window.TreeBuilds();
    };
}

void CCliSession::StartOn(int comNumber) {
    window.SetPortText("COM" + std::to_string(comNumber));
    link.BeginChain();
}

bool CCliSession::ChainStopped() const {
    const SerialPortInfo* record = sequencer.CurrentRecord();
    return record == nullptr || !IsAwaitingReply(record->exchangeState);
}

// Each command sent gets the full reply time; frames the chain ignores do
// not extend it.
ExitStatus CCliSession::RunChain(const std::function<bool()>& finished) {
    if (link.OpenFailed()) return ExitStatus::PortUnavailable;
    uint64_t seen = link.SentCount();
    Clock::time_point deadline = link.LastSendTime() + replyTimeout;
    for (;;) {
        if (portFailed) return ExitStatus::PortUnavailable;
        if (finished()) return ExitStatus::Success;
        if (inputProblem || fileProblem) return ExitStatus::BadInput;
        if (ChainStopped()) {
            const auto& shown = window.Messages();
            bool nothingImported = !shown.empty() && shown.back() == kNothingToImportMessage;
            return nothingImported ? ExitStatus::BadInput : ExitStatus::DeviceFailure;
        }
        if (link.SentCount() != seen) {
            seen = link.SentCount();
            deadline = link.LastSendTime() + replyTimeout;
            continue;
        }
        Clock::time_point now = Clock::now();
        if (now >= deadline) {
            log.WriteLine(std::string(kNoReplyMessage) + ": " + link.LastCommand());
            return ExitStatus::NoReply;
        }
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now) + kWakeSlack;
        queue.RunUntil(
            [&] {
                return portFailed || finished() || inputProblem || fileProblem || ChainStopped() ||
                       link.SentCount() != seen || Clock::now() >= deadline;
            },
            wait);
    }
}

ExitStatus CCliSession::ReadTable(int comNumber) {
    StartOn(comNumber);
    int treeBuildsBefore = window.TreeBuilds();
    sequencer.OnGetParamList();
    return RunChain([&] { return window.TreeBuilds() > treeBuildsBefore && ChainStopped(); });
}

void CCliSession::PrintTable() {
    for (const ParamItem& item : paramTable) {
        if (item.name.empty()) continue;
        std::fprintf(results, "%s\t%d\t%d\t%s\n", item.name.c_str(), item.flags, item.maxLength,
                     LowerAscii(item.value).c_str());
    }
    std::fflush(results);
}

ExitStatus CCliSession::Read(int comNumber) {
    ExitStatus status = ReadTable(comNumber);
    if (status == ExitStatus::Success) {
        ReportMissingValues();
        PrintTable();
    }
    return status;
}

// A values reply without some listed parameters (a device that could not
// fit them into one frame) leaves their values unknown: say which.
void CCliSession::ReportMissingValues() {
    std::string names;
    for (const ParamItem& item : paramTable) {
        if (item.name.empty() || item.valueReceived) continue;
        names += (names.empty() ? "" : ", ") + item.name;
    }
    if (!names.empty()) log.WriteLine(std::string(kToolPrefix) + kNoValueFromDevice + names);
}

// "-" writes the file's content to standard output instead of a file.
void CCliSession::ExportTo(const std::string& path, const MessageSink& show) {
    if (path != kStandardOutputName) {
        ExportParamFile(paramTable, path, show);
        return;
    }
    std::string text;
    std::string errorText;
    if (!ParamFileText(paramTable, text, errorText)) {
        show(std::string(kExportFailedMessage) + "\n" + path + "\n" + errorText);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), results);
    std::fflush(results);
    show(kExportDoneMessage);
}

ExitStatus CCliSession::Export(int comNumber, const std::string& path) {
    bool exported = false;
    window.onExport = [&] {
        exported = true;
        ReportMissingValues();
        ExportTo(path, [&](const std::string& text) {
            window.ShowMessage(text);
            if (text.rfind(kExportFailedMessage, 0) == 0) fileProblem = true;
        });
    };
    StartOn(comNumber);
    OnExportClicked(sequencer);
    ExitStatus status = RunChain([&] { return exported && !fileProblem; });
    if (status == ExitStatus::Success && path != kStandardOutputName) {
        std::fprintf(results, "%s\n", path.c_str());
        std::fflush(results);
    }
    return status;
}

// Reads the file into a copy of the table first: a value the file rules
// would skip stops the whole import before anything is written, where the
// window would write the others.
void CCliSession::ImportChecked(const std::string& path) {
    ReportMissingValues();
    ParamTable checked = paramTable;
    std::vector<std::string> complaints;
    ImportParamFile(checked, path, [&](const std::string& text) { complaints.push_back(text); });
    if (complaints.empty()) {
        paramTable = checked;
        return;
    }
    for (const std::string& text : complaints) window.ShowMessage(text);
    inputProblem = true;
    // The chain goes on to say that nothing was marked; that is not the news.
    window.Mute();
}

ExitStatus CCliSession::ReportWriteFailure(ExitStatus status) {
    if (status == ExitStatus::Success) return status;
    // A set still awaited when the device reported a failure is the one it
    // refused.
    bool setRefused = status == ExitStatus::DeviceFailure;
    for (const std::string& line : DescribeWriteProgress(link.Progress(), setRefused)) {
        log.WriteLine(line);
    }
    return status;
}

// The chain started by `start` ends with "参数已提交" and the read that
// follows it.
ExitStatus CCliSession::SubmitAndReadBack(const std::function<void()>& start) {
    treeBuildsAtSubmit = -1;
    start();
    ExitStatus status = RunChain([&] {
        return treeBuildsAtSubmit >= 0 && window.TreeBuilds() > treeBuildsAtSubmit &&
               ChainStopped();
    });
    if (status == ExitStatus::Success) PrintTable();
    return ReportWriteFailure(status);
}

ExitStatus CCliSession::Import(int comNumber, const std::string& path) {
    // What the window cannot see: a file it could find but not read.
    struct stat info {};
    if (!path.empty() && stat(path.c_str(), &info) == 0) {
        // Non-blocking: a FIFO would wait for a writer. It is not read.
        int fd = S_ISDIR(info.st_mode) ? -1 : open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            const char* why = S_ISDIR(info.st_mode) ? "is a directory" : std::strerror(errno);
            log.WriteLine(std::string(kToolPrefix) + path + ": " + why);
            return ReportWriteFailure(ExitStatus::BadInput);
        }
        close(fd);
    }
    window.onImport = [this, path] { ImportChecked(path); };
    MessageSink show = [this](const std::string& text) { window.ShowMessage(text); };
    StartOn(comNumber);
    return SubmitAndReadBack([&] {
        if (!OnImportClicked(sequencer, path, show)) inputProblem = true;
    });
}

// As the Set button in hexadecimal form: select the parameter, put the text
// into the box, press Set. Returns false when the value was not taken.
bool CCliSession::ApplyAssignment(const std::string& name, const std::string& hex) {
    const ParamItem* item = nullptr;
    for (const ParamItem& entry : paramTable) {
        if (!entry.name.empty() && entry.name == name) {
            item = &entry;
            break;
        }
    }
    if (item == nullptr) {
        log.WriteLine(std::string(kToolPrefix) + name + ": the device has no such parameter");
        return false;
    }
    if ((item->flags & kParamFlagSettable) == 0) {
        log.WriteLine(std::string(kToolPrefix) + name + ": read-only, cannot be set");
        return false;
    }
    // Only blanks: the window would store an empty value that is never
    // sent; here it is the empty value it is. Every other character is
    // checked by Set itself.
    if (!hex.empty() && hex.find_first_not_of(' ') == std::string::npos) {
        log.WriteLine(kSetValueEmpty);
        return false;
    }
    editor.OnParamSelected(true, false, name);
    valueView.SetValueText(hex);
    int messagesBefore = valueView.MessageCount();
    editor.OnSetClicked();
    return valueView.MessageCount() == messagesBefore;
}

ExitStatus CCliSession::Set(int comNumber,
                            const std::vector<std::pair<std::string, std::string>>& pairs) {
    ExitStatus status = ReadTable(comNumber);
    if (status != ExitStatus::Success) return ReportWriteFailure(status);
    ReportMissingValues();
    bool allTaken = true;
    for (const auto& [name, hex] : pairs) {
        if (!ApplyAssignment(name, hex)) {
            log.WriteLine(std::string(kToolPrefix) + name + "=" + hex + ": not taken");
            allTaken = false;
        }
    }
    if (!allTaken) return ReportWriteFailure(ExitStatus::BadInput);
    StartOn(comNumber);
    return SubmitAndReadBack([this] { sequencer.OnSubmitParams(); });
}
