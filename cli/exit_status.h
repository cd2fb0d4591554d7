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

inline int ToExitCode(ExitStatus status) {
    return static_cast<int>(status);
}
