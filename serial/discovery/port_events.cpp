#include "serial/discovery/port_events.h"

#include <sys/inotify.h>

#include <algorithm>

#include "serial/discovery/com_ports.h"

PortChange ChangeOfUdevAction(std::string_view action) {
    if (action == "add") return PortChange::Arrival;
    if (action == "remove") return PortChange::Removal;
    return PortChange::None;
}

PortChange ChangeOfLinkEvent(uint32_t inotifyMask) {
    if ((inotifyMask & IN_ISDIR) != 0) return PortChange::None;
    if ((inotifyMask & (IN_CREATE | IN_MOVED_TO)) != 0) return PortChange::Arrival;
    if ((inotifyMask & (IN_DELETE | IN_MOVED_FROM)) != 0) return PortChange::Removal;
    return PortChange::None;
}

void CDeviceNumbers::Refresh() {
    m_resolvedLinks = ResolveComLinks();
}

std::vector<int> CDeviceNumbers::NumbersFor(const std::string& deviceNode) const {
    std::vector<int> numbers =
        m_anyTty ? ComNumbersForAnyTty(deviceNode) : ComNumbersForDevice(deviceNode);
    for (const auto& [number, device] : m_resolvedLinks) {
        if (device == deviceNode) numbers.push_back(number);
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}
