#include "cli/cli_main.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "cli/cli_options.h"
#include "cli/doctor.h"
#include "cli/exit_status.h"
#include "cli/journal_command.h"
#include "cli/json_text.h"
#include "cli/output_channels.h"
#include "cli/progress_text.h"
#include "cli/report_command.h"
#include "cli/result_printer.h"
#include "cli/station.h"
#include "descriptions/description_choice.h"
#include "editing/param_file.h"
#include "editing/program_path.h"
#include "i18n/message_language.h"
#include "journal/journal_location.h"
#include "journal/journal_notes.h"
#include "journal/journal_run.h"
#include "os/com_names.h"
#include "params/exchange_messages.h"
#include "serial/discovery/com_ports.h"
#include "serial/discovery/port_access.h"
#include "serial/discovery/port_identity.h"
#include "serial/port_lock_file.h"
#include "serial/port_trace.h"
#include "serial/serial_link.h"
#include "serial/stop_signals.h"
#include "session/message_log.h"
#include "session/session.h"
#include "session/terminal_text.h"
#include "session/watched_link.h"

#ifndef VARNEL_VERSION
#define VARNEL_VERSION "unknown"
#endif

namespace {

constexpr char kProgram[] = "varnel-cli";
constexpr char kToolPrefix[] = "varnel-cli: ";
// A line of the command line's own, which no station shows.
OwnLine OwnWords(const std::string& text) {
    return {text, text};
}

// How long a stop waits for a command still on its way to the device.
constexpr std::chrono::milliseconds kSendFinishLimit{3000};

// One line per port that is present, in number order: COM<n>, the device
// (links followed) and, for a USB adapter, what it is and its by-id link.
void ListPortsText(std::FILE* results, const std::vector<std::pair<int, PortIdentity>>& ports) {
    for (const auto& [number, identity] : ports) {
        std::fprintf(results, "COM%d\t%s", number, TerminalText(identity.devicePath).c_str());
        if (identity.usb) {
            // The adapter's own strings: whatever its maker put there.
            const UsbPortIdentity& usb = identity.usbDevice;
            std::fprintf(results, "\t%s:%s\t%s\t%s\t%s\t%s", TerminalText(usb.vendorId).c_str(),
                         TerminalText(usb.productId).c_str(), TerminalText(usb.serial).c_str(),
                         TerminalText(usb.manufacturer).c_str(), TerminalText(usb.product).c_str(),
                         TerminalText(identity.byId).c_str());
        }
        // A port this user may not open says so last on its line.
        const std::string note = PortAccessNote(identity.devicePath);
        if (!note.empty()) std::fprintf(results, "\t%s", note.c_str());
        std::fputc('\n', results);
    }
}

void ListPortsJson(std::FILE* results, const std::vector<std::pair<int, PortIdentity>>& ports) {
    std::string text = "[";
    for (size_t i = 0; i < ports.size(); ++i) {
        const auto& [number, identity] = ports[i];
        bool access = PortAccessNote(identity.devicePath).empty();
        text += i == 0 ? "\n" : ",\n";
        text += "  {\"port\": " + JsonString(ComName(number)) +
                ", \"path\": " + JsonString(identity.devicePath) +
                ", \"access\": " + (access ? "true" : "false");
        if (identity.usb) {
            const UsbPortIdentity& usb = identity.usbDevice;
            text += ", \"usb\": {\"vendor_id\": " + JsonString(usb.vendorId) +
                    ", \"product_id\": " + JsonString(usb.productId) +
                    ", \"serial\": " + JsonString(usb.serial) +
                    ", \"manufacturer\": " + JsonString(usb.manufacturer) +
                    ", \"product\": " + JsonString(usb.product) +
                    ", \"by_id\": " + JsonString(identity.byId) + "}";
        }
        text += "}";
    }
    text += ports.empty() ? "]\n" : "\n]\n";
    std::fputs(text.c_str(), results);
}

ExitStatus ListPorts(std::FILE* results, bool json) {
    std::vector<std::pair<int, PortIdentity>> ports;
    const CSerialLink prober(nullptr);
    std::vector<int> numbers = MappedComNumbers();
    for (int number : PresentTtyComNumbers()) numbers.push_back(number);
    for (int number : numbers) {
        if (!prober.ProbeSerialPort(number)) continue;
        ports.emplace_back(number, IdentifyPort(ComDevicePath(number)));
    }
    if (json) {
        ListPortsJson(results, ports);
    } else {
        ListPortsText(results, ports);
    }
    return ExitStatus::Success;
}

SessionResult RunDeviceCommand(const CliOptions& options, CExchangeSession& session) {
    switch (options.command) {
        case CliCommand::Read:
            return session.Read(options.comNumber);
        case CliCommand::Describe:
            return session.Describe(options.comNumber);
        case CliCommand::Export:
            return session.Export(options.comNumber,
                                  options.fileGiven ? options.file : ParamFileExportPath());
        case CliCommand::Import:
            return session.Import(options.comNumber, options.file);
        case CliCommand::Set:
            return session.Set(options.comNumber, options.assignments);
        case CliCommand::Diff:
            return session.Diff(options.comNumber, options.file);
        default:
            return SessionResult::BadInput;
    }
}

// The system's reason for a failed open, with what the user can do about
// it: join the device's group, or free the port from the other program.
std::string OpenFailureReason(const SerialStatus& failure, const std::string& path) {
    std::string reason = SystemErrorText(failure.code);
    if (failure.code == EACCES || failure.code == EPERM) {
        // The hint reads the device's group through the port directory's link.
        const std::string hint = PortGroupHint(path);
        if (!hint.empty()) reason += "; " + hint;
    } else if (failure.code == EBUSY) {
        reason += "; another program holds the port";
        // Named from its lock file where it left one: "(cutecom, pid 1234)".
        const std::string holder = PortLockHolderText(path);
        if (!holder.empty()) reason += " " + holder;
    }
    return reason;
}

// Says which port could not be used and why, also when the link had
// nothing to say (a number that names no device is left silent there).
void ExplainPortFailure(CMessageLog& log, const CRunPorts& ports, int comNumber,
                        const SerialStatus& failure) {
    std::string path = ports.DevicePath(comNumber);
    std::string port = ComName(comNumber);
    log.WriteOwnLine(OwnWords(
        port + (path.empty() ? ": no device is known under this number"
                             : " (" + path + ") cannot be opened" +
                                   (failure.code != 0 ? ": " + OpenFailureReason(failure, path)
                                                      : std::string()))));
}

// A result that did not reach standard output is a failure, not a silent
// success (a full disk, a closed pipe).
ExitStatus CheckResultsWritten(std::FILE* results, ExitStatus status) {
    bool failed = std::fflush(results) != 0 || std::ferror(results) != 0;
    if (!failed) return status;
    int error = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "%sstandard output: %s\n", kToolPrefix, std::strerror(error));
    return status == ExitStatus::Success ? ExitStatus::BadInput : status;
}

