/*
 * Fills a table of libudev function pointers by symbol name, so that other code can call udev
 * without linking to it.
 */
#include "serial/discovery/udev_calls.h"

CUdevCalls::CUdevCalls(const char* libraryName) : m_library(libraryName) {
    // Without the library the pointers keep their null initializers, so a user must check Loaded()
    // before calling through them.
    if (!m_library.Loaded()) return;
    // The compiler cannot check a name against its pointer's type: a mismatched pair would build
    // and then call the wrong function.
    m_library.Load(newContext, "udev_new");
    m_library.Load(unref, "udev_unref");
    m_library.Load(deviceFromSysname, "udev_device_new_from_subsystem_sysname");
    m_library.Load(deviceUnref, "udev_device_unref");
    m_library.Load(parentWithSubsystem, "udev_device_get_parent_with_subsystem_devtype");
    m_library.Load(sysattrValue, "udev_device_get_sysattr_value");
    m_library.Load(sysname, "udev_device_get_sysname");
    m_library.Load(devlinks, "udev_device_get_devlinks_list_entry");
    m_library.Load(action, "udev_device_get_action");
    m_library.Load(devnode, "udev_device_get_devnode");
    m_library.Load(nextEntry, "udev_list_entry_get_next");
    m_library.Load(entryName, "udev_list_entry_get_name");
    m_library.Load(monitorFromNetlink, "udev_monitor_new_from_netlink");
    m_library.Load(monitorUnref, "udev_monitor_unref");
    m_library.Load(monitorMatchSubsystem, "udev_monitor_filter_add_match_subsystem_devtype");
    m_library.Load(monitorEnableReceiving, "udev_monitor_enable_receiving");
    m_library.Load(monitorFd, "udev_monitor_get_fd");
    m_library.Load(monitorReceiveDevice, "udev_monitor_receive_device");
}
