// The processes of a /proc tree, as far as this user may see them: their
// names, their user and group ids, and the files their descriptors lead
// to. The tree's root is a parameter so that tests can hand in a staged
// one (a directory of <pid>/comm files and <pid>/fd links).
//
// Errors: none; what cannot be read is left out (another user's
// descriptors, a process that ended meanwhile). Threads: any.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

inline constexpr char kProcRoot[] = "/proc";

struct ProcessEntry {
    pid_t pid = 0;
    std::string name;  // comm: "ModemManager", at most 15 bytes
};

// Every numbered directory of the tree with its comm, rising by PID.
std::vector<ProcessEntry> ListProcesses(const std::string& procRoot = kProcRoot);

// The processes with a descriptor that leads to `devicePath` (compared
// with links followed where the path exists), rising by PID.
std::vector<ProcessEntry> ProcessesHolding(const std::string& devicePath,
                                           const std::string& procRoot = kProcRoot);

// What <procRoot>/self/status says of this process: its real user id and
// its supplementary groups ("Groups:"), as the kernel holds them since the
// login began.
struct ProcessCredentials {
    bool known = false;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};
ProcessCredentials SelfCredentials(const std::string& procRoot = kProcRoot);
