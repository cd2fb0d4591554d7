/*
 * Checks how system notices become port arrivals and removals, and which COM numbers a device node
 * stands for. The first tests map udev action words and inotify masks to a PortChange. The others
 * use CDeviceNumbers, which must be refreshed while a device exists if its chained links are still
 * to be found after it is gone.
 */
#include "serial/discovery/port_events.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <filesystem>
#include <vector>

#include "tests/discovery/temp_config_home.h"

namespace fs = std::filesystem;

namespace {

TEST(PortChangeTest, UdevAddIsArrivalAndRemoveIsRemoval) {
    struct Case {
        const char* action;
        PortChange change;
    };
    // The action is compared exactly, so ADD in capitals counts as no change.
    const Case cases[] = {
        {"add", PortChange::Arrival}, {"remove", PortChange::Removal}, {"change", PortChange::None},
        {"bind", PortChange::None},   {"unbind", PortChange::None},    {"move", PortChange::None},
        {"", PortChange::None},       {"ADD", PortChange::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChangeOfUdevAction(c.action), c.change) << c.action;
    }
}

TEST(PortChangeTest, LinksEnteringOrLeavingTheDirectoryAreArrivalsOrRemovals) {
    struct Case {
        uint32_t mask;
        PortChange change;
    };
    // The kernel adds IN_ISDIR to the mask when the entry is a directory. Only symbolic links name
    // ports, so that bit turns a creation or deletion into no change.
    const Case cases[] = {
        {IN_CREATE, PortChange::Arrival},
        {IN_MOVED_TO, PortChange::Arrival},
        {IN_DELETE, PortChange::Removal},
        {IN_MOVED_FROM, PortChange::Removal},
        {IN_CREATE | IN_ISDIR, PortChange::None},
        {IN_DELETE | IN_ISDIR, PortChange::None},
        {IN_ATTRIB, PortChange::None},
        {IN_DELETE_SELF, PortChange::None},
        {IN_IGNORED, PortChange::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChangeOfLinkEvent(c.mask), c.change) << std::hex << c.mask;
    }
}

using DeviceNumbersTest = TempConfigHome;

TEST_F(DeviceNumbersTest, RemovedDeviceIsStillFoundThroughRememberedLinks) {
    fs::path device = FakeDevice("ttyFake2");
    fs::create_symlink(device, root / "by-id");
    Link("com20", device);          // direct: readable without the device
    Link("com21", root / "by-id");  // chained: needs the device to follow
    CDeviceNumbers remembered;
    // The refresh must come before the removal: it is the last moment at which com21 can be
    // followed through by-id to the device.
    remembered.Refresh();
    fs::remove(device);

    EXPECT_EQ(remembered.NumbersFor(device.string()), (std::vector<int>{20, 21}));
    // A new object has remembered nothing, and com20 is found only because its own text names the
    // device.
    EXPECT_EQ(CDeviceNumbers().NumbersFor(device.string()), (std::vector<int>{20}));
    // The station's notices count the tty ranges; the window's do not.
    EXPECT_EQ(CDeviceNumbers(true).NumbersFor("/dev/ttyAMA0"), (std::vector<int>{145}));
    EXPECT_EQ(CDeviceNumbers().NumbersFor("/dev/ttyAMA0"), (std::vector<int>{}));
    // Refreshing replaces what was remembered, so com21 is lost now that its chain is broken.
    remembered.Refresh();
    EXPECT_EQ(remembered.NumbersFor(device.string()), (std::vector<int>{20}));
}

TEST_F(DeviceNumbersTest, DeviceHasItsLinkNumbersAndItsFixedNumber) {
    Link("com5", "/dev/ttyUSB0");
    Link("com34", "/dev/ttyACM2");  // COM34 no longer means ttyUSB1
    CDeviceNumbers numbers;
    numbers.Refresh();
    struct Case {
        const char* node;
        std::vector<int> expected;
    };
    // ttyACM2 has 34 through its link and 41 + 2 = 43 of its own. ttyUSB1 would be 33 + 1 = 34,
    // but the link took that number and left it none.
    const Case cases[] = {
        {"/dev/ttyUSB0", {5, 33}}, {"/dev/ttyUSB1", {}},   {"/dev/ttyACM2", {34, 43}},
        {"/dev/ttyS3", {4}},       {"/dev/ttyprintk", {}}, {"/dev/pts/0", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(numbers.NumbersFor(c.node), c.expected) << c.node;
    }
}

}  // namespace
