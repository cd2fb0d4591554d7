// One journal record: what one run that writes to a device did, to which
// device, when, for whom and with what result. The record is saved when
// the run starts (result "interrupted", no end time) and saved again when
// it ends, so that a run killed midway is still on record.
//
// Threads: plain data; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr char kResultPass[] = "pass";
inline constexpr char kResultFail[] = "fail";
inline constexpr char kResultInterrupted[] = "interrupted";

// One parameter the run meant to write. `before` is the device's value as
// read before writing, `written` the value sent, `after` the value read
// back after the store (empty when the run did not get that far). Values
// are hex text as in the parameter file.
struct JournalParam {
    std::string name;
    std::string before;
    std::string written;
    std::string after;
};

struct JournalRecord {
    std::string uuid;      // unique key: the same record saved twice is one record
    int64_t revision = 0;  // grows with each save; a store keeps the highest
    std::string started;   // UTC, "2026-12-14T21:30:05.123Z"
    std::string ended;     // empty while the run is open
    std::string host;
    std::string user;
    std::string port;        // "COM3"
    std::string devicePath;  // "/dev/ttyUSB0"
    std::string usbSerial;
    std::string usbPortPath;  // the USB bus path of the adapter ("1-1.2")
    std::string unitId;
    std::string operation;  // "import", "set", "station"
    std::string result = kResultInterrupted;
    std::string reason;      // why it did not pass, in the reader's words
    std::string reasonCode;  // the same as a stable code (journal/reason_code.h); "" for a pass
    std::string verify;      // "pass", "fail", or empty when nothing was read back
    std::string backupPath;
    int64_t durationMs = 0;
    // A row of a unit-values file handed to this unit: the file and the
    // row's number (1 = first row after the header); 0 for none.
    std::string unitSource;
    int64_t unitRow = 0;
    // A station unit tried again after a failure that wrote nothing: the
    // uuid of its first attempt's record (each attempt has one); empty for
    // a first attempt, so that first-pass yield counts only those.
    std::string retryOf;
    std::vector<JournalParam> params;
};

// Which records a listing shows; empty fields do not filter.
struct JournalFilter {
    std::string unitId;
    std::string port;
    std::string since;  // records started at or after this UTC time text
    std::string result;
    // Records started at or before this UTC time text, at its precision
    // ("2026-12-14" takes the whole day).
    std::string until;
    std::string host;
    std::string operation;
    std::string reasonCode;
};
