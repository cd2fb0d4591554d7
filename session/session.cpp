#include "session/session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "cli/json_text.h"
#include "cli/terminal_text.h"
#include "descriptions/description_text.h"
#include "descriptions/typed_value.h"
#include "descriptions/write_check.h"
#include "editing/file_io.h"
#include "editing/import_review.h"
#include "editing/ini_file.h"
#include "editing/param_file.h"
#include "editing/value_format.h"
#include "journal/journal_notes.h"
#include "os/com_names.h"
#include "params/exchange_messages.h"
#include "params/read_back.h"
#include "protocol/protocol.h"
#include "serial/stop_signals.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kToolPrefix[] = "varnel-cli: ";
constexpr char kNoValueFromDevice[] = "the device sent no value for: ";
// Slack past a reply deadline, so the loop wakes after it, not just before.
constexpr std::chrono::milliseconds kWakeSlack{5};

std::string LowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// What two reads are compared by: every used entry as read.
std::vector<ParamItem> Snapshot(const ParamTable& table) {
    std::vector<ParamItem> items;
    for (const ParamItem& item : table) {
        if (!item.name.empty()) items.push_back(item);
    }
    return items;
}

bool SameReading(const std::vector<ParamItem>& a, const std::vector<ParamItem>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].flags != b[i].flags ||
            a[i].maxLength != b[i].maxLength || LowerAscii(a[i].value) != LowerAscii(b[i].value)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Only a byte that carries on a frame already begun keeps the wait alive:
// a reply arriving at the line's pace is never cut, while a port that
// chatters without ever sending a frame (a log console on the wrong port)
// still meets the time-out. The frame recognition keeps the count of the
// frame it is collecting; a stray byte leaves it at zero.
void CTimedReceiveSink::OnReceiveByte(unsigned char byte, SerialPortInfo& record) {
    const bool frameBegun = record.rxLength > 0;
    inner.OnReceiveByte(byte, record);
    if (frameBegun && record.rxLength > 0) {
        lastByteTicks.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    }
}

CTimedReceiveSink::Clock::time_point CTimedReceiveSink::LastByteTime() const {
    return Clock::time_point(Clock::duration(lastByteTicks.load(std::memory_order_relaxed)));
}

CCliSession::CCliSession(IPortLink& systemLink, CMessageLog& log, std::FILE* results,
                         std::chrono::milliseconds replyTimeout, SessionSettings settings)
    : log(log),
      results(results),
      replyTimeout(replyTimeout),
      window(log, queue),
      valueView(log),
      link(systemLink),
      sequencer(paramTable, window, link),
      timedSink(sequencer),
      settings(settings),
      editor(paramTable, valueView),
      // A worker reports from its own thread: the news reaches the loop as a
      // task, like a frame.
      presenter(log, [this] { queue.Post([this] { portFailed = true; }); }),
      backup(paramTable, CWriteBackup::WriterKeeping(settings.keepBackups)) {
    link.SetOnlooker(this->settings.onlooker);
    window.SetQuiet(this->settings.quiet);
    sequencer.SetObserver(&link);
    if (settings.backup) {
        backup.SetRequired(true);
        backup.SetOutcomeSink([this](const BackupOutcome& outcome) { ReportBackup(outcome); });
        sequencer.SetWriteGuard(&backup);
    }
    window.onMessage = [this](const std::string& text) {
        if (text == Tr(kSubmittedMessage)) treeBuildsAtSubmit = window.TreeBuilds();
    };
}

void CCliSession::StartOn(int comNumber) {
    window.SetPortText(ComName(comNumber));
}

void CCliSession::TellStep(UnitStep step) {
    if (settings.onStep) settings.onStep(step);
}

bool CCliSession::ChainStopped() const {
    const SerialPortInfo* record = sequencer.CurrentRecord();
    return record == nullptr || !AwaitsReply(record->exchangeState);
}

// The reply time counts the device's silence: from the command sent or the
// last byte of a frame being received, whichever came later. A long reply
// at a slow baud rate keeps its wait alive as long as its bytes keep coming.
CCliSession::Clock::time_point CCliSession::ReplyDeadline() const {
    return std::max(link.LastSendTime(), timedSink.LastByteTime()) + replyTimeout;
}