std::string FailureReason(const CMessageLog& log);

// What the journal keeps of a failure: its reason and what the device was
// given before it (the lines that say what was written).
std::string JournalReason(const CMessageLog& log) {
    std::string reason = FailureReason(log);
    for (const LogEntry& entry : log.Entries()) {
        if (entry.kind == LineKind::Progress) reason += "; " + log.WithoutProgramPrefix(entry.line);
    }
    return reason;
}

// The journal record of a command that writes, before anything is written.
JournalRecord WriteRecordBase(const CliOptions& options) {
    return DeviceRecordBase(options.comNumber, options.ports.DevicePath(options.comNumber),
                            options.command == CliCommand::Import ? "import" : "set");
}

// One session with its own link object: the session takes the bytes and
// shows the failures of the link's ports, so it is made first; the link
// goes first, with every port worker.
struct PortSession {
    PortSession(CMessageLog& log, ISessionResults& results, std::chrono::milliseconds timeout,
                SessionSettings settings, CPortTrace trace, const CRunPorts& ports)
        : session(link, log, results, timeout, settings),
          link(&session.Sink(), &session.Presenter(), SystemSerialBackends(), std::move(trace),
               ports) {}

    CExchangeSession session;
    CSerialLink link;
};

bool CommandWrites(const CliOptions& options) {
    return options.command == CliCommand::Import || options.command == CliCommand::Set;
}

// The journal store the sessions of several ports share: one connection
// for the process, opened once. Each session still keeps its own record.
// A store serialises its own calls, and the sessions' saves then wait on
// each other in this process rather than on the file's lock.
struct SharedJournal {
    std::unique_ptr<IJournalStore> store;
    std::string error;  // why it could not be opened
};

