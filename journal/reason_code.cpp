/*
 * Translates failure codes to their stable texts and back through one constant table, searched row
 * by row in both directions, so a text given out for a code leads back to that same code. The
 * joined list of codes walks the same table, which makes the order of the rows the order of that
 * list.
 */
#include "journal/reason_code.h"

#include <iterator>

namespace {

struct ReasonCodeEntry {
    ReasonCode code;
    const char* text;
};

// The one table of the codes' texts.
constexpr ReasonCodeEntry kReasonCodes[] = {
    {ReasonCode::None, ""},
    {ReasonCode::WriteRefused, "write-refused"},
    {ReasonCode::StoreRefused, "store-refused"},
    {ReasonCode::NoReply, "no-reply"},
    {ReasonCode::VerifyMismatch, "verify-mismatch"},
    {ReasonCode::ReadFailed, "read-failed"},
    {ReasonCode::ReadUnstable, "read-unstable"},
    {ReasonCode::PortLost, "port-lost"},
    {ReasonCode::PortBusy, "port-busy"},
    {ReasonCode::PortUnavailable, "port-unavailable"},
    {ReasonCode::BackupFailed, "backup-failed"},
    {ReasonCode::BadInput, "bad-input"},
    {ReasonCode::JournalUnavailable, "journal-unavailable"},
    {ReasonCode::UnitValuesExhausted, "unit-values-exhausted"},
    {ReasonCode::Interrupted, "interrupted"},
    {ReasonCode::Other, "other"},
};

}  // namespace

const char* ReasonCodeText(ReasonCode code) {
    for (const ReasonCodeEntry& entry : kReasonCodes) {
        if (entry.code == code) return entry.text;
    }
    // Reached only by a value that has no row in the table, such as a code added to the enum
    // alone.
    return "other";
}

std::optional<ReasonCode> ReasonCodeFromText(std::string_view text) {
    for (const ReasonCodeEntry& entry : kReasonCodes) {
        if (text == entry.text) return entry.code;
    }
    return std::nullopt;
}

std::string ReasonCodeList(const char* separator) {
    std::string list;
    for (const ReasonCodeEntry& entry : kReasonCodes) {
        if (entry.code == ReasonCode::None) continue;
        // Goes before each text but the first.
        if (!list.empty()) list += separator;
        list += entry.text;
    }
    return list;
}
