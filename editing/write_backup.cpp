#include "editing/write_backup.h"

#include <cstdio>
#include <system_error>

#include "editing/backup_file.h"

CWriteBackup::CWriteBackup(const ParamTable& table) : CWriteBackup(table, &WriteBackupFile) {}

CWriteBackup::CWriteBackup(const ParamTable& table, Writer writer)
    : table(table), writer(std::move(writer)) {}

CWriteBackup::Writer CWriteBackup::WriterKeeping(const std::optional<BackupRetention>& retention,
                                                 CDirectorySyncs* syncs) {
    if (!retention && syncs == nullptr) return &WriteBackupFile;
    return [retention, syncs](int comNumber, const ParamTable& table, std::time_t now,
                              std::string& path, std::string& errorText) {
        return WriteBackupFileIn(BackupDirectory(), comNumber, table, now, path, errorText,
                                 retention ? *retention : BackupRetentionFromEnvironment(), syncs);
    };
}

CWriteBackup::AheadSteps CWriteBackup::AheadKeeping(const std::optional<BackupRetention>& retention,
                                                    CDirectorySyncs* syncs) {
    AheadSteps steps;
    steps.prepare = [](int comNumber, const ParamTable& table, std::time_t now) {
        auto prepared = std::make_unique<CPreparedBackup>();
        PrepareBackupFileIn(BackupDirectory(), comNumber, table, now, *prepared);
        return prepared;
    };
    steps.name = [retention, syncs](CPreparedBackup& prepared, std::string& path,
                                    std::string& errorText) {
        return NameBackupFile(prepared, path, errorText,
                              retention ? *retention : BackupRetentionFromEnvironment(), syncs);
    };
    return steps;
}

void CWriteBackup::WriteAhead() {
    if (!ahead.prepare || snapshotRecord == nullptr) return;
    aheadOf = snapshotNumber;
    try {
        aheadFile = std::async(std::launch::async, ahead.prepare, snapshotComNumber, snapshot,
                               std::time(nullptr));
    } catch (const std::system_error&) {
        aheadFile = {};  // no thread to spare: the write path writes it whole
    }
}

void CWriteBackup::TakeSnapshot(const SerialPortInfo* record, int comNumber) {
    ++snapshotNumber;
    snapshot = ParamTable{};
    size_t kept = 0;
    for (const ParamItem& item : table) {
        if (item.name.empty() || !item.valueReceived) continue;
        snapshot[kept] = item;
        snapshot[kept].pending = 0;
        ++kept;
    }
    snapshotRecord = record;
    snapshotComNumber = comNumber;
}

BackupOutcome CWriteBackup::Write(const SerialPortInfo* record, int comNumber) {
    BackupOutcome outcome;
    if (record == nullptr || record != snapshotRecord || comNumber != snapshotComNumber) {
        char text[64];
        std::snprintf(text, sizeof text, Tr(kBackupNotReadFormat), comNumber);
        outcome.errorText = text;
        return outcome;
    }
    if (aheadFile.valid()) {
        std::unique_ptr<CPreparedBackup> prepared = aheadFile.get();
        // Written ahead from this snapshot: only its name is left to give.
        if (aheadOf == snapshotNumber) {
            outcome.written = ahead.name(*prepared, outcome.path, outcome.errorText);
            if (!outcome.written) outcome.path.clear();
            return outcome;
        }
    }
    outcome.written =
        writer(comNumber, snapshot, std::time(nullptr), outcome.path, outcome.errorText);
    if (!outcome.written) outcome.path.clear();
    return outcome;
}

void CWriteBackup::OnValuesEntered(const SerialPortInfo& record, int comNumber) {
    TakeSnapshot(&record, comNumber);
}

bool CWriteBackup::BeforeFirstWrite(const SerialPortInfo& record, int comNumber) {
    lastOutcome = Write(&record, comNumber);
    if (outcomeSink) outcomeSink(lastOutcome);
    return lastOutcome.written || !required;
}
