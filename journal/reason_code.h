// Why a run failed, as a stable code beside the reason's text: the text is
// in the reader's language and says the details, the code is the same on
// every station and in every language, for counting and filtering. The
// list is closed; a code's text never changes once released.
//
// Threads: constant data; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

enum class ReasonCode {
    None,                 // no failure: the run passed
    WriteRefused,         // the device refused a value it was given
    StoreRefused,         // the device refused to store the values written
    NoReply,              // the device stayed silent past the reply time
    VerifyMismatch,       // a value read back after the store differs from the one written
    ReadFailed,           // the device's parameter list or values could not be read
    ReadUnstable,         // two reads in a row never gave the same values
    PortLost,             // the port failed or went away during the run
    PortBusy,             // another program holds the port
    PortUnavailable,      // the port cannot be opened (no such device, no access)
    BackupFailed,         // the backup before the writes could not be written
    BadInput,             // a file, value or parameter given cannot be used
    JournalUnavailable,   // the run could not be put on record, so nothing was written
    UnitValuesExhausted,  // every row of the unit-values file has been handed out
    Interrupted,          // stopped (a signal, the window closed) before its result was known
    Other,                // none of the above
};

// The code's text ("write-refused"); "" for None.
const char* ReasonCodeText(ReasonCode code);
// The code of `text`; nothing for a text that is not one of the list ("" is None).
std::optional<ReasonCode> ReasonCodeFromText(std::string_view text);
// Every code but None, in the list's order, separated by `separator`.
std::string ReasonCodeList(const char* separator);
