// Exit statuses of varnel-cli, as scripts see them.
#pragma once

enum class ExitStatus : int {
    Success = 0,
    // Wrong usage, or a parameter file or value that cannot be used; nothing
    // was written to the device.
    BadInput = 1,
    PortUnavailable = 2,
    NoReply = 3,
    // The device refused a command or answered with a failure, or did not
    // keep a value it confirmed.
    DeviceFailure = 4,
    // diff: the device and the file differ.
    Differs = 5,
};

// Stopped by a signal: 128 + its number, as a shell reports a program the
// signal ended.
inline constexpr int kSignalStatusBase = 128;
inline ExitStatus StoppedBySignal(int signal) {
    return static_cast<ExitStatus>(kSignalStatusBase + signal);
}

inline int ToExitCode(ExitStatus status) {
    return static_cast<int>(status);
}
