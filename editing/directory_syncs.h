// The syncs of the backup directory that the sessions of one run need at
// the same moment, made once for all of them. A backup is on disk only
// once its directory is synced after its name was linked; 64 sessions
// linking at once made 64 syncs in turn, each waiting for the disk. Here a
// session whose link is done waits for a sync of the directory that began
// after its link (group commit, os/group_commit.h), so one sync serves
// every link before it. A session alone syncs at once.
//
// Owned by the run that starts the sessions and passed to each; without
// one a backup syncs its directory itself.
//
// Errors: Sync returns 0 or the errno of the sync that covered the call.
// Threads: any.
#pragma once

#include <sys/types.h>

#include <functional>
#include <vector>

#include "os/group_commit.h"

class CDirectorySyncs {
  public:
    // How a directory is flushed to disk: fsync, a stand-in in tests.
    using SyncCall = std::function<int(int fd)>;

    CDirectorySyncs();
    explicit CDirectorySyncs(SyncCall sync);
    CDirectorySyncs(const CDirectorySyncs&) = delete;
    CDirectorySyncs& operator=(const CDirectorySyncs&) = delete;

    // Returns once a sync of the directory open as `directory` that began
    // after this call has ended: 0, or that sync's errno.
    int Sync(int directory);

  private:
    struct PendingSync {
        int fd = -1;
        dev_t device = 0;  // the directory's file system and inode: the
        ino_t inode = 0;   // sessions' descriptors differ, the directory not
        int error = 0;
        bool done = false;
    };
    using SyncGroup = CGroupCommit<PendingSync>;
    std::vector<PendingSync*> SyncTogether(SyncGroup::Taker& take);

    SyncCall sync;
    SyncGroup group;
};
