// libudev, loaded when it is first needed (dlopen) rather than linked: a
// program that never asks for a port's identity or watches no ports does
// not load it and the libraries it pulls in. Each user owns its own
// loader; the library stays loaded while that object lives.
//
// Errors: a system without the library (or with one that lacks a call)
// gives an object that is not Loaded(); its users then go without udev.
// Threads: the object is made and destroyed by its owner; the calls it
// holds are libudev's and follow libudev's rules (one context per thread).
#pragma once

#include <libudev.h>

#include "os/shared_library.h"

class CUdevCalls {
  public:
    static constexpr char kLibraryName[] = "libudev.so.1";

    // `libraryName` is for tests that need a system without libudev.
    explicit CUdevCalls(const char* libraryName = kLibraryName);

    // The library is there and has every call below.
    bool Loaded() const { return m_library.Loaded(); }

    decltype(&udev_new) newContext = nullptr;
    decltype(&udev_unref) unref = nullptr;
    decltype(&udev_device_new_from_subsystem_sysname) deviceFromSysname = nullptr;
    decltype(&udev_device_unref) deviceUnref = nullptr;
    decltype(&udev_device_get_parent_with_subsystem_devtype) parentWithSubsystem = nullptr;
    decltype(&udev_device_get_sysattr_value) sysattrValue = nullptr;
    decltype(&udev_device_get_sysname) sysname = nullptr;
    decltype(&udev_device_get_devlinks_list_entry) devlinks = nullptr;
    decltype(&udev_device_get_action) action = nullptr;
    decltype(&udev_device_get_devnode) devnode = nullptr;
    decltype(&udev_list_entry_get_next) nextEntry = nullptr;
    decltype(&udev_list_entry_get_name) entryName = nullptr;
    decltype(&udev_monitor_new_from_netlink) monitorFromNetlink = nullptr;
    decltype(&udev_monitor_unref) monitorUnref = nullptr;
    decltype(&udev_monitor_filter_add_match_subsystem_devtype) monitorMatchSubsystem = nullptr;
    decltype(&udev_monitor_enable_receiving) monitorEnableReceiving = nullptr;
    decltype(&udev_monitor_get_fd) monitorFd = nullptr;
    decltype(&udev_monitor_receive_device) monitorReceiveDevice = nullptr;

  private:
    CSharedLibrary m_library;
};
