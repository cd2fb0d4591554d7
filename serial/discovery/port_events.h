// How the port notices read their sources: what a udev action or an inotify
// event on the port directory means for the port list, and which COM
// numbers a device node stands for, also after it is gone.
//
// Errors: none; anything that names no port yields nothing. Threads:
// CDeviceNumbers belongs to whoever holds it (the notices thread); the free
// functions may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum class PortChange { None, Arrival, Removal };

// "add" is an arrival, "remove" a removal; "change", "bind" and the rest
// say nothing about a port coming or going.
PortChange ChangeOfUdevAction(std::string_view action);

// An entry created in or moved into the port directory is an arrival; one
// deleted or moved out is a removal. Events on subdirectories are nothing.
PortChange ChangeOfLinkEvent(uint32_t inotifyMask);

// The numbers a device node stands for. A removed device can no longer be
// followed through chains of links (com5 -> /dev/serial/by-id/... ->
// /dev/ttyUSB0), so the resolved links are remembered from the last
// Refresh and consulted beside the live mapping.
class CDeviceNumbers {
  public:
    // anyTty: the tty ranges beyond the window's count too.
    explicit CDeviceNumbers(bool anyTty = false) : m_anyTty(anyTty) {}

    // Re-reads the links of the port directory.
    void Refresh();
    // Every number the device node has now or had at the last Refresh,
    // rising, without repeats; empty when it names no port.
    std::vector<int> NumbersFor(const std::string& deviceNode) const;

  private:
    bool m_anyTty;
    std::vector<std::pair<int, std::string>> m_resolvedLinks;
};