// Each command sent gets the full reply time; frames the chain ignores and
// bytes outside a frame do not extend it, but a frame still arriving does.
ExitStatus CCliSession::RunChain(const std::function<bool()>& finished) {
    if (stopSignal.load() != 0) return Stopped();
    if (link.OpenFailed()) return ExitStatus::PortUnavailable;
    uint64_t seen = link.SentCount();
    Clock::time_point deadline = ReplyDeadline();
    for (;;) {
        if (stopSignal.load() != 0) return Stopped();
        if (portFailed) return ExitStatus::PortUnavailable;
        if (finished()) return ExitStatus::Success;
        if (inputProblem || fileProblem || backupProblem) return ExitStatus::BadInput;
        if (ChainStopped()) {
            const auto& shown = window.Messages();
            bool nothingImported = !shown.empty() && shown.back() == Tr(kNothingToImportMessage);
            return nothingImported ? ExitStatus::BadInput : ExitStatus::DeviceFailure;
        }
        if (link.SentCount() != seen) {
            seen = link.SentCount();
            deadline = ReplyDeadline();
            continue;
        }
        Clock::time_point now = Clock::now();
        if (now >= deadline) {
            Clock::time_point later = ReplyDeadline();
            if (later > deadline) {
                deadline = later;
                continue;
            }
            log.WriteLine(std::string(Tr(kNoReplyMessage)) + ": " + link.LastCommand());
            return ExitStatus::NoReply;
        }
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now) + kWakeSlack;
        queue.RunUntil(
            [&] {
                return stopSignal.load() != 0 || portFailed || finished() || inputProblem ||
                       fileProblem || backupProblem || ChainStopped() || link.SentCount() != seen ||
                       Clock::now() >= deadline;
            },
            wait);
    }
}

void CCliSession::RequestStop(int signal) {
    int none = 0;
    if (stopSignal.compare_exchange_strong(none, signal)) queue.Wake();
}

ExitStatus CCliSession::Stopped() {
    const int signal = stopSignal.load();
    // Messages the chain still shows on the way out speak of a state the
    // command no longer reports.
    window.Mute();
    if (!stopReported) {
        stopReported = true;
        log.WriteLine(std::string(kToolPrefix) + "stopped by " + StopSignalName(signal));
    }
    return StoppedBySignal(signal);
}

ExitStatus CCliSession::ReadTable(int comNumber) {
    StartOn(comNumber);
    int treeBuildsBefore = window.TreeBuilds();
    sequencer.OnGetParamList();
    return RunChain([&] { return window.TreeBuilds() > treeBuildsBefore && ChainStopped(); });
}

// One checksum byte lets a damaged reply through now and then. Values that
// are kept (an export, a backup) are taken only when two reads in a row
// give the same table.
ExitStatus CCliSession::ReadStable(int comNumber) {
    std::vector<ParamItem> previous;
    for (int read = 0; read < kMaxStableReads; ++read) {
        // A value the next reply leaves out must not survive from this one.
        for (ParamItem& item : paramTable) item.value.clear();
        ExitStatus status = ReadTable(comNumber);
        if (status != ExitStatus::Success) return status;
        std::vector<ParamItem> current = Snapshot(paramTable);
        if (read > 0 && SameReading(previous, current)) return ExitStatus::Success;
        previous = std::move(current);
    }
    log.WriteLine(std::string(kToolPrefix) + "the device's values did not read the same twice in " +
                  std::to_string(kMaxStableReads) + " reads; they were not taken");
    return ExitStatus::NoReply;
}

ExitStatus CCliSession::ReadBeforeWriting(int comNumber) {
    return settings.backup ? ReadStable(comNumber) : ReadTable(comNumber);
}

