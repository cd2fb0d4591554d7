/*
 * Scans a colon-separated file from the top and returns the first entry that matches. Both
 * look-ups split each line with one helper and check its numeric fields with another, so a
 * malformed line is skipped and the search goes on. A file that cannot be opened yields no lines
 * and ends like a search without a match.
 */
#include "os/group_database.h"

#include <fstream>

namespace {

// "a:b:c" -> {"a", "b", "c"}, empty fields kept.
std::vector<std::string> Fields(const std::string& line, char separator) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t end = line.find(separator, start);
        fields.push_back(line.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) return fields;
        start = end + 1;
    }
}

bool ParseId(const std::string& text, unsigned long& id) {
    // Ten digits are enough for the largest 32-bit id, 4294967295.
    if (text.empty() || text.size() > 10) return false;
    id = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        id = id * 10 + static_cast<unsigned long>(c - '0');
    }
    return true;
}

}  // namespace

GroupEntry FindGroup(const std::string& groupFile, const std::string& name, gid_t gid) {
    std::ifstream file(groupFile);
    for (std::string line; std::getline(file, line);) {
        // name:password:gid:member,member
        std::vector<std::string> fields = Fields(line, ':');
        unsigned long id = 0;
        if (fields.size() < 4 || !ParseId(fields[2], id)) continue;
        // A given name decides alone and gid is ignored; gid counts only when the name is empty.
        if (name.empty() ? id != gid : fields[0] != name) continue;
        GroupEntry entry;
        entry.found = true;
        entry.name = fields[0];
        entry.gid = static_cast<gid_t>(id);
        // Splitting an empty text gives one empty field, so without this test a group with no
        // members would list a nameless one.
        if (!fields[3].empty()) entry.members = Fields(fields[3], ',');
        return entry;
    }
    return {};
}

UserEntry FindUser(const std::string& passwdFile, uid_t uid) {
    std::ifstream file(passwdFile);
    for (std::string line; std::getline(file, line);) {
        // name:password:uid:gid:gecos:home:shell
        std::vector<std::string> fields = Fields(line, ':');
        unsigned long id = 0;
        unsigned long group = 0;
        if (fields.size() < 4 || !ParseId(fields[2], id) || !ParseId(fields[3], group)) continue;
        if (id != uid) continue;
        UserEntry entry;
        entry.found = true;
        entry.name = fields[0];
        entry.primaryGid = static_cast<gid_t>(group);
        return entry;
    }
    return {};
}