// The command on one port. Standard output is already kept for results;
// `trace` says where the link's trace lines go. `shared` is the store of
// the sessions of several ports; without it the command opens its own.
ExitStatus RunOnePort(const CliOptions& options, CMessageLog& log, ISessionResults& results,
                      CPortTrace trace, CStopSignals& signals,
                      const SharedJournal* shared = nullptr) {
    auto timeout = std::chrono::milliseconds(
        static_cast<long long>(std::ceil(options.timeoutSeconds * 1000.0)));
    SessionSettings settings;
    settings.backup = !options.noBackup;
    settings.keepBackups = options.keepBackups;
    settings.onlyNames = options.onlyNames;
    settings.dryRun = options.dryRun;
    settings.hexValues = options.hexValues;
    settings.keep = options.keep;
    settings.quiet = options.quiet;
    // The step and the count, overwritten in place, when standard error is
    // a terminal; one port at a time only (`shared`: several share it).
    const bool progress =
        shared == nullptr && !options.quiet &&
        (options.command == CliCommand::Import || options.command == CliCommand::Set ||
         options.command == CliCommand::Export);
    log.EnableProgress(progress);
    CProgressOnlooker onlooker(log);
    if (progress) settings.onlooker = &onlooker;
    settings.descriptions =
        DescriptionSources{options.describeFile, DescriptionDirectories(options.programDirectory)};
    settings.language = CatalogLanguage() == "en" ? TextLanguage::English : TextLanguage::Chinese;

    // Every run that may write is on record before it writes; without a
    // journal nothing is written.
    std::unique_ptr<IJournalStore> ownJournal;
    std::unique_ptr<CJournalRun> journalRun;
    if (CommandWrites(options)) {
        std::string error;
        IJournalStore* journal = nullptr;
        if (shared != nullptr) {
            journal = shared->store.get();
            error = shared->error;
        } else {
            ownJournal = OpenJournal(JournalSelector(options.journal), error, options.trace);
            journal = ownJournal.get();
        }
        if (journal == nullptr) {
            // Through the session's log: with several ports the line names its port.
            log.WriteOwnLine(OwnWords("journal: " + error));
            for (const OwnLine& line : DescribeWriteProgress({}, false)) {
                log.WriteOwnLine(line, LineKind::Progress);
            }
            return ExitStatus::BadInput;
        }
        journalRun = std::make_unique<CJournalRun>(*journal, WriteRecordBase(options));
        if (!journalRun->Open(error)) {
            log.WriteOwnLine(OwnWords("journal: " + error));
            for (const OwnLine& line : DescribeWriteProgress({}, false)) {
                log.WriteOwnLine(line, LineKind::Progress);
            }
            return ExitStatus::BadInput;
        }
        settings.journal = journalRun.get();
    }
    PortSession run(log, results, timeout, settings, std::move(trace), options.ports);
    const CStopSignals::Listening listening =
        signals.Listen([&run](int signal) { run.session.RequestStop(signal); });

    errno = 0;
    const SessionResult outcome = RunDeviceCommand(options, run.session);
    ExitStatus status = ExitStatusOf(outcome, run.session.StopSignal());
    log.ShowProgress(std::string());
    if (status == ExitStatus::PortUnavailable && run.session.PortOpenFailed()) {
        ExplainPortFailure(log, options.ports, options.comNumber, run.session.PortOpenFailure());
    }
    // A command on its way out goes whole; then the link closes the port,
    // which releases exclusive use and the lock file.
    if (run.session.StopSignal() != 0) run.link.FinishSends(kSendFinishLimit);
    if (journalRun) {
        std::string error;
        const bool passed = status == ExitStatus::Success;
        const char* result = passed                          ? kResultPass
                             : run.session.StopSignal() != 0 ? kResultInterrupted
                                                             : kResultFail;
        ReasonCode code = passed ? ReasonCode::None : run.session.FailureCode();
        if (run.session.StopSignal() != 0) code = ReasonCode::Interrupted;
        if (!passed && code == ReasonCode::None) code = ReasonCode::Other;
        if (!journalRun->Close(result, code, passed ? std::string() : JournalReason(log), error)) {
            // The device is as the lines above say; only its record is
            // left open (it reads "interrupted").
            log.WriteOwnLine(OwnWords("journal: the closing record was not saved (" + error +
                                      "); the device's work is done as said above"));
            if (passed) status = ExitStatus::JournalFailed;
        }
    }
    return status;
}

// Why a port failed, for its summary line: the first message that is not
// a note (a backup written), a report of success or of what was written.
std::string FailureReason(const CMessageLog& log) {
    for (const LogEntry& entry : log.Entries()) {
        if (entry.kind != LineKind::Message) continue;
        if (entry.line == Tr(kSubmittedMessage) || entry.line == Tr(kExportDoneMessage)) continue;
        return log.WithoutProgramPrefix(entry.line);
    }
    return "failed without a message";
}

