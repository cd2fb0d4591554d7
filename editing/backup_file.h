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
// final name, so that no backup name ever holds an empty or partial file.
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
#include "params/param_table.h"

// The backup directory from the environment; empty when neither
// XDG_STATE_HOME (absolute) nor HOME is set.
std::string BackupDirectory();

// Writes `table` as a backup of COM `comNumber` taken at `now` (local time)
// into `directory`, creating it as needed. On success `path` is the file
// written. The port's older backups are then kept as `retention` says.
bool WriteBackupFileIn(const std::string& directory, int comNumber, const ParamTable& table,
                       std::time_t now, std::string& path, std::string& errorText,
                       const BackupRetention& retention = BackupRetention{});

// The same into BackupDirectory(), kept as BackupRetentionFromEnvironment()
// says.
bool WriteBackupFile(int comNumber, const ParamTable& table, std::time_t now, std::string& path,
                     std::string& errorText);