// The write path takes the backup just before the first write leaves; a
// backup that cannot be written stops the writes with nothing sent, and the
// journal then names no writes.
void CCliSession::ReportBackup(const BackupOutcome& outcome) {
    if (!outcome.written) {
        log.WriteLine(std::string(kToolPrefix) + "backup not written: " + outcome.errorText);
        NoteWrites(settings.journal, ParamTable{}, {});
        backupProblem = true;
        return;
    }
    if (!settings.quiet) log.WriteLine("backup: " + outcome.path);
    if (!sequencer.NamesBeyondTable().empty()) {
        log.WriteLine(std::string(kToolPrefix) +
                      "the backup lacks the parameters beyond the table: " + BeyondTableNames());
    }
    NoteBackup(settings.journal, outcome.path);
}

ExitStatus CCliSession::ApplyDescription() {
    if (descriptionChosen) return ExitStatus::Success;
    descriptionChosen = true;
    DescriptionChoice choice = ChooseDescription(settings.descriptions, paramTable);
    for (const std::string& line : choice.messages) log.WriteLine(TerminalText(line));
    description = std::move(choice.description);
    if (!description && !settings.descriptions.describeFile.empty()) return ExitStatus::BadInput;
    return ExitStatus::Success;
}

// The typed value with units where the description reads the value; "" where
// it does not (no description, or bytes that are not of its type).
std::string CCliSession::TypedText(const ParamItem& item) const {
    if (!description) return std::string();
    const ParamDescription* param = description->Find(item.name);
    if (!param) return std::string();
    TypedResult typed = TypedFromHex(*param, item.value, settings.language);
    return typed.ok ? typed.text : std::string();
}

void CCliSession::PrintTable() {
    if (settings.json) {
        std::string text = "[";
        bool first = true;
        for (const ParamItem& item : paramTable) {
            if (item.name.empty()) continue;
            text += first ? "\n" : ",\n";
            first = false;
            text +=
                "  {\"name\": " + JsonString(item.name) +
                ", \"flags\": " + std::to_string(item.flags) +
                ", \"max_length\": " + std::to_string(item.maxLength) +
                ", \"value\": " + JsonString(FormatHexValue(item.value, ValueForm::HexLower)) +
                ", \"text\": " + JsonString(FormatHexValue(item.value, ValueForm::PrintableText));
            // Only where a description applies: without one the document is as it was.
            if (description) {
                const std::string typed = TypedText(item);
                text += ", \"typed\": " + (typed.empty() ? std::string("null") : JsonString(typed));
            }
            text += "}";
        }
        // Listed by the device, but beyond the table: named, with no value.
        for (const std::string& name : sequencer.NamesBeyondTable()) {
            text += first ? "\n" : ",\n";
            first = false;
            text += "  {\"name\": " + JsonString(name) + ", \"beyond_table\": true}";
        }
        text += first ? "]\n" : "\n]\n";
        std::fputs(text.c_str(), results);
        std::fflush(results);
        return;
    }
    for (const ParamItem& item : paramTable) {
        if (item.name.empty()) continue;
        std::fprintf(results, "%s\t%d\t%d\t%s\t%s", TerminalText(item.name).c_str(), item.flags,
                     item.maxLength, FormatHexValue(item.value, ValueForm::HexLower).c_str(),
                     TerminalText(FormatHexValue(item.value, ValueForm::PrintableText)).c_str());
        // The sixth column only where a description applies.
        if (description) std::fprintf(results, "\t%s", TerminalText(TypedText(item)).c_str());
        std::fputc('\n', results);
    }
    std::fflush(results);
}

ExitStatus CCliSession::Read(int comNumber) {
    ExitStatus status = ReadTable(comNumber);
    if (status == ExitStatus::Success) {
        ReportMissingValues();
        status = ApplyDescription();
        if (status == ExitStatus::Success) PrintTable();
    }
    return status;
}

