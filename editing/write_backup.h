// The one backup policy of every front end: the values a device gave in its
// last values reply go to a new backup file (editing/backup_file.h) just
// before the first write of a submit or an import chain to that device
// leaves. The sequencer calls it on its write path (params/write_guard.h);
// the window and the command-line tool each hand theirs to their sequencer.
//
// Only the entries whose value came in that reply are kept: others may be
// left in the table from an earlier device or an earlier read and are not
// this device's. The copy is taken as the reply is entered, before an
// import marks anything, so it holds what the device holds.
//
// What follows a backup that cannot be written is the front end's choice:
// the window reports it in its status line and writes all the same; the
// command-line tool makes it required, and the chain stops with nothing
// sent.
//
// Errors: Write and the outcome report what happened, with the path or the
// reason. Threads: user-interface thread only, like the table it copies.
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "editing/backup_retention.h"
#include "i18n/tr.h"
#include "params/param_table.h"
#include "params/write_guard.h"

struct SerialPortInfo;

struct BackupOutcome {
    bool written = false;
    std::string path;       // the file written
    std::string errorText;  // why there is none
};

// Why there is no backup: the port written to has not been read in this run.
inline constexpr char kBackupNotReadFormat[] = N_("COM%d 的参数尚未读取");

class CWriteBackup : public IWriteGuard {
  public:
    // Writes a table as a backup of a COM number at a time; the backup
    // writer by default, a stand-in in tests.
    using Writer = std::function<bool(int comNumber, const ParamTable& table, std::time_t now,
                                      std::string& path, std::string& errorText)>;
    // Told of each backup the write path took or failed to take.
    using OutcomeSink = std::function<void(const BackupOutcome& outcome)>;

    explicit CWriteBackup(const ParamTable& table);
    CWriteBackup(const ParamTable& table, Writer writer);

    // The backup writer keeping each port's backups as `retention` says;
    // without one, as VARNEL_KEEP_BACKUPS says.
    static Writer WriterKeeping(const std::optional<BackupRetention>& retention);

    // The table now holds the values just read from `record` (COM `comNumber`).
    void TakeSnapshot(const SerialPortInfo* record, int comNumber);
    // The first write of a chain to `record` is about to leave.
    BackupOutcome Write(const SerialPortInfo* record, int comNumber);

    // A backup that cannot be written stops the writes (off by default).
    void SetRequired(bool on) { required = on; }
    void SetOutcomeSink(OutcomeSink sink) { outcomeSink = std::move(sink); }
    // What the write path's last backup came to; empty before the first.
    const BackupOutcome& LastOutcome() const { return lastOutcome; }

    // IWriteGuard.
    void OnValuesEntered(const SerialPortInfo& record, int comNumber) override;
    bool BeforeFirstWrite(const SerialPortInfo& record, int comNumber) override;

  private:
    const ParamTable& table;
    Writer writer;
    ParamTable snapshot;
    const SerialPortInfo* snapshotRecord = nullptr;
    int snapshotComNumber = 0;
    bool required = false;
    OutcomeSink outcomeSink;
    BackupOutcome lastOutcome;
};
