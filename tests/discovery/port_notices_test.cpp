#include "serial/discovery/port_notices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

#include "tests/discovery/temp_config_home.h"

namespace fs = std::filesystem;

namespace {

using Notice = std::pair<bool, int>;  // arrived, COM number
constexpr auto kPatience = std::chrono::seconds(20);

Notice Arrived(int number) {
    return {true, number};
}
Notice Left(int number) {
    return {false, number};
}

// Collects the notices from the notices thread; the test thread waits for
// the ones it expects.
class NoticeLog {
  public:
    CPortNotices::NoticeCallback Callback() {
        return [this](bool arrived, int number) {
            std::lock_guard lock(m_mutex);
            m_notices.emplace_back(arrived, number);
            m_changed.notify_all();
        };
    }

    // Waits until `count` notices have come; returns them all.
    std::vector<Notice> WaitForCount(size_t count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, kPatience, [&] { return m_notices.size() >= count; });
        return m_notices;
    }

    // Waits until the notice has come (other sources may add their own).
    bool WaitFor(Notice notice) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kPatience, [&] {
            return std::find(m_notices.begin(), m_notices.end(), notice) != m_notices.end();
        });
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Notice> m_notices;
};

constexpr CPortNotices::Sources kLinksOnly{.udev = false, .links = true};

using PortNoticesTest = TempConfigHome;

TEST_F(PortNoticesTest, CreatesTheMissingPortDirectory) {
    ASSERT_FALSE(fs::exists(ports));
    NoticeLog log;
    CPortNotices notices(log.Callback(), kLinksOnly);
    EXPECT_TRUE(fs::is_directory(ports));
    EXPECT_EQ(notices.directory(), ports.string());
    EXPECT_TRUE(notices.WatchesLinks());
    EXPECT_FALSE(notices.WatchesUdev());
}

TEST_F(PortNoticesTest, ReportsLinkAppearingAndLeaving) {
    NoticeLog log;
    CPortNotices notices(log.Callback(), kLinksOnly);
    fs::create_symlink("/dev/null", ports / "com150");
    EXPECT_EQ(log.WaitForCount(1), (std::vector<Notice>{Arrived(150)}));
    fs::remove(ports / "com150");
    EXPECT_EQ(log.WaitForCount(2), (std::vector<Notice>{Arrived(150), Left(150)}));
}

TEST_F(PortNoticesTest, ReportsLinksMovedInOutAndRenamed) {
    NoticeLog log;
    CPortNotices notices(log.Callback(), kLinksOnly);
    fs::create_symlink("/dev/null", root / "staged");
    fs::rename(root / "staged", ports / "com151");
    fs::rename(ports / "com151", ports / "com152");
    fs::rename(ports / "com152", root / "staged");
    const std::vector<Notice> expected = {Arrived(151), Left(151), Arrived(152), Left(152)};
    EXPECT_EQ(log.WaitForCount(expected.size()), expected);
}

TEST_F(PortNoticesTest, IgnoresEntriesThatNameNoPort) {
    NoticeLog log;
    CPortNotices notices(log.Callback(), kLinksOnly);
    for (const char* name : {"notes", "com0", "com200", "COM5", "com05", "com5x"}) {
        fs::create_symlink("/dev/null", ports / name);
    }
    fs::create_directory(ports / "com8");                // a directory is no link
    fs::copy_file(FakeDevice("plain"), ports / "com9");  // nor is a plain file
    for (const char* name : {"notes", "com0", "com200", "COM5", "com05", "com5x"}) {
        fs::remove(ports / name);
    }
    // Notices keep the order of the changes: nothing may come before this.
    fs::create_symlink("/dev/null", ports / "com153");
    EXPECT_EQ(log.WaitForCount(1), (std::vector<Notice>{Arrived(153)}));
}

TEST_F(PortNoticesTest, ALinkThatLeadsToNoDeviceIsNoArrival) {
    NoticeLog log;
    CPortNotices notices(log.Callback(), kLinksOnly);
    fs::create_symlink(root / "unplugged", ports / "com155");   // leads nowhere
    fs::create_symlink(FakeDevice("plain"), ports / "com156");  // a file, no device
    fs::create_symlink(root, ports / "com157");                 // a directory
    fs::create_symlink("/dev/null", ports / "com158");
    // The number is taken over all the same, so whatever it named is gone.
    const std::vector<Notice> expected = {Left(155), Left(156), Left(157), Arrived(158)};
    EXPECT_EQ(log.WaitForCount(expected.size()), expected);
}

TEST_F(PortNoticesTest, PortsOfAMovedOrRemovedDirectoryLeaveAndOneMovedInArrives) {
    Link("com160", "/dev/null");
    NoticeLog log;
    CPortNotices notices(log.Callback(), kLinksOnly);
    fs::create_symlink("/dev/null", ports / "com161");
    ASSERT_EQ(log.WaitForCount(1), (std::vector<Notice>{Arrived(161)}));

    fs::rename(ports, root / "ports.old");
    EXPECT_EQ(log.WaitForCount(3), (std::vector<Notice>{Arrived(161), Left(160), Left(161)}));

    // The path is watched again: a new directory there works.
    ASSERT_TRUE(fs::is_directory(ports));
    fs::create_symlink("/dev/null", ports / "com162");
    ASSERT_TRUE(log.WaitFor(Arrived(162)));
    fs::remove_all(ports);
    ASSERT_TRUE(log.WaitFor(Left(162)));

    // The old directory moved back in (over the empty one the notices made
    // again, or before they did) brings its ports.
    fs::rename(root / "ports.old", ports);
    EXPECT_TRUE(log.WaitFor(Arrived(160)));
    EXPECT_TRUE(log.WaitFor(Arrived(161)));
}

TEST_F(PortNoticesTest, LinksAreReportedWhateverUdevDoes) {
    // With both sources asked for: where udev is missing (containers) the
    // directory watch runs alone; where it runs, its notices may mix in.
    NoticeLog log;
    CPortNotices notices(log.Callback());
    ASSERT_TRUE(notices.WatchesLinks());
    fs::create_symlink("/dev/null", ports / "com154");
    EXPECT_TRUE(log.WaitFor(Arrived(154)));
    fs::remove(ports / "com154");
    EXPECT_TRUE(log.WaitFor(Left(154)));
}

TEST_F(PortNoticesTest, NoSourceMeansNoNoticeAndStopsCleanly) {
    NoticeLog log;
    {
        CPortNotices notices(log.Callback(), {.udev = false, .links = false});
        EXPECT_FALSE(notices.WatchesLinks());
        EXPECT_FALSE(notices.WatchesUdev());
    }
    EXPECT_TRUE(log.WaitForCount(0).empty());
}

}  // namespace
