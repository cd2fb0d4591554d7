// libudev, loaded when a port's identity is first asked for or ports are
// first watched, rather than linked: a read, an export or a write on a
// port given by number needs neither, and loading the library at every
// start was a share of such a command's CPU time. Each call is named once,
// in the list below; the table is loaded once per process and kept until
// the process ends (as journal/pq_calls.h does for libpq), so that
// sessions on several threads never race in the loader.
//
// Errors: LoadUdev() is null when the library or one of its calls is
// missing; its users then go without udev (sysfs, the by-id directory and
// the port directory still answer). Threads: any; the calls are libudev's
// own and follow its rules (a context per thread).
#pragma once

#include <libudev.h>

// Every libudev call the port discovery makes.
#define VARNEL_UDEV_CALLS(X)                           \
    X(udev_new)                                        \
    X(udev_unref)                                      \
    X(udev_device_new_from_subsystem_sysname)          \
    X(udev_device_unref)                               \
    X(udev_device_get_parent_with_subsystem_devtype)   \
    X(udev_device_get_sysattr_value)                   \
    X(udev_device_get_sysname)                         \
    X(udev_device_get_devlinks_list_entry)             \
    X(udev_device_get_action)                          \
    X(udev_device_get_devnode)                         \
    X(udev_list_entry_get_next)                        \
    X(udev_list_entry_get_name)                        \
    X(udev_monitor_new_from_netlink)                   \
    X(udev_monitor_unref)                              \
    X(udev_monitor_filter_add_match_subsystem_devtype) \
    X(udev_monitor_enable_receiving)                   \
    X(udev_monitor_get_fd)                             \
    X(udev_monitor_receive_device)

inline constexpr char kUdevLibraryName[] = "libudev.so.1";

// Named as in libudev, so that the calls read as libudev's own.
struct UdevCalls {
#define VARNEL_UDEV_DECLARE(name) decltype(&::name) name = nullptr;
    VARNEL_UDEV_CALLS(VARNEL_UDEV_DECLARE)
#undef VARNEL_UDEV_DECLARE
};

// The process's table, loaded by the first call (from any thread).
const UdevCalls* LoadUdev();
