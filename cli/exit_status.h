// Exit statuses of varnel-cli, as scripts see them.
#pragma once

#include "session/session_result.h"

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
    // The journal did not take a record: a write's closing record was not
    // saved (the device's work itself is done, as said), or `journal`'s
    // server could not be read.
    JournalFailed = 6,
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

// What a session came to, as the exit status; `stopSignal`: the signal
// that stopped it (for Stopped).
inline ExitStatus ExitStatusOf(SessionResult result, int stopSignal) {
    switch (result) {
        case SessionResult::Ok:
            return ExitStatus::Success;
        case SessionResult::BadInput:
            return ExitStatus::BadInput;
        case SessionResult::PortUnavailable:
            return ExitStatus::PortUnavailable;
        case SessionResult::NoReply:
        case SessionResult::Unsettled:
            return ExitStatus::NoReply;
        case SessionResult::DeviceRefused:
        case SessionResult::NotKept:
            return ExitStatus::DeviceFailure;
        case SessionResult::Differs:
            return ExitStatus::Differs;
        case SessionResult::Stopped:
            return StoppedBySignal(stopSignal);
    }
    return ExitStatus::DeviceFailure;
}
