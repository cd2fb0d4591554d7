#include "cli/station.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_session.h"
#include "cli/journal_command.h"
#include "cli/journal_notes.h"
#include "cli/message_log.h"
#include "cli/output_channels.h"
#include "cli/terminal_text.h"
#include "cli/unit_values.h"
#include "journal/journal_run.h"
#include "os/unique_fd.h"
#include "params/exchange_messages.h"
#include "serial/discovery/com_ports.h"
#include "serial/discovery/port_identity.h"
#include "serial/discovery/port_notices.h"
#include "serial/port_trace.h"
#include "serial/serial_link.h"
#include "serial/serialport.h"

namespace {

constexpr char kToolPrefix[] = "varnel-cli: ";
constexpr char kNoUnit[] = "-";
constexpr char kPassWord[] = "PASS";
constexpr char kFailWord[] = "FAIL";
// This program, to run each unit in a fresh process of its own.
constexpr char kOwnProgram[] = "/proc/self/exe";
// A notice through the pipe: arrived (0/1) and the COM number.
struct Notice {
    int32_t arrived;
    int32_t comNumber;
};

// One unit's session with its own link object: the session takes the
// bytes and shows the failures of the link's ports, so it is made first; the
// link goes first, with every port worker.
struct UnitSession {
    UnitSession(CMessageLog& log, std::FILE* results, std::chrono::milliseconds timeout,
                SessionSettings settings, CPortTrace trace)
        : session(link, log, results, timeout, std::move(settings)),
          link(&session.Sink(), &session.Presenter(), SystemSerialBackends(), std::move(trace)) {}

    CCliSession session;
    CSerialLink link;
};

std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    return text;
}

// The first line the unit's messages give as the reason, with what was
// written before it failed.
std::string UnitFailureReason(const std::vector<std::string>& lines) {
    std::string reason;
    std::string progress;
    for (const std::string& line : lines) {
        if (line.rfind("backup: ", 0) == 0 || line == kSubmittedMessage) continue;
        if (IsWriteProgressLine(line)) {
            progress +=
                "; " +
                (line.rfind(kToolPrefix, 0) == 0 ? line.substr(sizeof(kToolPrefix) - 1) : line);
            continue;
        }
        if (reason.empty()) {
            reason = line.rfind(kToolPrefix, 0) == 0 ? line.substr(sizeof(kToolPrefix) - 1) : line;
        }
    }
    if (reason.empty()) reason = "failed without a message";
    return reason + progress;
}

bool NothingWritten(const WriteProgress& progress) {
    return progress.written.empty() && progress.awaitedSet.empty() && !progress.saveSent;
}

// One unit on one port, in the unit's own process. Returns whether it
// passed; `unitId` and `reason` say which unit and why not.
bool ConfigureUnit(const CliOptions& options, int comNumber, const UnitValues* unitValues,
                   CMessageLog& log, std::string& unitId, std::string& reason) {
    JournalRecord base;
    base.port = "COM" + std::to_string(comNumber);
    base.operation = "station";
    std::string usbSerial;
    std::string path = ComDevicePath(comNumber);
    if (!path.empty()) {
        PortIdentity identity = IdentifyPort(path);
        base.devicePath = identity.devicePath;
        if (identity.usb) {
            usbSerial = identity.usbDevice.serial;
            base.usbSerial = usbSerial;
            base.usbPortPath = identity.usbDevice.portPath;
        }
    }
    unitId = usbSerial.empty() ? kNoUnit : usbSerial;
    base.unitId = unitId;

    std::unique_ptr<IJournalStore> journal = OpenCommandJournal(options);
    if (!journal) {
        reason = "journal cannot be opened";
        return false;
    }
    CJournalRun run(*journal, base);
    std::string error;
    if (!run.Open(error)) {
        reason = "journal: " + error;
        log.WriteLine(kToolPrefix + reason);
        return false;
    }

    COutputChannels channels;
    if (!channels.Open(options.trace)) {
        reason = std::string("standard output: ") + std::strerror(errno);
        run.Close(kResultFail, reason, error);
        return false;
    }
    auto timeout = std::chrono::milliseconds(
        static_cast<long long>(std::ceil(options.timeoutSeconds * 1000.0)));
    SessionSettings settings;
    settings.backup = !options.noBackup;
    settings.keep = options.keep;
    settings.journal = &run;
    std::FILE* quiet = std::fopen("/dev/null", "we");
    UnitSession unit(log, quiet != nullptr ? quiet : channels.Results(), timeout, settings,
                     options.trace ? CPortTrace(stdout) : CPortTrace());
    CCliSession& session = unit.session;

    int64_t row = 0;
    auto takeUnitValues = [&](std::vector<std::pair<std::string, std::string>>& values) {
        if (unitValues == nullptr) return true;
        std::string why;
        if (!journal->ClaimUnitRow(unitValues->source,
                                   static_cast<int64_t>(unitValues->rows.size()), run.Record().uuid,
                                   row, why)) {
            log.WriteLine(kToolPrefix + std::string("journal: ") + why);
            return false;
        }
        if (row == 0) {
            log.WriteLine(kToolPrefix + unitValues->source + ": every unit row has been used");
            return false;
        }
        run.Record().unitSource = unitValues->source;
        run.Record().unitRow = row;
        run.Update(why);
        values = unitValues->Row(static_cast<size_t>(row));
        return true;
    };
    ExitStatus status = session.Station(comNumber, options.file, takeUnitValues);
    // The workers call into the session: they end before it is read.
    unit.link.StopAll();
    if (quiet != nullptr) std::fclose(quiet);

    if (!options.unitName.empty()) {
        std::string named = UnitNameFromValue(session.Table(), options.unitName);
        if (!named.empty()) unitId = named;
    }
    run.Record().unitId = unitId;
    bool passed = status == ExitStatus::Success;
    if (!passed) reason = UnitFailureReason(log.Lines());
    // A row whose values never reached the device goes to the next unit.
    if (!passed && row > 0 && NothingWritten(session.Progress())) {
        std::string ignored;
        journal->ReleaseUnitRow(unitValues->source, row, run.Record().uuid, ignored);
        run.Record().unitRow = 0;
        run.Record().unitSource.clear();
    }
    if (!run.Close(passed ? kResultPass : kResultFail, reason, error)) {
        log.WriteLine(kToolPrefix + std::string("journal: ") + error);
    }
    std::string unsent;
    if (!journal->Flush(unsent)) {
        log.WriteLine(kToolPrefix + std::string("journal server: ") + unsent +
                      "; the record waits in the local journal");
    }
    return passed;
}