ExitStatus CCliSession::Describe(int comNumber) {
    ExitStatus status = ReadTable(comNumber);
    if (status != ExitStatus::Success) return status;
    ReportMissingValues();
    status = ApplyDescription();
    if (status != ExitStatus::Success) return status;
    if (!description) {
        log.WriteLine("no description applies to this device (see --describe)");
        return ExitStatus::BadInput;
    }
    log.WriteLine(
        TerminalText("description: " + description->path +
                     (description->model.empty() ? "" : " (" + description->model + ")")));
    for (const ParamItem& item : paramTable) {
        if (item.name.empty()) continue;
        const ParamDescription* param = description->Find(item.name);
        if (!param) {
            std::fprintf(results, "%s\t\t(not described)\n", TerminalText(item.name).c_str());
            continue;
        }
        const ParamSummary summary = SummarizeParam(*param, settings.language);
        const std::string fields[] = {item.name,     summary.label,     summary.type,
                                      summary.range, summary.byDefault, summary.marks,
                                      summary.group, TypedText(item)};
        std::string line;
        for (const std::string& field : fields) {
            if (!line.empty() || &field != &fields[0]) line += '\t';
            line += TerminalText(field);
        }
        std::fprintf(results, "%s\n", line.c_str());
        if (!summary.longDesc.empty()) {
            std::fprintf(results, "\t%s\n", TerminalText(summary.longDesc).c_str());
        }
    }
    std::fflush(results);
    return ExitStatus::Success;
}

// A values reply without some listed parameters (a device that could not
// fit them into one frame) leaves their values unknown: say which.
void CCliSession::ReportMissingValues() {
    std::string names;
    for (const ParamItem& item : paramTable) {
        if (item.name.empty() || item.valueReceived) continue;
        names += (names.empty() ? "" : ", ") + TerminalText(item.name);
    }
    if (!names.empty()) log.WriteLine(std::string(kToolPrefix) + kNoValueFromDevice + names);
    ReportBeyondTable();
}

// A device that lists more parameters than the table of 50 holds: the
// rest are neither read, nor exported, nor backed up; say which.
void CCliSession::ReportBeyondTable() {
    const std::vector<std::string>& beyond = sequencer.NamesBeyondTable();
    if (beyond.empty()) return;
    log.WriteLine(std::string(kToolPrefix) + "the device lists " +
                  std::to_string(beyond.size() + kParamCount) + " parameters; only the first " +
                  std::to_string(kParamCount) + " are read, exported and backed up; not " +
                  BeyondTableNames());
}

std::string CCliSession::BeyondTableNames() const {
    std::string names;
    for (const std::string& name : sequencer.NamesBeyondTable()) {
        names += (names.empty() ? "" : ", ") + TerminalText(name);
    }
    return names;
}

// "no such parameter" would be wrong for one the device listed.
std::string CCliSession::UnknownNameReason(const std::string& name) const {
    const std::vector<std::string>& beyond = sequencer.NamesBeyondTable();
    if (std::find(beyond.begin(), beyond.end(), name) != beyond.end()) {
        return ": listed by the device beyond the table of " + std::to_string(kParamCount) +
               " parameters; it cannot be read or set";
    }
    return ": the device has no such parameter";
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
        show(std::string(Tr(kExportFailedMessage)) + "\n" + path + "\n" + errorText);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), results);
    std::fflush(results);
    show(Tr(kExportDoneMessage));
}

ExitStatus CCliSession::Export(int comNumber, const std::string& path) {
    ExitStatus status = ReadStable(comNumber);
    if (status != ExitStatus::Success) return status;
    ReportMissingValues();
    ExportTo(path, [&](const std::string& text) {
        window.ShowMessage(text);
        if (text.rfind(Tr(kExportFailedMessage), 0) == 0) fileProblem = true;
    });
    if (fileProblem) return ExitStatus::BadInput;
    if (path != kStandardOutputName) {
        std::fprintf(results, "%s\n", TerminalText(path).c_str());
        std::fflush(results);
    }
    return ExitStatus::Success;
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
}

// A kept parameter (a unit's own serial, its calibration) keeps the value
// the device has, whatever the file says.
void CCliSession::KeepAsRead(const ParamTable& asRead) {
    for (size_t i = 0; i < paramTable.size() && i < asRead.size(); ++i) {
        ParamItem& item = paramTable[i];
        if (item.name.empty()) continue;
        if (std::find(settings.keep.begin(), settings.keep.end(), item.name) ==
            settings.keep.end()) {
            continue;
        }
        item.value = asRead[i].value;
        item.pending = asRead[i].pending;
    }
}

