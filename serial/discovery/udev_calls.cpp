#include "serial/discovery/udev_calls.h"

#include <dlfcn.h>

CUdevCalls::CUdevCalls(const char* libraryName)
    : m_library(dlopen(libraryName, RTLD_LAZY | RTLD_LOCAL)) {
    if (m_library == nullptr) return;
    Load(newContext, "udev_new");
    Load(unref, "udev_unref");
    Load(deviceFromSysname, "udev_device_new_from_subsystem_sysname");
    Load(deviceUnref, "udev_device_unref");
    Load(parentWithSubsystem, "udev_device_get_parent_with_subsystem_devtype");
    Load(sysattrValue, "udev_device_get_sysattr_value");
    Load(sysname, "udev_device_get_sysname");
    Load(devlinks, "udev_device_get_devlinks_list_entry");
    Load(action, "udev_device_get_action");
    Load(devnode, "udev_device_get_devnode");
    Load(nextEntry, "udev_list_entry_get_next");
    Load(entryName, "udev_list_entry_get_name");
    Load(monitorFromNetlink, "udev_monitor_new_from_netlink");
    Load(monitorUnref, "udev_monitor_unref");
    Load(monitorMatchSubsystem, "udev_monitor_filter_add_match_subsystem_devtype");
    Load(monitorEnableReceiving, "udev_monitor_enable_receiving");
    Load(monitorFd, "udev_monitor_get_fd");
    Load(monitorReceiveDevice, "udev_monitor_receive_device");
}

CUdevCalls::~CUdevCalls() {
    if (m_library != nullptr) dlclose(m_library);
}

template <typename Function>
void CUdevCalls::Load(Function& function, const char* name) {
    function = reinterpret_cast<Function>(dlsym(m_library, name));
    if (function == nullptr) m_complete = false;
}