struct Slot {
    bool present = false;  // the port is there (this appearance is served)
    pid_t pid = -1;        // its unit's process, while one runs
    int reportPipe = -1;
    std::string report;
};

class CStation {
  public:
    CStation(const CliOptions& options, const std::vector<std::string>& args, std::FILE* results)
        : options(options), args(args), results(results) {}

    ExitStatus Run();

  private:
    void StartUnit(int comNumber);
    void FinishUnit(int comNumber, Slot& slot);
    void OnNotice(const Notice& notice);
    bool Done() const;
    size_t Running() const;

    const CliOptions& options;
    const std::vector<std::string>& args;
    std::FILE* results;
    std::map<int, Slot> slots;
    long started = 0;
    long passed = 0;
    long failed = 0;
    bool stopping = false;
};

size_t CStation::Running() const {
    size_t running = 0;
    for (const auto& [number, slot] : slots) running += slot.pid > 0 ? 1 : 0;
    return running;
}

bool CStation::Done() const {
    bool enough = options.units > 0 && passed + failed >= options.units;
    return (stopping || enough) && Running() == 0;
}

void CStation::StartUnit(int comNumber) {
    if (stopping || (options.units > 0 && started >= options.units)) return;
    Slot& slot = slots[comNumber];
    if (slot.pid > 0) return;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "%s%s\n", kToolPrefix, std::strerror(errno));
        return;
    }
    // Everything the new process needs is made before the fork: between
    // fork and exec only async-signal-safe calls are made.
    std::vector<std::string> unitArgs = {"varnel-cli",
                                         "--station-unit=" + std::to_string(comNumber)};
    unitArgs.insert(unitArgs.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : unitArgs) argv.push_back(arg.data());
    argv.push_back(nullptr);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    std::fflush(results);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        // The unit finishes its device when the operator presses Ctrl-C
        // (SIGINT to the whole group); SIGTERM ends it.
        signal(SIGINT, SIG_IGN);
        sigprocmask(SIG_UNBLOCK, &signals, nullptr);
        if (dup2(fds[1], STDOUT_FILENO) < 0) _exit(127);
        execv(kOwnProgram, argv.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        std::fprintf(stderr, "%s%s\n", kToolPrefix, std::strerror(errno));
        return;
    }
    ++started;
    slot.pid = pid;
    slot.reportPipe = fds[0];
    slot.report.clear();
}