// A value the device already holds is not written again.
void CCliSession::UnmarkUnchanged(const ParamTable& asRead) {
    for (size_t i = 0; i < paramTable.size() && i < asRead.size(); ++i) {
        ParamItem& item = paramTable[i];
        if (item.name.empty() || item.pending != 1) continue;
        if (LowerAscii(item.value) == LowerAscii(asRead[i].value)) {
            item.value = asRead[i].value;
            item.pending = 0;
        }
    }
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

// Every value written against the table read back after the store; a
// parameter the device confirmed but does not hold is named with both.
bool CCliSession::VerifyWritten(const std::vector<std::pair<std::string, std::string>>& written) {
    const std::vector<ReadBackMismatch> mismatches = CheckReadBack(paramTable, written);
    for (const ReadBackMismatch& mismatch : mismatches) {
        log.WriteLine(std::string(kToolPrefix) + TerminalText(mismatch.name) + ": written " +
                      mismatch.written + ", read back " +
                      (mismatch.readBack.empty() ? "(no value)" : mismatch.readBack));
    }
    return mismatches.empty();
}

// Submits what is marked: the writes, the store and the read that follows
// it, which ends with "参数已提交"; then every written value is checked
// against what was read back.
// Every value about to be written against the device's description: one
// line for each that does not pass, and then nothing is written.
bool CCliSession::PassesDescription() {
    if (ApplyDescription() != ExitStatus::Success) return false;
    if (!description) return true;
    const std::vector<std::string> problems =
        DescriptionWriteProblems(*description, paramTable, settings.language);
    for (const std::string& problem : problems) {
        log.WriteLine(TerminalText(std::string(kToolPrefix) + problem));
    }
    return problems.empty();
}

ExitStatus CCliSession::SubmitAndReadBack(int comNumber, const ParamTable& asRead) {
    if (!PassesDescription()) return ReportWriteFailure(ExitStatus::BadInput);
    std::vector<std::pair<std::string, std::string>> toWrite;
    for (const ParamItem& item : paramTable) {
        if (!item.name.empty() && !item.value.empty() && item.pending == 1) {
            toWrite.emplace_back(item.name, item.value);
        }
    }
    // On record before the first write: a run killed from here on still
    // says what it meant to write.
    NoteWrites(settings.journal, asRead, toWrite);
    StartOn(comNumber);
    treeBuildsAtSubmit = -1;
    TellStep(UnitStep::Writing);
    sequencer.OnSubmitParams();
    // The store goes out after the last set; the read that follows it is
    // the check of what was written.
    bool storing = false;
    bool verifying = false;
    ExitStatus status = RunChain([&] {
        if (!storing && link.Progress().saveSent) {
            storing = true;
            TellStep(UnitStep::Storing);
        }
        if (!verifying && treeBuildsAtSubmit >= 0) {
            verifying = true;
            TellStep(UnitStep::Verifying);
        }
        return treeBuildsAtSubmit >= 0 && window.TreeBuilds() > treeBuildsAtSubmit &&
               ChainStopped();
    });
    bool readBack = status == ExitStatus::Success;
    if (status == ExitStatus::Success && !VerifyWritten(toWrite)) {
        status = ExitStatus::DeviceFailure;
    }
    if (readBack) NoteReadBack(settings.journal, paramTable, status == ExitStatus::Success);
    if (status == ExitStatus::Success) PrintTable();
    return ReportWriteFailure(status);
}

// What the window cannot see: a file it could find but not read. With
// `windowTexts` an empty or missing path gets the window's own message.
bool CCliSession::CheckReadableFile(const std::string& path, bool windowTexts) {
    if (path.empty()) {
        if (windowTexts) {
            window.ShowMessage(Tr(kNoImportPathMessage));
        } else {
            log.WriteLine(std::string(kToolPrefix) + "no file given");
        }
        return false;
    }
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        if (windowTexts) {
            window.ShowMessage(Tr(kImportFileMissingMessage));
        } else {
            log.WriteLine(std::string(kToolPrefix) + path + ": " + std::strerror(errno));
        }
        return false;
    }
    // Refused before it is opened: opening a serial device toggles its
    // lines, and a FIFO waits for a writer.
    if (std::string why = NotRegularFileReason(info.st_mode); !why.empty()) {
        log.WriteLine(std::string(kToolPrefix) + path + ": " + why);
        return false;
    }
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        log.WriteLine(std::string(kToolPrefix) + path + ": " + std::strerror(errno));
        return false;
    }
    close(fd);
    return true;
}

