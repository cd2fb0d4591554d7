/*
 * Fills a run's journal record in stages around a device write: identity first, then backup path
 * and planned values, then the values read back. NoteWaitingWrites builds its lists from a table
 * and hands them to NoteWrites, whose parameter entries NoteReadBack later completes, so the
 * read-back must come after. Parameter values pass through LowerHex on their way into the record,
 * so hex that differs only in case reads the same there.
 */
#include "journal/journal_notes.h"

#include <cctype>

#include "journal/journal_record.h"
#include "os/com_names.h"
#include "serial/discovery/com_ports.h"
#include "serial/discovery/port_identity.h"

namespace {

std::string LowerHex(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A parameter missing from the table and one with an empty value both give an empty string.
std::string ValueOf(const ParamTable& table, const std::string& name) {
    const ParamItem* item = FindParam(table, name);
    return item != nullptr ? LowerHex(item->value) : std::string();
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// What is noted after the writes (the read-back) is saved again at close;
// what is noted before them must be on record first (NoteBackup, NoteWrites).
bool Save(CJournalRun* run, std::string& error) {
    return run->Update(error);
}

void SaveOrLeaveForClose(CJournalRun* run) {
    std::string ignored;
    run->Update(ignored);
}

}  // namespace

JournalRecord DeviceRecordBase(int comNumber, const std::string& operation) {
    return DeviceRecordBase(comNumber, ComDevicePath(comNumber), operation);
}

// With an empty `path` nothing is looked up and the unit stays "-"; so it does for a USB adapter
// that has no serial, though its port path is kept.
JournalRecord DeviceRecordBase(int comNumber, const std::string& path,
                               const std::string& operation) {
    JournalRecord base;
    base.port = ComName(comNumber);
    base.operation = operation;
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

bool NoteBackup(CJournalRun* run, const std::string& path, std::string& error) {
    // A run that is not open counts as success, like a null one, so the caller's write goes ahead
    // unjournaled.
    if (run == nullptr || !run->IsOpen()) return true;
    run->Record().backupPath = path;
    return Save(run, error);
}

bool NoteWrites(CJournalRun* run, const ParamTable& asRead,
                const std::vector<std::pair<std::string, std::string>>& toWrite,
                std::string& error) {
    if (run == nullptr || !run->IsOpen()) return true;
    std::vector<JournalParam>& params = run->Record().params;
    // A second call replaces the earlier list instead of adding to it, and drops any `after`
    // values with it.
    params.clear();
    for (const auto& [name, value] : toWrite) {
        params.push_back({name, ValueOf(asRead, name), LowerHex(value), std::string()});
    }
    return Save(run, error);
}

bool NoteWaitingWrites(CJournalRun* run, const ParamTable& table, std::string& error) {
    ParamTable asRead;
    std::vector<std::pair<std::string, std::string>> toWrite;
    size_t kept = 0;
    for (const ParamItem& item : table) {
        if (item.name.empty()) continue;
        // A value the last read did not bring is not the device's.
        if (item.valueReceived) {
            asRead[kept].name = item.name;
            asRead[kept].value = item.readValue;
            ++kept;
        }
        // With a read value "05" and a pending "0A", the record gets before "05" and written "0a".
        // A pending value the last read did not bring is still listed, with an empty before.
        if (!item.value.empty() && item.pending == 1) toWrite.emplace_back(item.name, item.value);
    }
    return NoteWrites(run, asRead, toWrite, error);
}

void NoteReadBack(CJournalRun* run, const ParamTable& readBack, bool verified) {
    if (run == nullptr || !run->IsOpen()) return;
    // A parameter absent from `readBack` gets an empty `after`. The verify result is the caller's
    // `verified`; nothing is compared here.
    for (JournalParam& param : run->Record().params) param.after = ValueOf(readBack, param.name);
    run->Record().verify = verified ? kResultPass : kResultFail;
    SaveOrLeaveForClose(run);
}

std::string UnitNameFromValue(const ParamTable& table, const std::string& name) {
    std::string hex = ValueOf(table, name);
    std::string text;
    // "414200" gives "AB": 4 * 16 + 1 is 65, "A", and the zero byte ends the name. A pair that is
    // not hex ends it too, keeping what came before, and an odd last digit is dropped. Writing i +
    // 1 < size() avoids the wrap of size() - 1 on an empty value.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        int high = HexDigit(hex[i]);
        int low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0) break;
        char c = static_cast<char>(high * 16 + low);
        if (c == '\0') break;
        text += c;
    }
    return text;
}
