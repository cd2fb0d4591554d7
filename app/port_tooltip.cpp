/*
 * Builds the tooltip as a list of lines and joins them with newlines, so a missing fact leaves no
 * blank line. PortTooltipForCom turns the number into a device path, has that path identified and
 * hands the result to PortTooltipText, which only formats what it is given.
 */
#include "app/port_tooltip.h"

#include <vector>

#include "i18n/tr.h"
#include "serial/discovery/com_ports.h"

namespace {

constexpr char kUsbLabel[] = "USB ";
constexpr char kSerialLabel[] = N_("序列号: ");
constexpr char kManufacturerLabel[] = N_("厂商: ");
constexpr char kProductLabel[] = N_("产品: ");

void AddLine(std::vector<std::string>& lines, const char* label, const std::string& value) {
    if (!value.empty()) lines.push_back(label + value);
}

}  // namespace

std::string PortTooltipText(const PortIdentity& identity) {
    std::vector<std::string> lines;
    if (!identity.devicePath.empty()) lines.push_back(identity.devicePath);
    if (identity.usb) {
        const UsbPortIdentity& usb = identity.usbDevice;
        // One id is enough for this line: vendor 0403 without a product id gives "USB 0403:".
        if (!usb.vendorId.empty() || !usb.productId.empty()) {
            lines.push_back(kUsbLabel + usb.vendorId + ":" + usb.productId);
        }
        AddLine(lines, Tr(kSerialLabel), usb.serial);
        AddLine(lines, Tr(kManufacturerLabel), usb.manufacturer);
        AddLine(lines, Tr(kProductLabel), usb.product);
    }
    if (!identity.byId.empty()) lines.push_back(identity.byId);
    std::string text;
    for (const std::string& line : lines) {
        // The newline goes before every line but the first, so the text never ends in one.
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

std::string PortTooltipForCom(int comNumber) {
    const std::string path = ComDevicePath(comNumber);
    if (path.empty()) return std::string();
    return PortTooltipText(IdentifyPort(path));
}
