// One run of a device command on one port, for every front end (varnel-cli,
// the station engine, the station window). The session is
// the window's stand-in: it puts the port into the port box, presses the
// window's buttons (the sequencer's read and submit, the value editor's
// Set), uses the parameter file's reader and writer, and runs the
// user-interface loop on the calling thread until the chain has done what
// the command asked, has stopped on a failure, or the device stayed silent
// too long.
//
// Around the window's steps: values that are kept (an export, the backup
// written before import or set writes anything) are taken only when two
// reads in a row agree; after a submit every written value is compared with
// the one read back.
//
// The session prints nothing: what it found (a table, the differences, an
// export's text) goes to the front end's ISessionResults, and its messages
// to the message log, which prefixes its own lines with the program's name.
//
// Errors: each command returns what it came to (SessionResult); what went
// wrong has been written to the message log by then, in the window's own
// words where the window has them.
// Threads: construct and call on one thread, which serves as the session's
// user-interface thread; several sessions may run at once
// on threads of their own, each with its own link. Sink() and Presenter()
// are handed to the session's link object; the link (and with it every
// port worker) goes before the session does.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "descriptions/description.h"
#include "descriptions/description_choice.h"
#include "editing/param_file.h"
#include "editing/value_editor.h"
#include "editing/write_backup.h"
#include "i18n/tr.h"
#include "journal/journal_run.h"
#include "journal/reason_code.h"
#include "params/param_table.h"
#include "params/sequencer.h"
#include "params/ui_task_queue.h"
#include "session/headless_window.h"
#include "session/message_log.h"
#include "session/session_result.h"
#include "session/session_results.h"
#include "session/stderr_presenter.h"
#include "session/watched_link.h"

inline constexpr char kNoReplyMessage[] = N_("设备无应答");
// As the file of export: its content goes to the front end
// (ISessionResults::OnExportText; varnel-cli's standard output).
inline constexpr char kStandardOutputName[] = "-";

// Values read for an export or a backup are taken only when two reads in a
// row agree; this many reads at most.
inline constexpr int kMaxStableReads = 3;

// The serial link's receive sink with a clock: the time of the last byte
// any port handed up inside a frame being received, so that a reply still
// arriving keeps its wait alive and noise between frames does not.
// OnReceiveByte runs on port workers; LastByteTime on any thread.
class CTimedReceiveSink : public IReceiveSink {
  public:
    using Clock = std::chrono::steady_clock;

    explicit CTimedReceiveSink(IReceiveSink& inner) : inner(inner) {}
    void OnReceiveByte(unsigned char byte, SerialPortInfo& record) override;
    Clock::time_point LastByteTime() const;

  private:
    IReceiveSink& inner;
    std::atomic<Clock::rep> lastByteTicks{Clock::time_point{}.time_since_epoch().count()};
};

// Where a station unit is: told as each step begins.
enum class UnitStep { Reading, BackingUp, Writing, Storing, Verifying };

// What the session does beyond the window's own steps.
struct SessionSettings {
    bool backup = true;                  // import and set keep the values read before writing
    std::vector<std::string> onlyNames;  // import writes only these (empty: all)
    bool dryRun = false;                 // import tells what it would write, writes nothing
    // set: every value is hex, as without a description (--hex).
    bool hexValues = false;
    // import and set note what they write here (opened by the caller, which
    // closes it with the result); null: no journal.
    CJournalRun* journal = nullptr;
    // import: parameters the file's values are not taken for.
    std::vector<std::string> keep;
    // How many backups of the port are kept; empty: as VARNEL_KEEP_BACKUPS says.
    std::optional<BackupRetention> keepBackups;
    // Station: told on the session's thread as each step of the unit begins.
    std::function<void(UnitStep)> onStep;
    // Only what went wrong goes to standard error: no backup path, no
    // "参数已提交".
    bool quiet = false;
    // Told of each command as it leaves and each values reply entered, on
    // the session's thread (OnCommandSent and OnValuesEntered only); null:
    // nobody.
    IExchangeObserver* onlooker = nullptr;
    // Where the description of the device's parameters comes from (read and
    // describe); none given: no description applies.
    DescriptionSources descriptions;
    // The language of the labels shown.
    TextLanguage language = TextLanguage::Chinese;
};

class CExchangeSession {
  public:
    CExchangeSession(IPortLink& link, CMessageLog& log, ISessionResults& results,
                     std::chrono::milliseconds replyTimeout, SessionSettings settings = {});

    IReceiveSink& Sink() { return timedSink; }
    IPortMessagePresenter& Presenter() { return presenter; }

