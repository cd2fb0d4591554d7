#include "cli/cli_main.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "cli/cli_options.h"
#include "cli/cli_session.h"
#include "cli/exit_status.h"
#include "cli/journal_command.h"
#include "cli/json_text.h"
#include "cli/message_log.h"
#include "cli/output_channels.h"
#include "cli/station.h"
#include "cli/terminal_text.h"
#include "cli/watched_link.h"
#include "editing/param_file.h"
#include "journal/journal_run.h"
#include "params/exchange_messages.h"
#include "serial/discovery/com_ports.h"
#include "serial/discovery/port_access.h"
#include "serial/discovery/port_identity.h"
#include "serial/port_lock_file.h"
#include "serial/serial_link.h"
#include "serial/serialport.h"
#include "serial/system_port_link.h"

#ifndef VARNEL_VERSION
#define VARNEL_VERSION "unknown"
#endif

namespace {

constexpr char kToolPrefix[] = "varnel-cli: ";
constexpr char kBackupNotePrefix[] = "backup: ";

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
        text += "  {\"port\": " + JsonString("COM" + std::to_string(number)) +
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
    for (int number : MappedComNumbers()) {
        if (!ProbeSerialPort(number)) continue;
        ports.emplace_back(number, IdentifyPort(ComDevicePath(number)));
    }
    if (json) {
        ListPortsJson(results, ports);
    } else {
        ListPortsText(results, ports);
    }
    return ExitStatus::Success;
}

