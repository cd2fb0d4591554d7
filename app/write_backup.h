// The backup the window takes before it writes to a device, as the
// command-line tool does: the values the device gave at the last read of
// that port go to a new backup file (editing/backup_file.h) just before the
// first write of a submit or an import leaves.
//
// The window's exchanges do not wait for it or change because of it: a
// backup that cannot be written is reported in the status line and the
// writes go ahead as they always have.
//
// Errors: Write returns what happened, with the path or the reason.
// Threads: user-interface thread only, like the table it copies.
#pragma once

#include <ctime>
#include <functional>
#include <string>

#include "i18n/tr.h"
#include "params/param_table.h"

struct SerialPortInfo;

struct BackupOutcome {
    bool written = false;
    std::string path;       // the file written
    std::string errorText;  // why there is none
};

// Why there is no backup: the port written to has not been read in this run.
inline constexpr char kBackupNotReadFormat[] = N_("COM%d 的参数尚未读取");

class CWriteBackup {
  public:
    // Writes a table as a backup of a COM number at a time; the backup
    // writer by default, a stand-in in tests.
    using Writer = std::function<bool(int comNumber, const ParamTable& table, std::time_t now,
                                      std::string& path, std::string& errorText)>;

    explicit CWriteBackup(const ParamTable& table);
    CWriteBackup(const ParamTable& table, Writer writer);

    // The table now holds the values just read from `record` (COM `comNumber`).
    void TakeSnapshot(const SerialPortInfo* record, int comNumber);
    // The first write of a chain to `record` is about to leave.
    BackupOutcome Write(const SerialPortInfo* record, int comNumber);

  private:
    const ParamTable& table;
    Writer writer;
    ParamTable snapshot;
    const SerialPortInfo* snapshotRecord = nullptr;
    int snapshotComNumber = 0;
};
