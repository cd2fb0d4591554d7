// Backups of a device's values taken before anything is written to it: the
// table just read goes to a new parameter file named after the port and the
// local time,
//   ${XDG_STATE_HOME:-$HOME/.local/state}/varnel/backups/COM<n>-<YYYYmmdd-HHMMSS>.ini
// in the parameter file's own format, so that importing it gives the device
// its old values back.
//
// A backup never replaces a file: a second backup of the same port within
// the same second gets "-1", "-2", ... before ".ini". Directories that are
// missing are made private (0700) and so is the file (0600). The backup
// directory must be this user's, not a symbolic link, and not writable by
// group or others; another is not used.
//
// The file is written through the directory opened once: the content goes
// to a temporary file ".partial/<name>.~<pid>.<n>" (created exclusively,
// links not followed), is flushed to disk and only then linked under its
// final name, so that no backup name ever holds an empty or partial file;
// the directory is synced after the link, before the call returns.
// A temporary file of a writer killed midway is removed by the first backup
// of a later process; ".partial" holds nothing else, so that clean-up
// never reads the backups.
//
// Each port's backups are listed, in the order they were taken, in its
// index ".COM<n>.index" beside them; after each backup those the retention
// rule (editing/backup_retention.h) lets go are removed, never the one just
// written. The directory itself is never read: a backup the index does not
// list (one from before the index, one copied in) stays.
//
// Errors: false with a text saying what failed (the path and the reason);
// no file is left behind then. Threads: any thread; two writers never get
// the same name (the link fails on a name that exists).
#pragma once

#include <ctime>
#include <string>

#include "editing/backup_retention.h"
#include "editing/directory_syncs.h"
#include "os/unique_fd.h"
#include "params/param_table.h"

// The backup directory from the environment; empty when neither
// XDG_STATE_HOME (absolute) nor HOME is set.
std::string BackupDirectory();

// Writes `table` as a backup of COM `comNumber` taken at `now` (local time)
// into `directory`, creating it as needed. On success `path` is the file
// written. The port's older backups are then kept as `retention` says.
// `syncs` makes the directory's sync with the other backups of the run at
// the same moment; null: the backup syncs it alone.
bool WriteBackupFileIn(const std::string& directory, int comNumber, const ParamTable& table,
                       std::time_t now, std::string& path, std::string& errorText,
                       const BackupRetention& retention = BackupRetention{},
                       CDirectorySyncs* syncs = nullptr);

// A backup in two steps, so that the file's own sync can be made while
// something else waits for the disk: the content written and flushed to
// disk under its temporary name (any thread), then given its name (as
// WriteBackupFileIn does after writing).
class CPreparedBackup {
  public:
    CPreparedBackup() = default;
    // A file never named is removed.
    ~CPreparedBackup();
    CPreparedBackup(const CPreparedBackup&) = delete;
    CPreparedBackup& operator=(const CPreparedBackup&) = delete;

    // The file is on disk and waits for its name; else ErrorText says why.
    bool Ready() const { return !temporary.empty(); }
    const std::string& ErrorText() const { return errorText; }

  private:
    friend bool PrepareBackupFileIn(const std::string& directory, int comNumber,
                                    const ParamTable& table, std::time_t now,
                                    CPreparedBackup& prepared);
    friend bool NameBackupFile(CPreparedBackup& prepared, std::string& path, std::string& errorText,
                               const BackupRetention& retention, CDirectorySyncs* syncs);

    std::string directory;
    int comNumber = 0;
    std::string name;  // the backup's name without suffix and ".ini"
    std::time_t now = 0;
    UniqueFd folder;
    UniqueFd partial;
    std::string temporary;  // its name in ".partial"; empty: none
    std::string errorText;
};

// The first step: false with the reason in `prepared`.
bool PrepareBackupFileIn(const std::string& directory, int comNumber, const ParamTable& table,
                         std::time_t now, CPreparedBackup& prepared);
// The second: the prepared file named, its directory synced, the port's
// backups kept as `retention` says. A file that could not be prepared
// gives its reason.
bool NameBackupFile(CPreparedBackup& prepared, std::string& path, std::string& errorText,
                    const BackupRetention& retention, CDirectorySyncs* syncs);

// The same into BackupDirectory(), kept as BackupRetentionFromEnvironment()
// says.
bool WriteBackupFile(int comNumber, const ParamTable& table, std::time_t now, std::string& path,
                     std::string& errorText);
