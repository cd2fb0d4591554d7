// A port entry's tooltip: what the port is, one fact a line, leaving out
// what the system does not know.
#include "app/port_tooltip.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TooltipCase {
    const char* what;
    PortIdentity identity;
    std::string expected;
};

// The device path is fixed here, so the USB cases in the table share /dev/ttyUSB0 as their first
// expected line.
PortIdentity Usb(UsbPortIdentity usb, std::string byId) {
    PortIdentity identity;
    identity.devicePath = "/dev/ttyUSB0";
    identity.usb = true;
    identity.usbDevice = std::move(usb);
    identity.byId = std::move(byId);
    return identity;
}

}  // namespace

TEST(PortTooltipTest, TellsDevicePathUsbIdsSerialMakerProductAndById) {
    const std::string byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    PortIdentity plain;
    plain.devicePath = "/dev/pts/3";
    // The first case's sixth USB field, 1-1, is missing from its expected text. An empty string
    // drops its whole line, label and newline included, so the second case ends right after
    // 1a86:7523. An identity with nothing filled in yields an empty text.
    const TooltipCase cases[] = {
        {"full USB adapter",
         Usb({"0403", "6001", "A50285BI", "FTDI", "FT232R USB UART", "1-1"}, byId),
         "/dev/ttyUSB0\nUSB 0403:6001\n序列号: A50285BI\n厂商: FTDI\n产品: FT232R USB UART\n" +
             byId},
        {"adapter without serial or strings", Usb({"1a86", "7523", "", "", "", ""}, ""),
         "/dev/ttyUSB0\nUSB 1a86:7523"},
        {"not USB", plain, "/dev/pts/3"},
        {"nothing known", PortIdentity{}, ""},
    };
    for (const TooltipCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PortTooltipText(c.identity), c.expected);
    }
}

// Neither 0 nor 500 may produce a partial text such as a bare label; the result is the empty
// string.
TEST(PortTooltipTest, NumberThatMapsToNothingHasNoTooltip) {
    EXPECT_EQ(PortTooltipForCom(0), "");
    EXPECT_EQ(PortTooltipForCom(500), "");
}
