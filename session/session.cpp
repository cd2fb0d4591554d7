#include "session/session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "descriptions/description_text.h"
#include "descriptions/set_value.h"
#include "descriptions/typed_value.h"
#include "descriptions/write_check.h"
#include "editing/file_io.h"
#include "editing/import_review.h"
#include "editing/ini_file.h"
#include "editing/param_file.h"
#include "editing/param_file_fit.h"
#include "editing/value_format.h"
#include "journal/journal_notes.h"
#include "os/com_names.h"
#include "params/exchange_messages.h"
#include "params/read_back.h"
#include "protocol/protocol.h"
#include "serial/stop_signals.h"
#include "session/terminal_text.h"

namespace {

using Clock = std::chrono::steady_clock;

// The session's own lines: the command line's words, and the catalog's
// text that a station shows in the user's language.
constexpr char kStoppedWords[] = "stopped by %s";
constexpr char kStoppedText[] = N_("被 %s 停止");
constexpr char kUnsettledWords[] =
    "the device's values did not read the same twice in %s reads; they were not taken";
constexpr char kUnsettledText[] = N_("设备的值在 %s 次读取中没有两次相同, 未被采用");
constexpr char kBackupNotWrittenWords[] = "backup not written: %s";
constexpr char kBackupNotWrittenText[] = N_("备份未写入: %s");
constexpr char kNoValueWords[] = "the device sent no value for: %s";
constexpr char kNoValueText[] = N_("设备没有发来这些参数的值: %s");
constexpr char kNotKeptWords[] = "%s: written %s, read back %s";
constexpr char kNoValueReadBackWords[] = "(no value)";
constexpr char kNoFileWords[] = "no file given";
constexpr char kNoFileText[] = N_("没有给出文件");
constexpr char kNoSuchParameterWords[] = "%s: the device has no such parameter";
constexpr char kNoSuchParameterText[] = N_("%s: 设备没有这个参数");
constexpr char kBackupLacksWords[] = "the backup lacks the parameters beyond the table: %s";
constexpr char kBackupLacksText[] = N_("备份缺少表外的参数: %s");
constexpr char kBeyondTableWords[] =
    "the device lists %s parameters; only the first %s are read, exported and backed up; not %s";
constexpr char kBeyondTableText[] =
    N_("设备列出 %s 个参数, 只有前 %s 个被读取、导出和备份; 不含 %s");
constexpr char kListedBeyondWords[] =
    "%s: listed by the device beyond the table of %s parameters; it cannot be read or set";
constexpr char kListedBeyondText[] =
    N_("%s: 设备列出了它, 但它在 %s 个参数的表之外, 不能读取或设置");
constexpr char kNoFileValueWords[] = "%s: the file gives it no value to write";
constexpr char kNoFileValueText[] = N_("%s: 文件没有给它要写入的值");
constexpr char kReadOnlyWords[] = "%s: read-only, cannot be set";
constexpr char kReadOnlyText[] = N_("%s: 只读, 不能设置");
constexpr char kSameButCaseWords[] =
    "%s: names the device's %s alike, letter case aside; the file cannot say which";
constexpr char kSameButCaseText[] = N_("%s: 与设备的 %s 只有大小写不同, 文件无法指明是哪一个");
constexpr char kMoreUnfitWords[] = "and %s more keys of the file the device cannot take";
constexpr char kMoreUnfitText[] = N_("另有 %s 个文件中的键设备不能采用");
// Keys named one line each before the rest are only counted: a file of
// random text would otherwise fill the terminal.
constexpr size_t kUnfitKeysShown = 10;
constexpr char kNotTakenWords[] = "%s=%s: not taken";
constexpr char kNotTakenText[] = N_("%s=%s: 未被采用");
// A text the system or a file gives, the same in every front end.
constexpr char kFieldsWords[] = "%s: %s";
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

CExchangeSession::CExchangeSession(IPortLink& systemLink, CMessageLog& log,
                                   ISessionResults& results, std::chrono::milliseconds replyTimeout,
                                   SessionSettings settings)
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

void CExchangeSession::StartOn(int comNumber) {
    window.SetPortText(ComName(comNumber));
}

void CExchangeSession::TellStep(UnitStep step) {
    if (settings.onStep) settings.onStep(step);
}

bool CExchangeSession::ChainStopped() const {
    const SerialPortInfo* record = sequencer.CurrentRecord();
    return record == nullptr || !AwaitsReply(record->exchangeState);
}

// The reply time counts the device's silence: from the command sent or the
// last byte of a frame being received, whichever came later. A long reply
// at a slow baud rate keeps its wait alive as long as its bytes keep coming.
CExchangeSession::Clock::time_point CExchangeSession::ReplyDeadline() const {
    return std::max(link.LastSendTime(), timedSink.LastByteTime()) + replyTimeout;
}

// Each command sent gets the full reply time; frames the chain ignores and
// bytes outside a frame do not extend it, but a frame still arriving does.
SessionResult CExchangeSession::RunChain(const std::function<bool()>& finished) {
    if (stopSignal.load() != 0) return Stopped();
    if (link.OpenFailed()) {
        NoteFailure(PortFailureCode());
        return SessionResult::PortUnavailable;
    }
    uint64_t seen = link.SentCount();
    Clock::time_point deadline = ReplyDeadline();
    for (;;) {
        if (stopSignal.load() != 0) return Stopped();
        if (portFailed) {
            NoteFailure(PortFailureCode());
            return SessionResult::PortUnavailable;
        }
        if (finished()) return SessionResult::Ok;
        if (inputProblem || fileProblem || backupProblem) {
            NoteFailure(backupProblem ? ReasonCode::BackupFailed : ReasonCode::BadInput);
            return SessionResult::BadInput;
        }
        if (ChainStopped()) {
            const auto& shown = window.Messages();
            bool nothingImported = !shown.empty() && shown.back() == Tr(kNothingToImportMessage);
            NoteFailure(nothingImported ? ReasonCode::BadInput : DeviceFailureCode());
            return nothingImported ? SessionResult::BadInput : SessionResult::DeviceRefused;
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
            NoteFailure(ReasonCode::NoReply);
            return SessionResult::NoReply;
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

void CExchangeSession::RequestStop(int signal) {
    int none = 0;
    if (stopSignal.compare_exchange_strong(none, signal)) queue.Wake();
}

SessionResult CExchangeSession::Stopped() {
    const int signal = stopSignal.load();
    NoteFailure(ReasonCode::Interrupted);
    // Messages the chain still shows on the way out speak of a state the
    // command no longer reports.
    window.Mute();
    if (!stopReported) {
        stopReported = true;
        log.WriteOwnLine(MakeOwnLine(kStoppedWords, kStoppedText, {StopSignalName(signal)}));
    }
    return SessionResult::Stopped;
}

void CExchangeSession::NoteFailure(ReasonCode code) {
    if (failureCode == ReasonCode::None) failureCode = code;
}

// A port that could not be opened, or one that failed once open.
ReasonCode CExchangeSession::PortFailureCode() const {
    if (!link.OpenFailed()) return ReasonCode::PortLost;
    return link.OpenFailure().code == EBUSY ? ReasonCode::PortBusy : ReasonCode::PortUnavailable;
}

// What the device refused, by what was under way: a set awaiting its
// reply, the store, else a read.
ReasonCode CExchangeSession::DeviceFailureCode() const {
    const WriteProgress& progress = link.Progress();
    if (!progress.awaitedSet.empty()) return ReasonCode::WriteRefused;
    if (progress.saveSent && !progress.stored) return ReasonCode::StoreRefused;
    return ReasonCode::ReadFailed;
}

SessionResult CExchangeSession::ReadTable(int comNumber) {
    StartOn(comNumber);
    int treeBuildsBefore = window.TreeBuilds();
    sequencer.OnGetParamList();
    return RunChain([&] { return window.TreeBuilds() > treeBuildsBefore && ChainStopped(); });
}

// One checksum byte lets a damaged reply through now and then. Values that
// are kept (an export, a backup) are taken only when two reads in a row
// give the same table.
SessionResult CExchangeSession::ReadStable(int comNumber) {
    std::vector<ParamItem> previous;
    for (int read = 0; read < kMaxStableReads; ++read) {
        // A value the next reply leaves out must not survive from this one.
        for (ParamItem& item : paramTable) item.value.clear();
        SessionResult status = ReadTable(comNumber);
        if (status != SessionResult::Ok) return status;
        std::vector<ParamItem> current = Snapshot(paramTable);
        if (read > 0 && SameReading(previous, current)) return SessionResult::Ok;
        previous = std::move(current);
    }
    log.WriteOwnLine(
        MakeOwnLine(kUnsettledWords, kUnsettledText, {std::to_string(kMaxStableReads)}));
    NoteFailure(ReasonCode::ReadUnstable);
    return SessionResult::Unsettled;
}

SessionResult CExchangeSession::ReadBeforeWriting(int comNumber) {
    return settings.backup ? ReadStable(comNumber) : ReadTable(comNumber);
}

// The write path takes the backup just before the first write leaves; a
// backup that cannot be written stops the writes with nothing sent, and the
// journal then names no writes.
void CExchangeSession::ReportBackup(const BackupOutcome& outcome) {
    if (!outcome.written) {
        log.WriteOwnLine(
            MakeOwnLine(kBackupNotWrittenWords, kBackupNotWrittenText, {outcome.errorText}));
        std::string ignored;  // the run stops whether or not this is on record
        NoteWrites(settings.journal, ParamTable{}, {}, ignored);
        NoteFailure(ReasonCode::BackupFailed);
        backupProblem = true;
        return;
    }
    if (!settings.quiet) log.WriteLine("backup: " + outcome.path, LineKind::Note);
    if (!sequencer.NamesBeyondTable().empty()) {
        log.WriteOwnLine(MakeOwnLine(kBackupLacksWords, kBackupLacksText, {BeyondTableNames()}));
    }
    // The write is on its way: a record that cannot take the backup's path
    // now is said here, and its close says the rest.
    std::string error;
    if (!NoteBackup(settings.journal, outcome.path, error)) {
        log.WriteOwnLine({"journal: " + error, "journal: " + error});
    }
}

SessionResult CExchangeSession::ApplyDescription() {
    if (descriptionChosen) return SessionResult::Ok;
    descriptionChosen = true;
    DescriptionChoice choice = ChooseDescription(settings.descriptions, paramTable);
    for (const std::string& line : choice.messages) log.WriteLine(TerminalText(line));
    description = std::move(choice.description);
    if (!description && !settings.descriptions.describeFile.empty()) {
        return SessionResult::BadInput;
    }
    return SessionResult::Ok;
}

// The typed value with units where the description reads the value; "" where
// it does not (no description, or bytes that are not of its type).
std::string CExchangeSession::TypedText(const ParamItem& item) const {
    return TypedTextOf(item.name, item.value);
}

std::string CExchangeSession::TypedTextOf(const std::string& name,
                                          const std::string& hexValue) const {
    if (!description) return std::string();
    const ParamDescription* param = description->Find(name);
    if (!param) return std::string();
    TypedResult typed = TypedFromHex(*param, hexValue, settings.language);
    return typed.ok ? typed.text : std::string();
}

// The table as the front end shows it: with the typed text of each entry
// where a description applies, and the names beyond the table.
void CExchangeSession::ReportTable() {
    TableReport report{paramTable, sequencer.NamesBeyondTable()};
    if (description) {
        report.described = true;
        for (const ParamItem& item : paramTable) report.typed.push_back(TypedText(item));
    }
    results.OnTable(report);
}

SessionResult CExchangeSession::Read(int comNumber) {
    SessionResult status = ReadTable(comNumber);
    if (status == SessionResult::Ok) {
        ReportMissingValues();
        status = ApplyDescription();
        if (status == SessionResult::Ok) ReportTable();
    }
    return status;
}

SessionResult CExchangeSession::Describe(int comNumber) {
    SessionResult status = ReadTable(comNumber);
    if (status != SessionResult::Ok) return status;
    ReportMissingValues();
    status = ApplyDescription();
    if (status != SessionResult::Ok) return status;
    if (!description) {
        log.WriteLine("no description applies to this device (see --describe)");
        return SessionResult::BadInput;
    }
    log.WriteLine(
        TerminalText("description: " + description->path +
                     (description->model.empty() ? "" : " (" + description->model + ")")));
    std::vector<DescribedParam> described;
    for (const ParamItem& item : paramTable) {
        if (item.name.empty()) continue;
        DescribedParam entry;
        entry.name = item.name;
        if (const ParamDescription* param = description->Find(item.name)) {
            entry.described = true;
            entry.summary = SummarizeParam(*param, settings.language);
            entry.typed = TypedText(item);
        }
        described.push_back(std::move(entry));
    }
    results.OnDescribed(described);
    return SessionResult::Ok;
}

// A values reply without some listed parameters (a device that could not
// fit them into one frame) leaves their values unknown: say which.
void CExchangeSession::ReportMissingValues() {
    std::string names;
    for (const ParamItem& item : paramTable) {
        if (item.name.empty() || item.valueReceived) continue;
        names += (names.empty() ? "" : ", ") + TerminalText(item.name);
    }
    if (!names.empty()) log.WriteOwnLine(MakeOwnLine(kNoValueWords, kNoValueText, {names}));
    ReportBeyondTable();
}

// A device that lists more parameters than the table of 50 holds: the
// rest are neither read, nor exported, nor backed up; say which.
void CExchangeSession::ReportBeyondTable() {
    const std::vector<std::string>& beyond = sequencer.NamesBeyondTable();
    if (beyond.empty()) return;
    log.WriteOwnLine(MakeOwnLine(kBeyondTableWords, kBeyondTableText,
                                 {std::to_string(beyond.size() + kParamCount),
                                  std::to_string(kParamCount), BeyondTableNames()}));
}

std::string CExchangeSession::BeyondTableNames() const {
    std::string names;
    for (const std::string& name : sequencer.NamesBeyondTable()) {
        names += (names.empty() ? "" : ", ") + TerminalText(name);
    }
    return names;
}

// "no such parameter" would be wrong for one the device listed.
OwnLine CExchangeSession::UnknownNameLine(const std::string& name) const {
    const std::vector<std::string>& beyond = sequencer.NamesBeyondTable();
    if (std::find(beyond.begin(), beyond.end(), name) != beyond.end()) {
        return MakeOwnLine(kListedBeyondWords, kListedBeyondText,
                           {name, std::to_string(kParamCount)});
    }
    return MakeOwnLine(kNoSuchParameterWords, kNoSuchParameterText, {name});
}

// "-" writes the file's content to standard output instead of a file.
void CExchangeSession::ExportTo(const std::string& path, const MessageSink& show) {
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
    results.OnExportText(text);
    show(Tr(kExportDoneMessage));
}

SessionResult CExchangeSession::Export(int comNumber, const std::string& path) {
    SessionResult status = ReadStable(comNumber);
    if (status != SessionResult::Ok) return status;
    ReportMissingValues();
    ExportTo(path, [&](const std::string& text) {
        window.ShowMessage(text);
        if (text.rfind(Tr(kExportFailedMessage), 0) == 0) fileProblem = true;
    });
    if (fileProblem) return SessionResult::BadInput;
    if (path != kStandardOutputName) results.OnExported(path);
    return SessionResult::Ok;
}

// Reads the file into a copy of the table first: a value the file rules
// would skip stops the whole import before anything is written, where the
// window would write the others.
void CExchangeSession::ImportChecked(const std::string& path) {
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
void CExchangeSession::KeepAsRead(const ParamTable& asRead) {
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
void CExchangeSession::UnmarkUnchanged(const ParamTable& asRead) {
    for (size_t i = 0; i < paramTable.size() && i < asRead.size(); ++i) {
        ParamItem& item = paramTable[i];
        if (item.name.empty() || item.pending != 1) continue;
        if (LowerAscii(item.value) == LowerAscii(asRead[i].value)) {
            item.value = asRead[i].value;
            item.pending = 0;
        }
    }
}

SessionResult CExchangeSession::ReportWriteFailure(SessionResult status) {
    if (status == SessionResult::Ok) return status;
    // A failure found before the chain ran (a file, a value) has no code yet.
    switch (status) {
        case SessionResult::PortUnavailable:
            NoteFailure(PortFailureCode());
            break;
        case SessionResult::NoReply:
            NoteFailure(ReasonCode::NoReply);
            break;
        case SessionResult::Unsettled:
            NoteFailure(ReasonCode::ReadUnstable);
            break;
        case SessionResult::DeviceRefused:
            NoteFailure(DeviceFailureCode());
            break;
        case SessionResult::NotKept:
            NoteFailure(ReasonCode::VerifyMismatch);
            break;
        case SessionResult::BadInput:
            NoteFailure(ReasonCode::BadInput);
            break;
        case SessionResult::Stopped:
            NoteFailure(ReasonCode::Interrupted);
            break;
        default:
            NoteFailure(ReasonCode::Other);
            break;
    }
    // A set still awaited when the device reported a failure is the one it
    // refused.
    bool setRefused = status == SessionResult::DeviceRefused || status == SessionResult::NotKept;
    for (const OwnLine& line : DescribeWriteProgress(link.Progress(), setRefused)) {
        log.WriteOwnLine(line, LineKind::Progress);
    }
    return status;
}

// Every value written against the table read back after the store; a
// parameter the device confirmed but does not hold is named with both.
bool CExchangeSession::VerifyWritten(
    const std::vector<std::pair<std::string, std::string>>& written) {
    const std::vector<ReadBackMismatch> mismatches = CheckReadBack(paramTable, written);
    for (const ReadBackMismatch& mismatch : mismatches) {
        const std::string shownName = TerminalText(mismatch.name);
        log.WriteOwnLine(
            {FillFields(kNotKeptWords,
                        {shownName, mismatch.written,
                         mismatch.readBack.empty() ? kNoValueReadBackWords : mismatch.readBack}),
             FillFields(Tr(kVerifyMismatchFormat),
                        {shownName, mismatch.written,
                         mismatch.readBack.empty() ? Tr(kVerifyNoValue) : mismatch.readBack})});
    }
    return mismatches.empty();
}

// Submits what is marked: the writes, the store and the read that follows
// it, which ends with "参数已提交"; then every written value is checked
// against what was read back.
// Every value about to be written against the device's description: one
// line for each that does not pass, and then nothing is written.
bool CExchangeSession::PassesDescription() {
    if (ApplyDescription() != SessionResult::Ok) return false;
    if (!description) return true;
    const std::vector<std::string> problems =
        DescriptionWriteProblems(*description, paramTable, settings.language);
    for (const std::string& problem : problems) log.WriteOwnLine({problem, problem});
    return problems.empty();
}

SessionResult CExchangeSession::SubmitAndReadBack(int comNumber, const ParamTable& asRead) {
    if (!PassesDescription()) return ReportWriteFailure(SessionResult::BadInput);
    std::vector<std::pair<std::string, std::string>> toWrite;
    for (const ParamItem& item : paramTable) {
        if (!item.name.empty() && !item.value.empty() && item.pending == 1) {
            toWrite.emplace_back(item.name, item.value);
        }
    }
    // On record before the first write: a run killed from here on still
    // says what it meant to write.
    std::string error;
    if (!NoteWrites(settings.journal, asRead, toWrite, error)) {
        log.WriteOwnLine({"journal: " + error, "journal: " + error});
        return ReportWriteFailure(SessionResult::BadInput);
    }
    StartOn(comNumber);
    treeBuildsAtSubmit = -1;
    TellStep(UnitStep::Writing);
    sequencer.OnSubmitParams();
    // The store goes out after the last set; the read that follows it is
    // the check of what was written.
    bool storing = false;
    bool verifying = false;
    SessionResult status = RunChain([&] {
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
    bool readBack = status == SessionResult::Ok;
    if (status == SessionResult::Ok && !VerifyWritten(toWrite)) {
        NoteFailure(ReasonCode::VerifyMismatch);
        status = SessionResult::NotKept;
    }
    if (readBack) NoteReadBack(settings.journal, paramTable, status == SessionResult::Ok);
    if (status == SessionResult::Ok) ReportTable();
    return ReportWriteFailure(status);
}

// What the window cannot see: a file it could find but not read. With
// `windowTexts` an empty or missing path gets the window's own message.
bool CExchangeSession::CheckReadableFile(const std::string& path, bool windowTexts) {
    if (path.empty()) {
        if (windowTexts) {
            window.ShowMessage(Tr(kNoImportPathMessage));
        } else {
            log.WriteOwnLine(MakeOwnLine(kNoFileWords, kNoFileText));
        }
        return false;
    }
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        if (windowTexts) {
            window.ShowMessage(Tr(kImportFileMissingMessage));
        } else {
            log.WriteOwnLine(MakeOwnLine(kFieldsWords, kFieldsWords, {path, std::strerror(errno)}));
        }
        return false;
    }
    // Refused before it is opened: opening a serial device toggles its
    // lines, and a FIFO waits for a writer.
    if (std::string why = NotRegularFileReason(info.st_mode); !why.empty()) {
        log.WriteOwnLine(MakeOwnLine(kFieldsWords, kFieldsWords, {path, why}));
        return false;
    }
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        log.WriteOwnLine(MakeOwnLine(kFieldsWords, kFieldsWords, {path, std::strerror(errno)}));
        return false;
    }
    close(fd);
    return true;
}

SessionResult CExchangeSession::Import(int comNumber, const std::string& path) {
    if (!CheckReadableFile(path, true)) return ReportWriteFailure(SessionResult::BadInput);
    SessionResult status = ReadBeforeWriting(comNumber);
    if (status != SessionResult::Ok) return ReportWriteFailure(status);
    const ParamTable asRead = paramTable;
    ImportChecked(path);
    if (inputProblem) return ReportWriteFailure(SessionResult::BadInput);
    KeepAsRead(asRead);
    if (!KeepOnlyChosen(asRead)) return ReportWriteFailure(SessionResult::BadInput);
    if (!HasPendingChanges(paramTable)) {
        window.ShowMessage(Tr(kNothingToImportMessage));
        return ReportWriteFailure(SessionResult::BadInput);
    }
    if (settings.dryRun) {
        if (ApplyDescription() != SessionResult::Ok) return SessionResult::BadInput;
        const std::vector<ImportChange> changes = ReviewImportChanges(asRead, paramTable).changes;
        ImportChangesReport report{changes, false, {}, {}};
        if (description) {
            report.described = true;
            for (const ImportChange& change : changes) {
                report.deviceTyped.push_back(TypedTextOf(change.name, change.deviceValue));
                report.fileTyped.push_back(TypedTextOf(change.name, change.fileValue));
            }
        }
        results.OnImportChanges(report);
        // What the description refuses is said as the write would say it.
        return PassesDescription() ? SessionResult::Ok : SessionResult::BadInput;
    }
    return SubmitAndReadBack(comNumber, asRead);
}

// --only: every name given must be one the file sets; the file's other
// values go back to the ones read, so only the named are written.
bool CExchangeSession::KeepOnlyChosen(const ParamTable& asRead) {
    if (settings.onlyNames.empty()) return true;
    bool allFound = true;
    for (const std::string& name : settings.onlyNames) {
        const ParamItem* entry = FindParam(paramTable, name);
        if (entry == nullptr) {
            log.WriteOwnLine(UnknownNameLine(name));
            allFound = false;
        } else if (entry->pending != 1) {
            log.WriteOwnLine(MakeOwnLine(kNoFileValueWords, kNoFileValueText, {name}));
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

// As the Set button in hexadecimal form: select the parameter, put the text
// into the box, press Set. Returns false when the value was not taken.
bool CExchangeSession::ApplyAssignment(const std::string& name, const std::string& hex) {
    const ParamItem* item = FindParam(paramTable, name);
    if (item == nullptr) {
        log.WriteOwnLine(UnknownNameLine(name));
        return false;
    }
    if ((item->flags & kParamFlagSettable) == 0) {
        log.WriteOwnLine(MakeOwnLine(kReadOnlyWords, kReadOnlyText, {name}));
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

SessionResult CExchangeSession::Set(int comNumber,
                                    const std::vector<std::pair<std::string, std::string>>& pairs) {
    SessionResult status = ReadBeforeWriting(comNumber);
    if (status != SessionResult::Ok) return ReportWriteFailure(status);
    ReportMissingValues();
    const ParamTable asRead = paramTable;
    status = ApplyDescription();
    if (status != SessionResult::Ok) return ReportWriteFailure(status);
    bool allTaken = true;
    for (const auto& [name, given] : pairs) {
        // Where a description names the parameter the value may be typed
        // (descriptions/set_value.h); otherwise it is hex, as the window's
        // hexadecimal form takes it.
        const ParamItem* item = FindParam(paramTable, name);
        const ParamDescription* param =
            description && item != nullptr ? description->Find(name) : nullptr;
        const SetValueReading reading =
            ReadSetValue(param, given, settings.hexValues, item != nullptr ? item->value : "",
                         item != nullptr ? item->maxLength : 0, settings.language);
        if (!reading.ok) {
            log.WriteOwnLine({reading.problem, reading.problem});
            allTaken = false;
            continue;
        }
        const std::string& hex = reading.hex;
        if (!ApplyAssignment(name, hex)) {
            log.WriteOwnLine(MakeOwnLine(kNotTakenWords, kNotTakenText, {name, given}));
            allTaken = false;
        }
    }
    if (!allTaken) return ReportWriteFailure(SessionResult::BadInput);
    return SubmitAndReadBack(comNumber, asRead);
}

// Each value of the file the device cannot take, one line each (the first
// few); true when it can take them all.
bool CExchangeSession::FileFitsDevice(const std::string& path) {
    const std::vector<UnfitFileKey> unfit = UnfitFileKeys(paramTable, path, settings.keep);
    for (size_t i = 0; i < unfit.size() && i < kUnfitKeysShown; ++i) {
        const UnfitFileKey& entry = unfit[i];
        switch (entry.fault) {
            case FileKeyFault::NoSuchParameter:
                log.WriteOwnLine(UnknownNameLine(entry.key));
                break;
            case FileKeyFault::ReadOnly:
                log.WriteOwnLine(MakeOwnLine(kReadOnlyWords, kReadOnlyText, {entry.names[0]}));
                break;
            case FileKeyFault::NoValueRead:
                log.WriteOwnLine(MakeOwnLine(kNoValueWords, kNoValueText, {entry.names[0]}));
                break;
            case FileKeyFault::SameButCase: {
                std::string names;
                for (const std::string& name : entry.names) {
                    names += (names.empty() ? "" : ", ") + name;
                }
                log.WriteOwnLine(MakeOwnLine(kSameButCaseWords, kSameButCaseText,
                                             {entry.key + "=" + entry.value, names}));
                break;
            }
        }
    }
    if (unfit.size() > kUnfitKeysShown) {
        log.WriteOwnLine(MakeOwnLine(kMoreUnfitWords, kMoreUnfitText,
                                     {std::to_string(unfit.size() - kUnfitKeysShown)}));
    }
    return unfit.empty();
}

SessionResult CExchangeSession::Station(int comNumber, const std::string& recipe,
                                        const UnitValuesSource& unitValues) {
    if (!CheckReadableFile(recipe, true)) return ReportWriteFailure(SessionResult::BadInput);
    TellStep(UnitStep::Reading);
    SessionResult status = ReadStable(comNumber);
    if (status != SessionResult::Ok) return ReportWriteFailure(status);
    const ParamTable asRead = paramTable;
    ImportChecked(recipe);
    if (inputProblem) return ReportWriteFailure(SessionResult::BadInput);
    // A recipe value the device cannot take fails the unit before anything
    // is written: a unit never passes with part of its recipe left out.
    if (!FileFitsDevice(recipe)) return ReportWriteFailure(SessionResult::BadInput);
    KeepAsRead(asRead);
    std::vector<std::pair<std::string, std::string>> own;
    if (!unitValues(own)) return ReportWriteFailure(SessionResult::BadInput);
    for (const auto& [name, hex] : own) {
        if (!ApplyAssignment(name, hex)) {
            log.WriteOwnLine(MakeOwnLine(kNotTakenWords, kNotTakenText, {name, hex}));
            return ReportWriteFailure(SessionResult::BadInput);
        }
    }
    // Every value the unit is to hold, written or already there: after the
    // store each is checked against the device's.
    std::vector<std::pair<std::string, std::string>> wanted;
    for (const ParamItem& item : paramTable) {
        if (!item.name.empty() && !item.value.empty() && item.pending == 1) {
            wanted.emplace_back(item.name, item.value);
        }
    }
    UnmarkUnchanged(asRead);
    if (!HasPendingChanges(paramTable)) {
        std::string ignored;  // nothing is written: the close saves it
        NoteWrites(settings.journal, asRead, {}, ignored);
        NoteReadBack(settings.journal, paramTable, true);
        return SessionResult::Ok;
    }
    // The backup is taken on the way to the first write.
    if (settings.backup) TellStep(UnitStep::BackingUp);
    status = SubmitAndReadBack(comNumber, asRead);
    if (status == SessionResult::Ok && !VerifyWritten(wanted)) {
        return ReportWriteFailure(SessionResult::NotKept);
    }
    return status;
}

// The file's value for each settable parameter, as import would take it,
// against the device's. A value import would skip is listed with the text
// the file holds, marked "skipped:"; a parameter the file lacks (or leaves
// empty, which import leaves alone) is not listed.
SessionResult CExchangeSession::Diff(int comNumber, const std::string& path) {
    if (!CheckReadableFile(path, false)) return SessionResult::BadInput;
    SessionResult status = ReadTable(comNumber);
    if (status != SessionResult::Ok) return status;
    status = ApplyDescription();
    if (status != SessionResult::Ok) return status;

    ParamTable fromFile = paramTable;
    for (ParamItem& item : fromFile) item.pending = 0;
    std::vector<std::string> skipped = ReadParamFile(fromFile, path);
    // A file value that names two parameters alike but for letter case is
    // not the value of either: each is listed with it, marked "ambiguous:".
    std::vector<std::pair<std::string, std::string>> ambiguous;
    for (const UnfitFileKey& entry : UnfitFileKeys(paramTable, path)) {
        if (entry.fault != FileKeyFault::SameButCase) continue;
        std::string hex;
        const std::string shown = ParamFileValue(entry.value, hex)
                                      ? FormatHexValue(hex, ValueForm::HexLower)
                                      : entry.value;
        for (const std::string& name : entry.names) ambiguous.emplace_back(name, shown);
    }

    std::vector<ValueDifference> rows;
    for (size_t i = 0; i < paramTable.size(); ++i) {
        const ParamItem& device = paramTable[i];
        if (device.name.empty() || (device.flags & kParamFlagSettable) == 0) continue;
        auto same = std::find_if(ambiguous.begin(), ambiguous.end(),
                                 [&](const auto& entry) { return entry.first == device.name; });
        if (same != ambiguous.end()) {
            ValueDifference row{device.name, FormatHexValue(device.value, ValueForm::HexLower),
                                same->second};
            row.ambiguous = true;
            rows.push_back(std::move(row));
            continue;
        }
        if (std::find(skipped.begin(), skipped.end(), device.name) != skipped.end()) {
            std::string raw = ReadProfileString(path, kParamSection, device.name);
            rows.push_back({device.name,
                            FormatHexValue(device.value, ValueForm::HexLower),
                            raw,
                            true,
                            false,
                            {},
                            {}});
            continue;
        }
        if (fromFile[i].pending != 1) continue;
        if (LowerAscii(fromFile[i].value) == LowerAscii(device.value)) continue;
        rows.push_back({device.name,
                        FormatHexValue(device.value, ValueForm::HexLower),
                        FormatHexValue(fromFile[i].value, ValueForm::HexLower),
                        false,
                        false,
                        {},
                        {}});
    }
    if (description) {
        for (ValueDifference& row : rows) {
            row.described = true;
            row.deviceTyped = TypedTextOf(row.name, row.device);
            if (!row.skipped) row.fileTyped = TypedTextOf(row.name, row.file);
        }
    }
    results.OnDifferences(rows);
    return rows.empty() ? SessionResult::Ok : SessionResult::Differs;
}
