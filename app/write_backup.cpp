/*
 * Holds a copy of the parameter table together with the port record and COM number it was taken
 * for, and passes that copy to a writer function on request. Write refuses unless TakeSnapshot has
 * run for the same record and number.
 */
#include "app/write_backup.h"

#include <cstdio>

#include "editing/backup_file.h"

CWriteBackup::CWriteBackup(const ParamTable& table) : CWriteBackup(table, &WriteBackupFile) {}

CWriteBackup::CWriteBackup(const ParamTable& table, Writer writer)
    : table(table), writer(std::move(writer)) {}

// The copy is taken before an import marks anything, so it holds what the
// device holds.
void CWriteBackup::TakeSnapshot(const SerialPortInfo* record, int comNumber) {
    snapshot = table;
    for (ParamItem& item : snapshot) item.pending = 0;
    snapshotRecord = record;
    snapshotComNumber = comNumber;
}

BackupOutcome CWriteBackup::Write(const SerialPortInfo* record, int comNumber) {
    BackupOutcome outcome;
    // A null record is refused even if the snapshot was taken with null, so two nulls never match.
    if (record == nullptr || record != snapshotRecord || comNumber != snapshotComNumber) {
        char text[64];
        std::snprintf(text, sizeof text, Tr(kBackupNotReadFormat), comNumber);
        outcome.errorText = text;
        return outcome;
    }
    outcome.written =
        writer(comNumber, snapshot, std::time(nullptr), outcome.path, outcome.errorText);
    if (!outcome.written) outcome.path.clear();
    return outcome;
}
