// varnel-cli doctor [PORT]: what keeps this user from a serial port on
// Linux, each finding one line with the command that mends it:
//   - not in the group of the port's device (dialout), or added to it but
//     not logged in again since (the process's groups against the group
//     file);
//   - ModemManager running (it sends AT commands into new ttyACM and USB
//     serial devices): the udev rule that tells it to leave the adapter
//     alone, with the adapter's vendor and product ids when PORT is one;
//   - brltty's udev rule claiming CH340 or CP210x adapters;
//   - another program holding the port (its descriptors in /proc, or a
//     lock file of a living process), with its name and PID;
//   - a stale lock file (its PID is gone);
//   - a link of the port directory that leads nowhere.
// It reads and changes nothing on the system. Without PORT the port's own
// checks look at every lock file and link instead.
//
// The system's files are read under a root that tests point elsewhere
// ($VARNEL_DOCTOR_ROOT: <root>/proc, <root>/etc/group, <root>/etc/passwd,
// <root>{/etc,/run,/usr/lib,/lib}/udev/rules.d); the device, the port
// directory and the lock directory are the real ones (the lock directory
// follows $VARNEL_LOCK_DIR).
//
// Errors: none; what cannot be read is not a finding. Threads: main thread.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "serial/discovery/run_ports.h"

struct DoctorSystem {
    std::string procRoot = "/proc";
    std::string groupFile = "/etc/group";
    std::string passwdFile = "/etc/passwd";
    // In udev's order of precedence: a file in an earlier one hides one of
    // the same name in a later one.
    std::vector<std::string> rulesDirectories = {"/etc/udev/rules.d", "/run/udev/rules.d",
                                                 "/usr/lib/udev/rules.d", "/lib/udev/rules.d"};
    // The examples the package ships, named in the ModemManager finding.
    std::string examplesDirectory = "/usr/share/doc/varnel-cli/examples";

    // The real system, or the one under $VARNEL_DOCTOR_ROOT.
    static DoctorSystem FromEnvironment();
};

// The findings for the port `comNumber` (0: no port given), one line each
// without its line break.
// `ports`: the run's ttys given by path.
std::vector<std::string> DoctorFindings(const DoctorSystem& system, int comNumber,
                                        const CRunPorts& ports = CRunPorts());

// Prints the findings, or one line saying there are none, to `out`; the
// number of findings.
size_t RunDoctor(const DoctorSystem& system, int comNumber, std::FILE* out,
                 const CRunPorts& ports = CRunPorts());
