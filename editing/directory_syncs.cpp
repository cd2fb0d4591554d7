#include "editing/directory_syncs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

CDirectorySyncs::CDirectorySyncs() : CDirectorySyncs(&fsync) {}

CDirectorySyncs::CDirectorySyncs(SyncCall sync) : sync(std::move(sync)) {}

int CDirectorySyncs::Sync(int directory) {
    struct stat node {};
    // A directory that cannot be told apart from others is synced alone.
    if (fstat(directory, &node) != 0) return sync(directory) == 0 ? 0 : errno;
    PendingSync mine;
    mine.fd = directory;
    mine.device = node.st_dev;
    mine.inode = node.st_ino;
    group.Join(mine, [this](SyncGroup::Taker& take) { return SyncTogether(take); });
    return mine.error;
}

// One sync per directory among those taken; every caller of a directory
// gets its sync's outcome. The callers are waiting with their descriptors
// open, so any of them serves.
std::vector<CDirectorySyncs::PendingSync*> CDirectorySyncs::SyncTogether(SyncGroup::Taker& take) {
    std::vector<PendingSync*> batch = take();
    for (size_t i = 0; i < batch.size(); ++i) {
        bool synced = false;
        for (size_t j = 0; j < i && !synced; ++j) {
            if (batch[j]->device == batch[i]->device && batch[j]->inode == batch[i]->inode) {
                batch[i]->error = batch[j]->error;
                synced = true;
            }
        }
        if (!synced) batch[i]->error = sync(batch[i]->fd) == 0 ? 0 : errno;
    }
    return batch;
}
