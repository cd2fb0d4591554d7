// Whether a user stands in a group: held by the running process (its
// group or one of its supplementary groups), only listed in the group
// database (added since this login began: it takes a new login), or
// neither. A hint to join a group is for the last case alone.
//
// Errors: none; a group the database lacks is NoSuchGroup. Threads: any.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

enum class GroupStanding { NoSuchGroup, Held, ListedOnly, NotListed };

struct ProcessGroups {
    uid_t uid = 0;
    gid_t gid = 0;              // effective
    std::vector<gid_t> groups;  // supplementary
};

// The running process's.
ProcessGroups OwnProcessGroups();

GroupStanding StandingInGroup(const std::string& groupName, const ProcessGroups& self,
                              const std::string& groupFile, const std::string& passwdFile);