// Several ports: one session per port, each on its own thread with its own
// link, table, backup, writes, store and check, at the same time in this
// process. Each session's messages (and trace lines) carry its port; its
// table is not printed, its summary line is the result, written as it
// ends. The status is the highest of the ports'.
ExitStatus RunOnPorts(const CliOptions& options, std::FILE* results, CStopSignals& signals) {
    SharedJournal journal;
    if (CommandWrites(options)) {
        journal.store = OpenJournal(JournalSelector(options.journal), journal.error, options.trace);
    }
    std::mutex resultsMutex;
    int highest = 0;
    auto runPort = [&](int number) {
        CliOptions one = options;
        one.comNumber = number;
        one.comNumbers = {number};
        const std::string port = ComName(number);
        CMessageLog log(stderr, kProgram);
        log.SetPrefix(port + ": ");
        CPortTrace trace = options.trace ? CPortTrace(stdout, port + ": ") : CPortTrace();
        // Each port's summary line is its result: no table is printed.
        CNoSessionResults noTable;
        ExitStatus status = RunOnePort(one, log, noTable, std::move(trace), signals, &journal);
        const int code = ToExitCode(status);
        std::lock_guard<std::mutex> guard(resultsMutex);
        highest = std::max(highest, code);
        if (code == 0) {
            std::fprintf(results, "%s\tok\n", port.c_str());
        } else {
            std::fprintf(results, "%s\tfailed\t%s\n", port.c_str(),
                         TerminalText(FailureReason(log)).c_str());
        }
        std::fflush(results);
    };

    std::vector<std::thread> sessions;
    for (int number : options.comNumbers) {
        try {
            sessions.emplace_back(runPort, number);
        } catch (const std::system_error& error) {
            // The sessions already started run to their end; this port does not run.
            std::lock_guard<std::mutex> guard(resultsMutex);
            highest = std::max(highest, ToExitCode(ExitStatus::BadInput));
            std::fprintf(results, "COM%d\tfailed\t%s\n", number, error.what());
        }
    }
    for (std::thread& session : sessions) session.join();
    errno = 0;
    return CheckResultsWritten(results, static_cast<ExitStatus>(highest));
}

}  // namespace

int RunVarnelCli(const std::vector<std::string>& args, const std::string& programDirectory) {
    CliOptions options = ParseCommandLine(args);
    options.programDirectory = programDirectory;
    if (options.command == CliCommand::Help || options.command == CliCommand::Version) {
        if (options.command == CliCommand::Help) {
            std::fputs(UsageText(), stdout);
        } else {
            std::printf("varnel-cli %s\n", VARNEL_VERSION);
        }
        errno = 0;
        return ToExitCode(CheckResultsWritten(stdout, ExitStatus::Success));
    }
    if (!options.error.empty()) {
        std::fprintf(stderr, "%s%s\n%s\n", kToolPrefix, options.error.c_str(), kTryHelpLine);
        return ToExitCode(ExitStatus::BadInput);
    }
    if (options.command == CliCommand::Journal) {
        errno = 0;
        return ToExitCode(CheckResultsWritten(stdout, options.journalInit
                                                          ? InitJournal(options, stdout)
                                                          : ListJournal(options, stdout)));
    }
    if (options.command == CliCommand::Report) {
        errno = 0;
        return ToExitCode(CheckResultsWritten(stdout, RunReport(options, stdout)));
    }
    if (options.command == CliCommand::Station) {
        return ToExitCode(RunStation(options));
    }
    // A tty given by path that no range and no link names: the number it
    // has for this run, so that the lines naming it can be read.
    if (!options.quiet) {
        for (const auto& [number, path] : options.ports.Assigned()) {
            std::fprintf(stderr, "%s%s is %s for this run\n", kToolPrefix, ComName(number).c_str(),
                         TerminalText(path).c_str());
        }
    }
    if (options.command == CliCommand::Doctor) {
        // Something found is a status of 1, as a check that fails.
        const size_t found =
            RunDoctor(DoctorSystem::FromEnvironment(), options.comNumber, stdout, options.ports);
        errno = 0;
        return ToExitCode(
            CheckResultsWritten(stdout, found == 0 ? ExitStatus::Success : ExitStatus::BadInput));
    }
    COutputChannels channels;
    if (!channels.Open(options.trace)) {
        std::fprintf(stderr, "%sstandard output: %s\n", kToolPrefix, std::strerror(errno));
        return ToExitCode(ExitStatus::BadInput);
    }
    // Before any thread is made: every thread inherits the block.
    CStopSignals signals;
    if (options.comNumbers.size() > 1) {
        return ToExitCode(RunOnPorts(options, channels.Results(), signals));
    }
    if (options.command == CliCommand::Ports) {
        errno = 0;
        return ToExitCode(
            CheckResultsWritten(channels.Results(), ListPorts(channels.Results(), options.json)));
    }
    CMessageLog log(stderr, kProgram);
    CResultPrinter printer(channels.Results(), options.json);
    // The link's trace goes to standard output, which carries it to
    // standard error with --trace; without it no trace line is made.
    ExitStatus status = RunOnePort(options, log, printer,
                                   options.trace ? CPortTrace(stdout) : CPortTrace(), signals);
    return ToExitCode(CheckResultsWritten(channels.Results(), status));
}