void CStation::FinishUnit(int comNumber, Slot& slot) {
    close(slot.reportPipe);
    slot.reportPipe = -1;
    int waitStatus = 0;
    while (waitpid(slot.pid, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    slot.pid = -1;
    bool ok = WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0;
    size_t newline = slot.report.find('\n');
    std::string unit = slot.report.substr(0, newline);
    std::string reason =
        newline == std::string::npos ? std::string() : slot.report.substr(newline + 1);
    if (unit.empty()) unit = kNoUnit;
    if (ok) {
        ++passed;
        std::fprintf(results, "COM%d\t%s\t%s\n", comNumber, kPassWord, TerminalText(unit).c_str());
    } else {
        ++failed;
        if (reason.empty()) reason = "the unit's process ended abnormally";
        std::fprintf(results, "COM%d\t%s\t%s\t%s\n", comNumber, kFailWord,
                     TerminalText(unit).c_str(), TerminalText(reason).c_str());
    }
    std::fflush(results);
}

void CStation::OnNotice(const Notice& notice) {
    Slot& slot = slots[notice.comNumber];
    if (!notice.arrived) {
        // Its unit, if one runs, fails by itself when the port is gone.
        slot.present = false;
        return;
    }
    if (slot.present) return;  // the same appearance, told twice
    slot.present = true;
    StartUnit(notice.comNumber);
}

ExitStatus CStation::Run() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocked before the notices' thread starts, so that it inherits the
    // mask and the signals reach the signalfd only.
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &signals, &previous);
    UniqueFd signalFd(signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));
    int noticeFds[2];
    if (!signalFd.Valid() || pipe2(noticeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "%s%s\n", kToolPrefix, std::strerror(errno));
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return ExitStatus::BadInput;
    }
    UniqueFd noticeRead(noticeFds[0]);
    UniqueFd noticeWrite(noticeFds[1]);
    {
        const int writeFd = noticeWrite.Get();
        CPortNotices notices([writeFd](bool arrived, int comNumber) {
            Notice notice{arrived ? 1 : 0, comNumber};
            // A notice is 8 bytes: written whole into the pipe.
            ssize_t ignored = write(writeFd, &notice, sizeof notice);
            (void)ignored;
        });
        // The watch runs from here on: a device plugged in now is seen.
        std::fprintf(stderr, "%sstation: waiting for devices\n", kToolPrefix);
        std::fflush(stderr);
        if (options.present) {
            // A link of no ports of its own, only to ask the back end.
            const CSerialLink prober(nullptr);
            for (int number : MappedComNumbers()) {
                if (!prober.ProbeSerialPort(number)) continue;
                OnNotice({1, number});
            }
        }
        std::string pending;
        while (!Done()) {
            std::vector<pollfd> watched = {{signalFd.Get(), POLLIN, 0},
                                           {noticeRead.Get(), POLLIN, 0}};
            std::vector<int> owners = {0, 0};
            for (auto& [number, slot] : slots) {
                if (slot.reportPipe < 0) continue;
                watched.push_back({slot.reportPipe, POLLIN, 0});
                owners.push_back(number);
            }
            if (poll(watched.data(), watched.size(), -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (watched[0].revents != 0) {
                signalfd_siginfo info{};
                while (read(signalFd.Get(), &info, sizeof info) == sizeof info) stopping = true;
            }
            if (watched[1].revents != 0) {
                char buffer[sizeof(Notice) * 64];
                ssize_t got;
                while ((got = read(noticeRead.Get(), buffer, sizeof buffer)) > 0) {
                    pending.append(buffer, static_cast<size_t>(got));
                }
                while (pending.size() >= sizeof(Notice)) {
                    Notice notice{};
                    std::memcpy(&notice, pending.data(), sizeof notice);
                    pending.erase(0, sizeof notice);
                    OnNotice(notice);
                }
            }
            for (size_t i = 2; i < watched.size(); ++i) {
                if (watched[i].revents == 0) continue;
                Slot& slot = slots[owners[i]];
                char buffer[512];
                ssize_t got = read(slot.reportPipe, buffer, sizeof buffer);
                if (got > 0) {
                    slot.report.append(buffer, static_cast<size_t>(got));
                    continue;
                }
                if (got < 0 && errno == EINTR) continue;
                FinishUnit(owners[i], slot);
                // A port that is still there after its unit does not start
                // another: the next unit is the next appearance.
            }
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    std::fprintf(results, "station: %ld passed, %ld failed\n", passed, failed);
    std::fflush(results);
    bool allPassed = failed == 0;
    return allPassed ? ExitStatus::Success : ExitStatus::DeviceFailure;
}

}  // namespace

ExitStatus RunStation(const CliOptions& options, const std::vector<std::string>& args,
                      std::FILE* results) {
    std::optional<UnitValues> unitValues;
    if (!options.unitValues.empty()) {
        unitValues.emplace();
        std::string error;
        if (!unitValues->Load(options.unitValues, error)) {
            std::fprintf(stderr, "%s%s\n", kToolPrefix, error.c_str());
            return ExitStatus::BadInput;
        }
    }
    if (options.stationUnit > 0) {
        // One unit, in the process the station started for it: the report
        // goes to standard output, which is the station's pipe.
        CMessageLog log(stderr);
        log.SetPrefix("COM" + std::to_string(options.stationUnit) + ": ");
        std::string unitId;
        std::string reason;
        bool ok = ConfigureUnit(options, options.stationUnit, unitValues ? &*unitValues : nullptr,
                                log, unitId, reason);
        std::string report = OneLine(unitId) + "\n" + OneLine(reason);
        std::fwrite(report.data(), 1, report.size(), results);
        std::fflush(results);
        return ok ? ExitStatus::Success : ExitStatus::DeviceFailure;
    }
    if (access(options.file.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "%s%s: %s\n", kToolPrefix, options.file.c_str(), std::strerror(errno));
        return ExitStatus::BadInput;
    }
    // The journal is checked once before any device is touched.
    if (!OpenCommandJournal(options)) return ExitStatus::BadInput;
    CStation station(options, args, results);
    return station.Run();
}
