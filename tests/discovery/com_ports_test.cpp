#include "serial/discovery/com_ports.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/discovery/temp_config_home.h"

namespace fs = std::filesystem;

namespace {

using ComPortsTest = TempConfigHome;

// One row for either direction. Where the path is the input, number 0 means that it names no port;
// where the number is the input, an empty path means that it has no device.
struct NumberAndPath {
    int number;
    const char* path;
};

TEST_F(ComPortsTest, FixedRangesMapNumbersToDeviceNames) {
    // Each range counts from zero at its first number: COM40 is 40 - 33 = 7, so ttyUSB7, and COM48
    // is 48 - 41 = 7, so ttyACM7. The rows take both ends of each range, and kMaxComNumber shows
    // that a permitted number may still have no device.
    const NumberAndPath cases[] = {
        {1, "/dev/ttyS0"},
        {2, "/dev/ttyS1"},
        {32, "/dev/ttyS31"},
        {33, "/dev/ttyUSB0"},
        {40, "/dev/ttyUSB7"},
        {41, "/dev/ttyACM0"},
        {48, "/dev/ttyACM7"},
        {0, ""},
        {-1, ""},
        {49, ""},
        {kMaxComNumber, ""},
        {kMaxComNumber + 1, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ComDevicePath(c.number), c.path) << "COM" << c.number;
    }
}

TEST_F(ComPortsTest, DevicePathsAndLinkNamesMapBackToNumbers) {
    // The path is normalised before it is compared, and the digits must be written exactly as the
    // system writes them: no leading zero, sign or trailing text. Otherwise two spellings would
    // name one port.
    const NumberAndPath cases[] = {
        {1, "/dev/ttyS0"},
        {32, "/dev/ttyS31"},
        {0, "/dev/ttyS32"},
        {33, "/dev/ttyUSB0"},
        {40, "/dev/ttyUSB7"},
        {0, "/dev/ttyUSB8"},
        {41, "/dev/ttyACM0"},
        {48, "/dev/ttyACM7"},
        {0, "/dev/ttyACM8"},
        {34, "/dev/../dev/ttyUSB1"},  // the same path written another way
        {0, "/dev/ttyS01"},           // not the kernel's name for ttyS1
        {0, "/dev/ttyS"},
        {0, "/dev/ttyS1x"},
        {0, "/dev/ttyS-1"},
        {0, "/dev/tty0"},
        {0, "/dev/pts/3"},
        {0, "/tmp/ttyS0"},
        {0, ""},
        {7, "com7"},  // a link name alone
        {199, "com199"},
        {0, "com200"},
        {0, "com0"},
        {0, "com07"},
        {0, "COM7"},  // links are lower case
        {0, "com"},
        {0, "com7x"},
        {0, "ttyS0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ComNumberForDevice(c.path), c.number) << "\"" << c.path << "\"";
    }
}

TEST_F(ComPortsTest, TtyRangesNameTheDevicesBeyondTheWindowsRanges) {
    // These ranges go on where the fixed ones stop: COM96 is 96 - 41 = 55, so ttyUSB55, and COM144
    // is 144 - 89 = 55, so ttyACM55. Numbers 1 and 48 belong to the fixed ranges and give nothing
    // here.
    const NumberAndPath cases[] = {
        {49, "/dev/ttyUSB8"},
        {96, "/dev/ttyUSB55"},
        {97, "/dev/ttyACM8"},
        {144, "/dev/ttyACM55"},
        {145, "/dev/ttyAMA0"},
        {160, "/dev/ttyAMA15"},
        {161, "/dev/rfcomm0"},
        {176, "/dev/rfcomm15"},
        {177, ""},
        {48, ""},
        {1, ""},
        {kMaxComNumber, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TtyDevicePath(c.number), c.path) << "COM" << c.number;
        // Rows without a path have no way back, since several numbers share the empty one.
        if (c.path[0] != '\0') {
            EXPECT_EQ(TtyComNumber(c.path), c.number);
        }
    }
    // ttyUSB7 still lies in the fixed range, while ttyUSB56 and ttyAMA16 are one past the end of
    // theirs.
    for (const char* outside : {"/dev/ttyUSB7", "/dev/ttyUSB56", "/dev/ttyAMA16", "/dev/ttyAMA01",
                                "/dev/ttyTHS0", "/dev/pts/3", "/tmp/ttyAMA0", ""}) {
        EXPECT_EQ(TtyComNumber(outside), 0) << outside;
    }
    // The table holds only the ends of the ranges; this loop finds a gap or an overlap between
    // them.
    for (int number = 49; number <= 176; ++number) {
        EXPECT_EQ(TtyComNumber(TtyDevicePath(number)), number);
    }
}

TEST_F(ComPortsTest, TtyRangesAreTheCommandLinesAndTheWindowKeepsToItsOwn) {
    // The window's mapping knows none of them.
    EXPECT_EQ(ComNumberForDevice("/dev/ttyUSB8"), 0);
    // This lookup covers the fixed ranges as well, as ttyUSB0 shows on the next line.
    EXPECT_EQ(ComNumbersForAnyTty("/dev/ttyUSB8"), (std::vector<int>{49}));
    EXPECT_EQ(ComNumbersForAnyTty("/dev/ttyUSB0"), (std::vector<int>{33}));
    // No device behind the number: it names nothing.
    EXPECT_EQ(ComDevicePath(150), "");
    // A by-id link, also when its device is gone, names its device's number.
    fs::path byId = root / "usb-FTDI_FT232R-if00-port0";
    fs::create_symlink("/dev/ttyAMA3", byId);
    // The link is followed to ttyAMA3, whose number is 145 + 3.
    EXPECT_EQ(TtyComNumber(byId.string()), 148);
    // A link of the port directory takes the number over and is named first.
    Link("com49", "/dev/ttyUSB9");
    Link("com60", "/dev/ttyUSB8");
    // The own number of ttyUSB8 would be 49, but com49 now leads to ttyUSB9, so only the link's 60
    // is left.
    EXPECT_EQ(ComNumbersForAnyTty("/dev/ttyUSB8"), (std::vector<int>{60}));
    // ttyUSB9 is COM49 through its link, and COM50 by its own number.
    EXPECT_EQ(ComNumbersForAnyTty("/dev/ttyUSB9"), (std::vector<int>{49, 50}));
}

TEST_F(ComPortsTest, EveryFixedNumberRoundTrips) {
    for (int number = 1; number <= kHighestMappedComNumber; ++number) {
        EXPECT_EQ(ComNumberForDevice(ComDevicePath(number)), number);
    }
}

TEST_F(ComPortsTest, PortDirectoryFollowsXdgConfigHomeOrHome) {
    struct Case {
        const char* xdg;  // nullptr: unset
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/cfg", "/home/u", "/cfg/varnel/ports"},
        {"/cfg/", "/home/u", "/cfg/varnel/ports"},
        {nullptr, "/home/u", "/home/u/.config/varnel/ports"},
        {"", "/home/u", "/home/u/.config/varnel/ports"},
        {"relative/cfg", "/home/u", "/home/u/.config/varnel/ports"},  // invalid, ignored
    };
    // One process asks under five environments in turn, so the directory must be worked out anew
    // on each call; a remembered value would fail from the third row on.
    for (const auto& c : cases) {
        configHomeEnv.Set(c.xdg);
        homeEnv.Set(c.home);
        EXPECT_EQ(PortLinkDirectory(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST_F(ComPortsTest, LinkTakesItsNumberOverFromTheFixedName) {
    Link("com1", "/dev/ttyUSB3");
    // The answer is the link itself, not its target, so whoever opens it follows the link as it
    // stands at that moment.
    EXPECT_EQ(ComDevicePath(1), (ports / "com1").string());
    EXPECT_EQ(ComDevicePath(2), "/dev/ttyS1");
    // /dev/ttyS0 is no COM port any more: COM1 now means the link.
    EXPECT_EQ(ComNumberForDevice("/dev/ttyS0"), 0);
    // The link wins over ttyUSB3's own fixed number, which still holds.
    EXPECT_EQ(ComNumberForDevice("/dev/ttyUSB3"), 1);
    // The own number is 33 + 3 = 36, and no link claims it. Link numbers come first, which is why
    // the single-number lookup above gives 1.
    EXPECT_EQ(ComNumbersForDevice("/dev/ttyUSB3"), (std::vector<int>{1, 36}));
}

TEST_F(ComPortsTest, LinksGiveNumbersBeyondTheFixedRanges) {
    Link("com150", "/dev/pts/7");
    EXPECT_EQ(ComDevicePath(150), (ports / "com150").string());
    EXPECT_EQ(ComDevicePath(151), "");
    EXPECT_EQ(ComNumberForDevice("/dev/pts/7"), 150);
    EXPECT_EQ(ComNumberForDevice("/dev/pts/8"), 0);
}

TEST_F(ComPortsTest, PathsInThePortDirectoryAreReadByLinkName) {
    Link("com60", "../../target");  // relative, and leading nowhere: still named
    const NumberAndPath cases[] = {
        {60, "com60"},
        {61, "com61"},  // by name, whether or not the link exists
        {0, "com0"},
        {0, "notes"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ComNumberForDevice((ports / c.path).string()), c.number) << c.path;
    }
    // Only entries directly in the port directory count; the same name one level deeper is an
    // ordinary path.
    EXPECT_EQ(ComNumberForDevice((ports / "sub" / "com60").string()), 0);
}

TEST_F(ComPortsTest, RelativeLinkTargetsAreReadFromThePortDirectory) {
    // Three steps up from ports lead to root. Nothing creates dev-61, so the target is worked out
    // from the link's text alone.
    Link("com61", "../../../dev-61");  // ports is root/config/varnel/ports
    EXPECT_EQ(ComNumberForDevice((root / "dev-61").string()), 61);
}

TEST_F(ComPortsTest, ChainsOfLinksAreFollowedWhileTheDeviceExists) {
    fs::path device = FakeDevice("ttyFake0");
    fs::create_symlink(device, root / "by-id");
    Link("com70", root / "by-id");
    EXPECT_EQ(ComNumberForDevice(device.string()), 70);
    // Without the device the chain cannot be followed to its end. What com70 itself says is only
    // by-id, which is not the path asked for.
    fs::remove(device);
    EXPECT_EQ(ComNumberForDevice(device.string()), 0);
}

TEST_F(ComPortsTest, OnlySymbolicLinksNamePorts) {
    // A directory and a regular file carry port names here. Neither may take its number over, so
    // COM9 and COM10 keep their fixed devices.
    fs::create_directories(ports / "com9");
    FakeDevice("unused");
    fs::copy_file(root / "unused", ports / "com10");
    EXPECT_EQ(ComDevicePath(9), "/dev/ttyS8");
    EXPECT_EQ(ComDevicePath(10), "/dev/ttyS9");
    EXPECT_EQ(ComNumberForDevice("/dev/ttyS8"), 9);
}

TEST_F(ComPortsTest, MappedNumbersAreTheFixedRangesAndTheLinks) {
    std::vector<int> expected;
    for (int number = 1; number <= kHighestMappedComNumber; ++number) expected.push_back(number);
    EXPECT_EQ(MappedComNumbers(), expected);  // no port directory yet

    // COM5 is in the fixed ranges already and must not appear twice.
    Link("com5", "/dev/ttyUSB0");
    Link("com150", "/dev/pts/1");
    Link("com60", "/dev/pts/2");
    Link("com0", "/dev/pts/3");    // names no port
    Link("Com61", "/dev/pts/4");   // neither
    Link("com200", "/dev/pts/5");  // beyond what a port accepts
    // The list is in rising order, so 60 comes before 150 although its link was made later.
    expected.push_back(60);
    expected.push_back(150);
    EXPECT_EQ(MappedComNumbers(), expected);
}

TEST_F(ComPortsTest, ResolvedLinksLeaveOutLinksThatLeadNowhere) {
    fs::path device = FakeDevice("ttyFake1");
    fs::create_symlink(device, root / "by-id");
    Link("com21", root / "by-id");
    Link("com20", device);
    Link("com22", root / "missing");
    // The order is by number, not by creation, and the path is the end of the chain: com21 gives
    // the device, not by-id. The link com22 leads nowhere and is left out.
    const std::vector<std::pair<int, std::string>> expected = {{20, device.string()},
                                                               {21, device.string()}};
    EXPECT_EQ(ResolveComLinks(), expected);
}

}  // namespace
