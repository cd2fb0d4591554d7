// How many backups of a port are kept, and for how long: after each backup
// the oldest ones of its port beyond the newest `count`, and those older
// than `days`, are removed. The backup just written is never one of them,
// whatever the rule or the clock says.
//
// The defaults keep a station's disk use bounded for years (a hundred
// backups of one to a few kilobytes per port) while a bench user's history
// stays a year. The rule is given as "COUNT" or "COUNT,DAYS" (0: no bound
// on that side), on varnel-cli's --keep-backups or in VARNEL_KEEP_BACKUPS.
//
// Errors: ParseBackupRetention says false for a text that is no rule.
// Threads: any thread; the environment is read as user_directories.h says.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char kKeepBackupsEnvironment[] = "VARNEL_KEEP_BACKUPS";

struct BackupRetention {
    long count = 100;  // newest backups kept per port; 0: any number
    long days = 365;   // older backups go; 0: any age
    bool operator==(const BackupRetention&) const = default;
};

// "COUNT" or "COUNT,DAYS", decimal, each at most a million.
bool ParseBackupRetention(std::string_view text, BackupRetention& retention);

// VARNEL_KEEP_BACKUPS when it holds a rule, else the defaults.
BackupRetention BackupRetentionFromEnvironment();

// One backup of a port: when it was taken and its file name.
struct BackupEntry {
    std::time_t taken = 0;
    std::string name;
};

// Which of a port's backups go, as indexes into `entries` (oldest first;
// the last one is the backup just written, which always stays).
std::vector<size_t> BackupsToRemove(const std::vector<BackupEntry>& entries, std::time_t now,
                                    const BackupRetention& retention);