ExitStatus RunDeviceCommand(const CliOptions& options, CCliSession& session) {
    switch (options.command) {
        case CliCommand::Read:
            return session.Read(options.comNumber);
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
            return ExitStatus::BadInput;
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
void ExplainPortFailure(CMessageLog& log, int comNumber) {
    std::string path = ComDevicePath(comNumber);
    std::string port = "COM" + std::to_string(comNumber);
    const SerialStatus failure = LastOpenFailure();
    log.WriteLine(kToolPrefix + port +
                  (path.empty() ? ": no device is known under this number"
                                : " (" + path + ") cannot be opened" +
                                      (failure.code != 0 ? ": " + OpenFailureReason(failure, path)
                                                         : std::string())));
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

std::string FailureReason(const std::vector<std::string>& lines);

// What the journal keeps of a failure: its reason and what the device was
// given before it (the lines that say what was written).
std::string JournalReason(const std::vector<std::string>& lines) {
    std::string reason = FailureReason(lines);
    for (const std::string& line : lines) {
        if (!IsWriteProgressLine(line)) continue;
        bool prefixed = line.rfind(kToolPrefix, 0) == 0;
        reason += "; " + (prefixed ? line.substr(sizeof(kToolPrefix) - 1) : line);
    }
    return reason;
}

// The journal record of a command that writes, before anything is written:
// which port and device, and the USB adapter's serial and socket.
JournalRecord WriteRecordBase(const CliOptions& options) {
    JournalRecord base;
    base.port = "COM" + std::to_string(options.comNumber);
    base.operation = options.command == CliCommand::Import ? "import" : "set";
    std::string path = ComDevicePath(options.comNumber);
    if (!path.empty()) {
        PortIdentity identity = IdentifyPort(path);
        base.devicePath = identity.devicePath;
        if (identity.usb) {
            base.usbSerial = identity.usbDevice.serial;
            base.usbPortPath = identity.usbDevice.portPath;
        }
    }
    base.unitId = base.usbSerial.empty() ? "-" : base.usbSerial;
    return base;
}

ExitStatus RunOnePort(const CliOptions& options, CMessageLog& log) {
    COutputChannels channels;
    if (!channels.Open(options.trace)) {
        std::fprintf(stderr, "%sstandard output: %s\n", kToolPrefix, std::strerror(errno));
        return ExitStatus::BadInput;
    }
    if (options.command == CliCommand::Ports) {
        errno = 0;
        return CheckResultsWritten(channels.Results(), ListPorts(channels.Results(), options.json));
    }

    auto timeout = std::chrono::milliseconds(
        static_cast<long long>(std::ceil(options.timeoutSeconds * 1000.0)));
    CSystemPortLink systemLink;
    SessionSettings settings;
    settings.json = options.json;
    settings.backup = !options.noBackup;
    settings.onlyNames = options.onlyNames;
    settings.dryRun = options.dryRun;
    settings.keep = options.keep;

    // Every run that may write is on record before it writes; without a
    // journal nothing is written.
    std::unique_ptr<IJournalStore> journal;
    std::unique_ptr<CJournalRun> journalRun;
    if (options.command == CliCommand::Import || options.command == CliCommand::Set) {
        journal = OpenCommandJournal(options);
        if (!journal) {
            for (const std::string& line : DescribeWriteProgress({}, false)) log.WriteLine(line);
            return ExitStatus::BadInput;
        }
        journalRun = std::make_unique<CJournalRun>(*journal, WriteRecordBase(options));
        std::string error;
        if (!journalRun->Open(error)) {
            log.WriteLine(kToolPrefix + std::string("journal: ") + error);
            for (const std::string& line : DescribeWriteProgress({}, false)) log.WriteLine(line);
            return ExitStatus::BadInput;
        }
        settings.journal = journalRun.get();
    }
    CCliSession session(systemLink, log, channels.Results(), timeout, settings);
    SetPortMessagePresenter(&session.Presenter());
    SetReceiveSink(&session.Sink());

    errno = 0;
    ExitStatus status = RunDeviceCommand(options, session);
    if (status == ExitStatus::PortUnavailable && session.PortOpenFailed()) {
        ExplainPortFailure(log, options.comNumber);
    }

    // The workers call into the session: they end before it does.
    StopAllSerialPorts();
    SetReceiveSink(nullptr);
    SetPortMessagePresenter(nullptr);
    if (journalRun) {
        std::string error;
        bool passed = status == ExitStatus::Success;
        if (!journalRun->Close(passed ? kResultPass : kResultFail,
                               passed ? std::string() : JournalReason(log.Lines()), error)) {
            log.WriteLine(kToolPrefix + std::string("journal: ") + error);
        }
    }
    return CheckResultsWritten(channels.Results(), status);
}

// Why a port failed, for its summary line: the first message that is not
// a note (a backup written), a report of success or of what was written.
std::string FailureReason(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (line.rfind(kBackupNotePrefix, 0) == 0) continue;
        if (line == Tr(kSubmittedMessage) || line == Tr(kExportDoneMessage)) continue;
        if (IsWriteProgressLine(line)) continue;
        return line.rfind(kToolPrefix, 0) == 0 ? line.substr(sizeof(kToolPrefix) - 1) : line;
    }
    return "failed without a message";
}

struct PortRun {
    int comNumber = 0;
    pid_t pid = -1;
    int reasonPipe = -1;
    std::string reason;
};

// Several ports: one process per port, each running the whole command on
// its own port with its own session, link and backup, at the same time.
// Each process's messages carry its port; standard output gets one line
// per port as it ends. The status is the highest of the ports'.
ExitStatus RunOnPorts(const CliOptions& options, std::FILE* results) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::vector<PortRun> runs;
    for (int number : options.comNumbers) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            std::fprintf(stderr, "%s%s\n", kToolPrefix, std::strerror(errno));
            return ExitStatus::BadInput;
        }
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            // The port's table is not printed: its summary line is the result.
            int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (null >= 0) dup2(null, STDOUT_FILENO);
            CliOptions one = options;
            one.comNumber = number;
            one.comNumbers = {number};
            CMessageLog log(stderr);
            log.SetPrefix("COM" + std::to_string(number) + ": ");
            ExitStatus status = RunOnePort(one, log);
            if (status != ExitStatus::Success) {
                std::string reason = FailureReason(log.Lines());
                ssize_t ignored = write(fds[1], reason.data(), reason.size());
                (void)ignored;
            }
            std::fflush(stderr);
            _exit(ToExitCode(status));
        }
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            std::fprintf(stderr, "%s%s\n", kToolPrefix, std::strerror(errno));
            return ExitStatus::BadInput;
        }
        runs.push_back({number, pid, fds[0], {}});
    }

    int highest = 0;
    size_t open = runs.size();
    while (open > 0) {
        std::vector<pollfd> watched;
        std::vector<PortRun*> owners;
        for (PortRun& run : runs) {
            if (run.reasonPipe < 0) continue;
            watched.push_back({run.reasonPipe, POLLIN, 0});
            owners.push_back(&run);
        }
        if (poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (size_t i = 0; i < watched.size(); ++i) {
            if (watched[i].revents == 0) continue;
            PortRun& run = *owners[i];
            char buffer[512];
            ssize_t got = read(run.reasonPipe, buffer, sizeof buffer);
            if (got > 0) {
                run.reason.append(buffer, static_cast<size_t>(got));
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            // The port's process has ended (its pipe closed with it).
            close(run.reasonPipe);
            run.reasonPipe = -1;
            --open;
            int waitStatus = 0;
            while (waitpid(run.pid, &waitStatus, 0) < 0 && errno == EINTR) {
            }
            int code = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 1;
            highest = std::max(highest, code);
            if (code == 0) {
                std::fprintf(results, "COM%d\tok\n", run.comNumber);
            } else {
                if (run.reason.empty()) run.reason = "ended with status " + std::to_string(code);
                std::fprintf(results, "COM%d\tfailed\t%s\n", run.comNumber,
                             TerminalText(run.reason).c_str());
            }
            std::fflush(results);
        }
    }
    errno = 0;
    return CheckResultsWritten(results, static_cast<ExitStatus>(highest));
}

}  // namespace

int RunVarnelCli(const std::vector<std::string>& args) {
    CliOptions options = ParseCommandLine(args);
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
        return ToExitCode(CheckResultsWritten(stdout, ListJournal(options, stdout)));
    }
    if (options.command == CliCommand::Station) {
        return ToExitCode(RunStation(options, args, stdout));
    }
    if (options.comNumbers.size() > 1) return ToExitCode(RunOnPorts(options, stdout));
    CMessageLog log(stderr);
    return ToExitCode(RunOnePort(options, log));
}
