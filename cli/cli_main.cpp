#include "cli/cli_main.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cli/cli_options.h"
#include "cli/cli_session.h"
#include "cli/exit_status.h"
#include "cli/message_log.h"
#include "cli/output_channels.h"
#include "editing/param_file.h"
#include "serial/discovery/com_ports.h"
#include "serial/discovery/port_access.h"
#include "serial/serial_link.h"
#include "serial/serialport.h"
#include "serial/system_port_link.h"

namespace {

constexpr char kToolPrefix[] = "varnel-cli: ";

// The device a path leads to, links followed ("/dev/ttyUSB0" rather
// than the port directory's "com7"); the path itself when it cannot be
// resolved.
std::string ResolvedDevicePath(const std::string& path) {
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::canonical(path, error);
    return error ? path : resolved.string();
}

// One line per port that is present, in number order; a port this user
// may not open says so after its path.
ExitStatus ListPorts(std::FILE* results) {
    for (int number : MappedComNumbers()) {
        if (!ProbeSerialPort(number)) continue;
        const std::string device = ResolvedDevicePath(ComDevicePath(number));
        const std::string note = PortAccessNote(device);
        std::fprintf(results, "COM%d\t%s%s\n", number, device.c_str(),
                     note.empty() ? "" : ("\t" + note).c_str());
    }
    std::fflush(results);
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
        default:
            return ExitStatus::BadInput;
    }
}

// The system's reason for a failed open, with what the user can do about
// it: join the device's group, or free the port from the other program.
std::string OpenFailureReason(const SerialStatus& failure, const std::string& path) {
    std::string reason = SystemErrorText(failure.code);
    if (failure.code == EACCES || failure.code == EPERM) {
        const std::string hint = PortGroupHint(ResolvedDevicePath(path));
        if (!hint.empty()) reason += "; " + hint;
    } else if (failure.code == EBUSY) {
        reason += "; another program holds the port";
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

}  // namespace

int RunVarnelCli(const std::vector<std::string>& args) {
    CliOptions options = ParseCommandLine(args);
    if (options.command == CliCommand::Help) {
        std::fputs(UsageText(), stdout);
        return ToExitCode(ExitStatus::Success);
    }
    if (!options.error.empty()) {
        std::fprintf(stderr, "%s%s\n\n%s", kToolPrefix, options.error.c_str(), UsageText());
        return ToExitCode(ExitStatus::BadInput);
    }

    COutputChannels channels;
    if (!channels.Open(options.trace)) {
        std::fprintf(stderr, "%sstandard output: %s\n", kToolPrefix, std::strerror(errno));
        return ToExitCode(ExitStatus::BadInput);
    }
    CMessageLog log(stderr);

    if (options.command == CliCommand::Ports) {
        return ToExitCode(ListPorts(channels.Results()));
    }

    auto timeout = std::chrono::milliseconds(
        static_cast<long long>(std::ceil(options.timeoutSeconds * 1000.0)));
    CSystemPortLink systemLink;
    CCliSession session(systemLink, log, channels.Results(), timeout);
    SetPortMessagePresenter(&session.Presenter());
    SetReceiveSink(&session.Sink());

    ExitStatus status = RunDeviceCommand(options, session);
    if (status == ExitStatus::PortUnavailable && session.PortOpenFailed()) {
        ExplainPortFailure(log, options.comNumber);
    }

    // The workers call into the session: they end before it does.
    StopAllSerialPorts();
    SetReceiveSink(nullptr);
    SetPortMessagePresenter(nullptr);
    return ToExitCode(status);
}
