/*
 * Checks the ids the process holds before the user file, so the listed membership matters only
 * when the process lacks the group.
 */
#include "os/group_membership.h"

#include <unistd.h>

#include <algorithm>

#include "os/group_database.h"

ProcessGroups OwnProcessGroups() {
    ProcessGroups self;
    self.uid = getuid();
    self.gid = getegid();
    // Size 0 only asks for the count. Should the second call fail, the list is emptied, since
    // leftover zeros would read as group 0.
    const int count = getgroups(0, nullptr);
    if (count > 0) {
        self.groups.resize(static_cast<size_t>(count));
        const int got = getgroups(count, self.groups.data());
        self.groups.resize(got > 0 ? static_cast<size_t>(got) : 0);
    }
    return self;
}

GroupStanding StandingInGroup(const std::string& groupName, const ProcessGroups& self,
                              const std::string& groupFile, const std::string& passwdFile) {
    const GroupEntry group = FindGroup(groupFile, groupName);
    if (!group.found) return GroupStanding::NoSuchGroup;
    if (self.gid == group.gid ||
        std::find(self.groups.begin(), self.groups.end(), group.gid) != self.groups.end()) {
        return GroupStanding::Held;
    }
    const UserEntry user = FindUser(passwdFile, self.uid);
    if (!user.found) return GroupStanding::NotListed;
    // A primary group is recorded in the user's own entry and need not name the user among its
    // members, so both places count.
    const bool listed =
        user.primaryGid == group.gid ||
        std::find(group.members.begin(), group.members.end(), user.name) != group.members.end();
    return listed ? GroupStanding::ListedOnly : GroupStanding::NotListed;
}