    SessionResult Read(int comNumber);
    // Reads, then tells what the device's description says of each of its
    // parameters; BadInput when no description applies.
    SessionResult Describe(int comNumber);
    SessionResult Export(int comNumber, const std::string& path);
    SessionResult Import(int comNumber, const std::string& path);
    SessionResult Set(int comNumber, const std::vector<std::pair<std::string, std::string>>& pairs);
    // One unit of a station: reads (two reads that agree), takes the
    // recipe's values and then the unit's own from `unitValues` (asked once
    // the device has been read; false: the unit is not configured), backs
    // up, writes what differs from the device, stores and verifies. A
    // device that already holds every value passes without a write.
    using UnitValuesSource =
        std::function<bool(std::vector<std::pair<std::string, std::string>>& values)>;
    SessionResult Station(int comNumber, const std::string& recipe,
                          const UnitValuesSource& unitValues);
    // What the device was given by the command run last.
    const WriteProgress& Progress() const { return link.Progress(); }

    // Reads, then tells each settable parameter whose device value differs
    // from FILE's; Differs when there is one.
    SessionResult Diff(int comNumber, const std::string& path);

    // Asks the session to stop at its next safe point, between two tasks of
    // its loop: the command then ends with Stopped, after the summary of
    // what was written. Any thread.
    void RequestStop(int signal);
    // The signal that stopped the session, 0 for none.
    int StopSignal() const { return stopSignal.load(); }

    // Why the command run last failed; None when it passed.
    ReasonCode FailureCode() const { return failureCode; }

    const ParamTable& Table() const { return paramTable; }
    // The last attempt to open the port failed, and why.
    bool PortOpenFailed() const { return link.OpenFailed(); }
    SerialStatus PortOpenFailure() const { return link.OpenFailure(); }

  private:
    using Clock = std::chrono::steady_clock;

    // Runs the loop until `finished` holds or the chain ends without it.
    SessionResult RunChain(const std::function<bool()>& finished);
    SessionResult Stopped();
    bool ChainStopped() const;
    Clock::time_point ReplyDeadline() const;
    SessionResult ReadTable(int comNumber);
    SessionResult ReadStable(int comNumber);
    SessionResult ReadBeforeWriting(int comNumber);
    void ReportBackup(const BackupOutcome& outcome);
    void ReportBeyondTable();
    std::string BeyondTableNames() const;
    OwnLine UnknownNameLine(const std::string& name) const;
    bool CheckReadableFile(const std::string& path, bool windowTexts);
    bool FileFitsDevice(const std::string& path);
    SessionResult SubmitAndReadBack(int comNumber, const ParamTable& asRead);
    bool VerifyWritten(const std::vector<std::pair<std::string, std::string>>& written);
    SessionResult ReportWriteFailure(SessionResult status);
    bool ApplyAssignment(const std::string& name, const std::string& hex);
    void ImportChecked(const std::string& path);
    bool KeepOnlyChosen(const ParamTable& asRead);
    void KeepAsRead(const ParamTable& asRead);
    void UnmarkUnchanged(const ParamTable& asRead);
    void ReportMissingValues();
    void ExportTo(const std::string& path, const MessageSink& show);
    // Chooses the description for the table just read, once, and tells what
    // did not fit; BadInput when the file named with --describe is unusable.
    SessionResult ApplyDescription();
    std::string TypedText(const ParamItem& item) const;
    std::string TypedTextOf(const std::string& name, const std::string& hexValue) const;
    bool PassesDescription();
    void ReportTable();
    void StartOn(int comNumber);
    void TellStep(UnitStep step);
    // The first failure of a command is its reason; later ones follow from it.
    void NoteFailure(ReasonCode code);
    ReasonCode PortFailureCode() const;
    ReasonCode DeviceFailureCode() const;

    CMessageLog& log;
    ISessionResults& results;
    const std::chrono::milliseconds replyTimeout;
    CUiTaskQueue queue;
    CHeadlessWindow window;
    CHeadlessValueView valueView;
    CWatchedLink link;
    ParamTable paramTable;
    CExchangeSequencer sequencer;
    CTimedReceiveSink timedSink;
    const SessionSettings settings;
    CValueEditor editor;
    CStderrPortPresenter presenter;
    CWriteBackup backup;
    std::atomic<int> stopSignal{0};
    bool stopReported = false;
    bool portFailed = false;      // a port failure was shown
    bool inputProblem = false;    // the import file could not be used as it is
    bool fileProblem = false;     // the export could not write its file
    bool backupProblem = false;   // the backup before the writes could not be written
    int treeBuildsAtSubmit = -1;  // TreeBuilds() when "参数已提交" was shown
    bool descriptionChosen = false;
    std::optional<Description> description;  // fitted to the device
    ReasonCode failureCode = ReasonCode::None;
};
