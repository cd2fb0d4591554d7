/*
 * Checks what IdentifyPort reports for a port: the device path, the USB fields and the by-id link.
 * The fixture builds its tree in a fresh temporary directory, and the tests pass the sysfs and
 * by-id roots to IdentifyPort as arguments, so the results do not depend on the hardware of the
 * machine. Each test then identifies one port and compares the fields.
 */
#include "serial/discovery/port_identity.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A fake machine: /dev with two tty nodes (plain files), /dev/serial/by-id,
// and a sysfs tree in which ttyUSB0 sits on a usb-serial port under a USB
// device, ttyACM0 directly on a USB interface, and ttyS0 on a platform bus.
class PortIdentityTest : public ::testing::Test {
  protected:
    PortIdentityTest() {
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a string
        // that can be changed.
        std::string pattern = (fs::temp_directory_path() / "varnel-id-XXXXXX").string();
        root = mkdtemp(pattern.data());
        sys = root / "sys";
        dev = root / "dev";
        byId = dev / "serial" / "by-id";
        fs::create_directories(byId);
        // ttyUSB1 gets a node here but no sysfs entry and no by-id link below;
        // APortSysfsDoesNotKnowIsJustItsPath relies on that.
        for (const char* name : {"ttyUSB0", "ttyACM0", "ttyS0", "ttyUSB1"}) Touch(dev / name);

        fs::path usb = sys / "devices" / "pci0000:00" / "usb1" / "1-1";
        // The values end in a newline, as sysfs attributes do, and the tests expect them without
        // it: "0403\n" must come back as "0403".
        Attribute(usb / "idVendor", "0403\n");
        Attribute(usb / "idProduct", "6001\n");
        Attribute(usb / "serial", "A50285BI\n");
        Attribute(usb / "manufacturer", "FTDI\n");
        Attribute(usb / "product", "FT232R USB UART\n");
        // The tty hangs two levels below the directory with idVendor (1-1, then 1-1:1.0, then
        // ttyUSB0). The ACM port below hangs only one level down, so the two cover different
        // depths.
        TtyOn("ttyUSB0", usb / "1-1:1.0" / "ttyUSB0");

        fs::path acm = sys / "devices" / "pci0000:00" / "usb1" / "1-2";
        Attribute(acm / "idVendor", "2e8a\n");
        Attribute(acm / "idProduct", "000a\n");
        Attribute(acm / "product", "Pico\n");  // no serial, no manufacturer
        TtyOn("ttyACM0", acm / "1-2:1.0");

        // No directory above this one holds an idVendor, which is what makes ttyS0 a port off USB.
        TtyOn("ttyS0", sys / "devices" / "platform" / "serial8250");

        // The targets are relative to the by-id directory: two steps up from dev/serial/by-id is
        // dev, so the first link leads to dev/ttyUSB0.
        fs::create_symlink("../../ttyUSB0", byId / "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
        fs::create_symlink("../../ttyACM0", byId / "usb-Raspberry_Pi_Pico-if00");
    }
    ~PortIdentityTest() override {
        // With an error code remove_all reports a failure instead of throwing, which must not
        // happen in a destructor.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    static void Touch(const fs::path& path) { std::ofstream(path).put('\0'); }
    static void Attribute(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    // /sys/class/tty/<name>/device leads to `device`.
    void TtyOn(const std::string& name, const fs::path& device) {
        // The device directory may have been made already by Attribute; create_directories accepts
        // that.
        fs::create_directories(device);
        fs::path classDir = sys / "class" / "tty" / name;
        fs::create_directories(classDir);
        fs::create_directory_symlink(device, classDir / "device");
    }
    PortIdentity Identify(const std::string& name) {
        return IdentifyPort((dev / name).string(), sys.string(), byId.string());
    }

    fs::path root, sys, dev, byId;
};

TEST_F(PortIdentityTest, AUsbSerialAdapterIsKnownByItsUsbDeviceAndByIdLink) {
    PortIdentity identity = Identify("ttyUSB0");
    EXPECT_EQ(identity.devicePath, (dev / "ttyUSB0").string());
    // This one is an assertion that ends the test, since the USB fields below mean nothing without
    // a USB device.
    ASSERT_TRUE(identity.usb);
    EXPECT_EQ(identity.usbDevice.vendorId, "0403");
    EXPECT_EQ(identity.usbDevice.productId, "6001");
    EXPECT_EQ(identity.usbDevice.serial, "A50285BI");
    EXPECT_EQ(identity.usbDevice.manufacturer, "FTDI");
    EXPECT_EQ(identity.usbDevice.product, "FT232R USB UART");
    // The journal tells sockets apart by it.
    EXPECT_EQ(identity.usbDevice.portPath, "1-1");
    EXPECT_EQ(identity.byId, (byId / "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0").string());
}

TEST_F(PortIdentityTest, AnAcmDeviceOnAUsbInterfaceLeavesUnknownFieldsEmpty) {
    PortIdentity identity = Identify("ttyACM0");
    ASSERT_TRUE(identity.usb);
    EXPECT_EQ(identity.usbDevice.vendorId, "2e8a");
    EXPECT_EQ(identity.usbDevice.productId, "000a");
    EXPECT_EQ(identity.usbDevice.product, "Pico");
    // No file was written for these two attributes. They come back empty, and the port still
    // counts as a USB one.
    EXPECT_EQ(identity.usbDevice.serial, "");
    EXPECT_EQ(identity.usbDevice.manufacturer, "");
    EXPECT_EQ(identity.byId, (byId / "usb-Raspberry_Pi_Pico-if00").string());
}

TEST_F(PortIdentityTest, APortOffUsbHasNoUsbIdentityAndNoByIdLink) {
    PortIdentity identity = Identify("ttyS0");
    EXPECT_FALSE(identity.usb);
    EXPECT_EQ(identity.byId, "");
}

TEST_F(PortIdentityTest, APortSysfsDoesNotKnowIsJustItsPath) {
    PortIdentity identity = Identify("ttyUSB1");
    EXPECT_EQ(identity.devicePath, (dev / "ttyUSB1").string());
    EXPECT_FALSE(identity.usb);
    EXPECT_EQ(identity.byId, "");
}

TEST_F(PortIdentityTest, ALinkToTheDeviceIsIdentifiedAsTheDevice) {
    // The link lies outside dev and sysfs has no entry named com5, so the USB fields can be found
    // only by following the link to ttyUSB0 first.
    fs::path link = root / "com5";
    fs::create_symlink(dev / "ttyUSB0", link);
    PortIdentity identity = IdentifyPort(link.string(), sys.string(), byId.string());
    EXPECT_EQ(identity.devicePath, (dev / "ttyUSB0").string());
    EXPECT_TRUE(identity.usb);
    EXPECT_FALSE(identity.byId.empty());
}

TEST_F(PortIdentityTest, MissingRootsGiveNothingRatherThanFail) {
    // The node itself exists; only the two lookup roots are missing.
    PortIdentity identity = IdentifyPort((dev / "ttyUSB0").string(), (root / "nosys").string(),
                                         (root / "noid").string());
    EXPECT_FALSE(identity.usb);
    EXPECT_EQ(identity.byId, "");
}

}  // namespace
