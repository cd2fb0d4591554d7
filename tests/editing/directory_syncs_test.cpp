#include "editing/directory_syncs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/unique_fd.h"
#include "tests/editing/temp_dir.h"

namespace {

ino_t InodeOf(int fd) {
    struct stat node {};
    fstat(fd, &node);
    return node.st_ino;
}

// A stand-in for fsync that notes, for each directory, how many links had
// been made when the newest sync that has ended began: a link numbered at
// most that is on disk.
class SyncRecorder {
  public:
    int Sync(int fd) {
        const int began = links.load();
        if (calls.fetch_add(1) == 0) holdFirst();
        std::lock_guard<std::mutex> lock(mutex);
        int& covered = coveredOf[InodeOf(fd)];
        covered = std::max(covered, began);
        return 0;
    }
    int Link() { return ++links; }
    int CoveredOf(ino_t inode) {
        std::lock_guard<std::mutex> lock(mutex);
        return coveredOf[inode];
    }

    std::atomic<int> links{0};
    std::atomic<int> calls{0};
    std::function<void()> holdFirst = [] {};

  private:
    std::mutex mutex;
    std::map<ino_t, int> coveredOf;
};

class DirectorySyncs : public TempDirTest {
  protected:
    UniqueFd OpenDirectory(const std::string& name) {
        std::filesystem::create_directories(PathOf(name));
        return UniqueFd(open(PathOf(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
};

TEST_F(DirectorySyncs, ACallAloneSyncsItsDirectoryAtOnce) {
    std::vector<ino_t> synced;
    CDirectorySyncs syncs([&](int fd) {
        synced.push_back(InodeOf(fd));
        return 0;
    });
    UniqueFd folder = OpenDirectory("backups");
    EXPECT_EQ(syncs.Sync(folder.Get()), 0);
    EXPECT_EQ(synced, std::vector<ino_t>{InodeOf(folder.Get())});
    EXPECT_EQ(syncs.Sync(folder.Get()), 0);
    EXPECT_EQ(synced.size(), 2u);
}

TEST_F(DirectorySyncs, AFailedSyncIsReportedWithItsReason) {
    CDirectorySyncs syncs([](int) {
        errno = EIO;
        return -1;
    });
    UniqueFd folder = OpenDirectory("backups");
    EXPECT_EQ(syncs.Sync(folder.Get()), EIO);
}

// Sessions on two directories, each with its own descriptor: every link is
// covered by a sync of its own directory that began after it and ended
// before its call returned, and the calls made while a sync was under way
// shared the next one instead of making one each.
TEST_F(DirectorySyncs, EveryLinkIsCoveredAndCallsOfTheSameMomentShareSyncs) {
    constexpr int kSessions = 16;
    SyncRecorder recorder;
    // The first sync lasts until every session has linked and had time to
    // queue behind it.
    recorder.holdFirst = [&] {
        while (recorder.links.load() < kSessions) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    };
    CDirectorySyncs syncs([&](int fd) { return recorder.Sync(fd); });
    OpenDirectory("a");
    OpenDirectory("b");
    std::vector<int> uncovered(kSessions, 0);
    std::vector<std::thread> sessions;
    for (int i = 0; i < kSessions; ++i) {
        sessions.emplace_back([&, i] {
            UniqueFd folder(
                open(PathOf(i % 2 == 0 ? "a" : "b").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            const int link = recorder.Link();
            EXPECT_EQ(syncs.Sync(folder.Get()), 0);
            if (recorder.CoveredOf(InodeOf(folder.Get())) < link) uncovered[i] = link;
        });
    }
    for (std::thread& session : sessions) session.join();
    for (int i = 0; i < kSessions; ++i) EXPECT_EQ(uncovered[i], 0) << "session " << i;
    // The first sync alone, then one per directory for all the others.
    EXPECT_LT(recorder.calls.load(), kSessions);
}

}  // namespace