ExitStatus CCliSession::Import(int comNumber, const std::string& path) {
    if (!CheckReadableFile(path, true)) return ReportWriteFailure(ExitStatus::BadInput);
    ExitStatus status = ReadBeforeWriting(comNumber);
    if (status != ExitStatus::Success) return ReportWriteFailure(status);
    const ParamTable asRead = paramTable;
    ImportChecked(path);
    if (inputProblem) return ReportWriteFailure(ExitStatus::BadInput);
    KeepAsRead(asRead);
    if (!KeepOnlyChosen(asRead)) return ReportWriteFailure(ExitStatus::BadInput);
    if (!HasPendingChanges(paramTable)) {
        window.ShowMessage(Tr(kNothingToImportMessage));
        return ReportWriteFailure(ExitStatus::BadInput);
    }
    if (settings.dryRun) {
        PrintImportChanges(asRead);
        // What the description refuses is said as the write would say it.
        return PassesDescription() ? ExitStatus::Success : ExitStatus::BadInput;
    }
    return SubmitAndReadBack(comNumber, asRead);
}

// --only: every name given must be one the file sets; the file's other
// values go back to the ones read, so only the named are written.
bool CCliSession::KeepOnlyChosen(const ParamTable& asRead) {
    if (settings.onlyNames.empty()) return true;
    bool allFound = true;
    for (const std::string& name : settings.onlyNames) {
        const ParamItem* entry = FindParam(paramTable, name);
        if (entry == nullptr) {
            log.WriteLine(std::string(kToolPrefix) + name + UnknownNameReason(name));
            allFound = false;
        } else if (entry->pending != 1) {
            log.WriteLine(std::string(kToolPrefix) + name +
                          ": the file gives it no value to write");
            allFound = false;
        }
    }
    if (!allFound) return false;
    for (size_t i = 0; i < paramTable.size(); ++i) {
        const std::string& name = paramTable[i].name;
        if (std::find(settings.onlyNames.begin(), settings.onlyNames.end(), name) ==
            settings.onlyNames.end()) {
            paramTable[i] = asRead[i];
        }
    }
    return true;
}

// --dry-run: the diff lines of the parameters the import would write.
void CCliSession::PrintImportChanges(const ParamTable& asRead) {
    for (const ImportChange& change : ReviewImportChanges(asRead, paramTable).changes) {
        std::fprintf(results, "%s\t%s\t%s\n", change.name.c_str(),
                     FormatHexValue(change.deviceValue, ValueForm::HexLower).c_str(),
                     FormatHexValue(change.fileValue, ValueForm::HexLower).c_str());
    }
    std::fflush(results);
}

