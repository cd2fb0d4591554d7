// What a serial port is, beyond its device path: for a USB adapter its
// vendor and product id, serial number, manufacturer and product, and the
// /dev/serial/by-id link that udev made for it. libudev is asked where it
// runs; otherwise the facts are read where udev itself reads them: sysfs
// (the tty's device, then up the tree to the USB device that carries
// idVendor and idProduct) and the by-id directory, so a container without
// udev gets them too.
//
// The roots are parameters so that tests can hand in a fake sysfs and a
// fake by-id directory. Errors: none; what cannot be read stays empty.
// Threads: any thread; reads the file system only.
#pragma once

#include <string>

inline constexpr char kSysfsRoot[] = "/sys";
inline constexpr char kSerialByIdDirectory[] = "/dev/serial/by-id";

struct UsbPortIdentity {
    std::string vendorId;   // four hex digits, as sysfs gives them ("0403")
    std::string productId;  // "6001"
    std::string serial;     // may be empty: not every adapter has one
    std::string manufacturer;
    std::string product;
    // Where the adapter is plugged in: the USB device's name in sysfs, bus
    // and port chain ("1-1.2"); the same socket gives the same path.
    std::string portPath;
};

struct PortIdentity {
    std::string devicePath;  // links followed: "/dev/ttyUSB0"
    bool usb = false;        // `usbDevice` holds what sysfs knows
    UsbPortIdentity usbDevice;
    std::string byId;  // "/dev/serial/by-id/usb-FTDI_..." or empty
};

// The identity of the port at `devicePath` (a device node or a link to one).
PortIdentity IdentifyPort(const std::string& devicePath, const std::string& sysfsRoot = kSysfsRoot,
                          const std::string& byIdDirectory = kSerialByIdDirectory);

// The first link (by name) in `byIdDirectory` that leads to the same device
// as `devicePath`; empty when there is none.
std::string FindByIdLink(const std::string& devicePath,
                         const std::string& byIdDirectory = kSerialByIdDirectory);
