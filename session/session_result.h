// What a session's command came to. Each front end turns it into its own
// form: varnel-cli into its exit status, the station into a unit's pass or
// fail. What went wrong in detail has been written to the session's message
// log by then.
#pragma once

enum class SessionResult {
    Ok,
    // A file, a value or a name that cannot be used, or a backup that could
    // not be written; nothing was written to the device.
    BadInput,
    PortUnavailable,
    NoReply,
    // The device's values did not read the same twice; none was taken.
    Unsettled,
    // The device refused a command or answered with a failure.
    DeviceRefused,
    // The device confirmed a value it does not hold when read back.
    NotKept,
    // diff: the device and the file differ.
    Differs,
    // A stop signal ended the command; the session says which.
    Stopped,
};