// As the Set button in hexadecimal form: select the parameter, put the text
// into the box, press Set. Returns false when the value was not taken.
bool CCliSession::ApplyAssignment(const std::string& name, const std::string& hex) {
    const ParamItem* item = FindParam(paramTable, name);
    if (item == nullptr) {
        log.WriteLine(std::string(kToolPrefix) + name + UnknownNameReason(name));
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
        log.WriteLine(Tr(kSetValueEmpty));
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
    ExitStatus status = ReadBeforeWriting(comNumber);
    if (status != ExitStatus::Success) return ReportWriteFailure(status);
    ReportMissingValues();
    const ParamTable asRead = paramTable;
    bool allTaken = true;
    for (const auto& [name, hex] : pairs) {
        if (!ApplyAssignment(name, hex)) {
            log.WriteLine(std::string(kToolPrefix) + name + "=" + hex + ": not taken");
            allTaken = false;
        }
    }
    if (!allTaken) return ReportWriteFailure(ExitStatus::BadInput);
    return SubmitAndReadBack(comNumber, asRead);
}

ExitStatus CCliSession::Station(int comNumber, const std::string& recipe,
                                const UnitValuesSource& unitValues) {
    if (!CheckReadableFile(recipe, true)) return ReportWriteFailure(ExitStatus::BadInput);
    TellStep(UnitStep::Reading);
    ExitStatus status = ReadStable(comNumber);
    if (status != ExitStatus::Success) return ReportWriteFailure(status);
    const ParamTable asRead = paramTable;
    ImportChecked(recipe);
    if (inputProblem) return ReportWriteFailure(ExitStatus::BadInput);
    KeepAsRead(asRead);
    std::vector<std::pair<std::string, std::string>> own;
    if (!unitValues(own)) return ReportWriteFailure(ExitStatus::BadInput);
    for (const auto& [name, hex] : own) {
        if (!ApplyAssignment(name, hex)) {
            log.WriteLine(std::string(kToolPrefix) + name + "=" + hex + ": not taken");
            return ReportWriteFailure(ExitStatus::BadInput);
        }
    }
    UnmarkUnchanged(asRead);
    if (!HasPendingChanges(paramTable)) {
        NoteWrites(settings.journal, asRead, {});
        NoteReadBack(settings.journal, paramTable, true);
        return ExitStatus::Success;
    }
    // The backup is taken on the way to the first write.
    if (settings.backup) TellStep(UnitStep::BackingUp);
    return SubmitAndReadBack(comNumber, asRead);
}

// The file's value for each settable parameter, as import would take it,
// against the device's. A value import would skip is listed with the text
// the file holds, marked "skipped:"; a parameter the file lacks (or leaves
// empty, which import leaves alone) is not listed.
ExitStatus CCliSession::Diff(int comNumber, const std::string& path) {
    if (!CheckReadableFile(path, false)) return ExitStatus::BadInput;
    ExitStatus status = ReadTable(comNumber);
    if (status != ExitStatus::Success) return status;

    ParamTable fromFile = paramTable;
    for (ParamItem& item : fromFile) item.pending = 0;
    std::vector<std::string> skipped = ReadParamFile(fromFile, path);

    struct Row {
        std::string name, device, file;
        bool skipped = false;
    };
    std::vector<Row> rows;
    for (size_t i = 0; i < paramTable.size(); ++i) {
        const ParamItem& device = paramTable[i];
        if (device.name.empty() || (device.flags & kParamFlagSettable) == 0) continue;
        if (std::find(skipped.begin(), skipped.end(), device.name) != skipped.end()) {
            std::string raw = ReadProfileString(path, kParamSection, device.name);
            rows.push_back(
                {device.name, FormatHexValue(device.value, ValueForm::HexLower), raw, true});
            continue;
        }
        if (fromFile[i].pending != 1) continue;
        if (LowerAscii(fromFile[i].value) == LowerAscii(device.value)) continue;
        rows.push_back({device.name, FormatHexValue(device.value, ValueForm::HexLower),
                        FormatHexValue(fromFile[i].value, ValueForm::HexLower)});
    }

    if (settings.json) {
        std::string text = "[";
        for (size_t i = 0; i < rows.size(); ++i) {
            text += i == 0 ? "\n" : ",\n";
            text += "  {\"name\": " + JsonString(rows[i].name) +
                    ", \"device\": " + JsonString(rows[i].device) +
                    ", \"file\": " + JsonString(rows[i].file) +
                    (rows[i].skipped ? ", \"skipped\": true}" : "}");
        }
        text += rows.empty() ? "]\n" : "\n]\n";
        std::fputs(text.c_str(), results);
    } else {
        for (const Row& row : rows) {
            std::fprintf(results, "%s\t%s\t%s%s\n", TerminalText(row.name).c_str(),
                         row.device.c_str(), row.skipped ? "skipped:" : "",
                         TerminalText(row.file).c_str());
        }
    }
    std::fflush(results);
    return rows.empty() ? ExitStatus::Success : ExitStatus::Differs;
}
