// The user and group databases as files (/etc/passwd, /etc/group): what
// they say now, which is what the next login will get. The paths are
// parameters so that tests can hand in staged ones.
//
// Errors: none; an entry that cannot be found is not `found`. Threads: any.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

inline constexpr char kGroupFile[] = "/etc/group";
inline constexpr char kPasswdFile[] = "/etc/passwd";

struct GroupEntry {
    bool found = false;
    std::string name;
    gid_t gid = 0;
    std::vector<std::string> members;
};

// The entry of the group called `name`, or of the group `gid` when `name`
// is empty.
GroupEntry FindGroup(const std::string& groupFile, const std::string& name, gid_t gid = 0);

struct UserEntry {
    bool found = false;
    std::string name;
    gid_t primaryGid = 0;
};

UserEntry FindUser(const std::string& passwdFile, uid_t uid);
