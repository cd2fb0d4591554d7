#include "editing/write_backup.h"

#include <cstdio>

#include "editing/backup_file.h"

CWriteBackup::CWriteBackup(const ParamTable& table) : CWriteBackup(table, &WriteBackupFile) {}

CWriteBackup::CWriteBackup(const ParamTable& table, Writer writer)
    : table(table), writer(std::move(writer)) {}

CWriteBackup::Writer CWriteBackup::WriterKeeping(const std::optional<BackupRetention>& retention) {
    if (!retention) return &WriteBackupFile;
    return [retention = *retention](int comNumber, const ParamTable& table, std::time_t now,
                                    std::string& path, std::string& errorText) {
        return WriteBackupFileIn(BackupDirectory(), comNumber, table, now, path, errorText,
                                 retention);
    };
}

void CWriteBackup::TakeSnapshot(const SerialPortInfo* record, int comNumber) {
    snapshot = ParamTable{};
    size_t kept = 0;
    for (const ParamItem& item : table) {
        if (item.name.empty() || !item.valueReceived) continue;
        // Kept entries close up: if only entries 0 and 2 qualify, they land in slots 0 and 1.
        snapshot[kept] = item;
        snapshot[kept].pending = 0;
        ++kept;
    }
    snapshotRecord = record;
    snapshotComNumber = comNumber;
}

BackupOutcome CWriteBackup::Write(const SerialPortInfo* record, int comNumber) {
    BackupOutcome outcome;
    // Records are compared by address only; the null test keeps a null record from matching the
    // initial null snapshotRecord.
    if (record == nullptr || record != snapshotRecord || comNumber != snapshotComNumber) {
        char text[64];
        std::snprintf(text, sizeof text, Tr(kBackupNotReadFormat), comNumber);
        outcome.errorText = text;
        return outcome;
    }
    outcome.written =
        writer(comNumber, snapshot, std::time(nullptr), outcome.path, outcome.errorText);
    // A failed writer may have set the path already.
    if (!outcome.written) outcome.path.clear();
    return outcome;
}

void CWriteBackup::OnValuesEntered(const SerialPortInfo& record, int comNumber) {
    TakeSnapshot(&record, comNumber);
}

bool CWriteBackup::BeforeFirstWrite(const SerialPortInfo& record, int comNumber) {
    // Stored before the sink runs, so LastOutcome already gives this result there.
    lastOutcome = Write(&record, comNumber);
    if (outcomeSink) outcomeSink(lastOutcome);
    return lastOutcome.written || !required;
}
