/*
 * Reads a process tree laid out like /proc by walking its directories and parsing its text files.
 * The search for holders starts from the sorted process list and goes through each process's
 * descriptor links, so its result keeps that order. Credentials come separately, from the status
 * file. The directory walks take error codes instead of throwing, so a directory that cannot be
 * read ends its own loop and what was gathered before is kept.
 */
#include "os/process_table.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "os/read_first_line.h"

namespace fs = std::filesystem;

namespace {

// A PID directory's name: decimal digits only.
bool ParsePid(const std::string& name, pid_t& pid) {
    // At most nine digits, so the value stays below the 32-bit limit of 2147483647; "0" is refused
    // at the end.
    if (name.empty() || name.size() > 9) return false;
    long value = 0;
    for (char c : name) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    pid = static_cast<pid_t>(value);
    return value > 0;
}

std::string Resolved(const std::string& path) {
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    // A descriptor's target such as "socket:[123]" has no canonical path; it is then only tidied
    // as text and simply fails to match.
    return error ? fs::path(path).lexically_normal().string() : canonical.string();
}

// "Uid:\t1000\t1000..." -> the first number after the field name.
std::vector<unsigned long> NumbersAfter(const std::string& line) {
    std::vector<unsigned long> numbers;
    // Without a colon, find gives npos, and npos + 1 wraps to 0, so the whole line is read.
    std::istringstream words(line.substr(line.find(':') + 1));
    unsigned long number = 0;
    while (words >> number) numbers.push_back(number);
    return numbers;
}

}  // namespace

std::vector<ProcessEntry> ListProcesses(const std::string& procRoot) {
    std::vector<ProcessEntry> processes;
    std::error_code error;
    for (fs::directory_iterator it(procRoot, error), end; !error && it != end;
         it.increment(error)) {
        ProcessEntry entry;
        if (!ParsePid(it->path().filename().string(), entry.pid)) continue;
        // A process that ends before this read keeps its entry, with an empty name.
        entry.name = ReadFirstLine((it->path() / "comm").string());
        processes.push_back(entry);
    }
    std::sort(processes.begin(), processes.end(),
              [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
    return processes;
}

std::vector<ProcessEntry> ProcessesHolding(const std::string& devicePath,
                                           const std::string& procRoot) {
    const std::string device = Resolved(devicePath);
    std::vector<ProcessEntry> holders;
    for (const ProcessEntry& process : ListProcesses(procRoot)) {
        const fs::path fds = fs::path(procRoot) / std::to_string(process.pid) / "fd";
        std::error_code error;
        for (fs::directory_iterator it(fds, error), end; !error && it != end; it.increment(error)) {
            std::error_code unread;
            const fs::path target = fs::read_symlink(it->path(), unread);
            if (unread) continue;
            // The plain comparison goes first because it spares the file system calls of resolving
            // the target.
            if (target.string() == device || Resolved(target.string()) == device) {
                holders.push_back(process);
                // One match is enough; going on would list a process once per matching descriptor.
                break;
            }
        }
    }
    return holders;
}

ProcessCredentials SelfCredentials(const std::string& procRoot) {
    ProcessCredentials credentials;
    std::ifstream status(fs::path(procRoot) / "self" / "status");
    bool uidSeen = false;
    bool gidSeen = false;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Uid:", 0) == 0) {
            std::vector<unsigned long> ids = NumbersAfter(line);
            if (!ids.empty()) {
                credentials.uid = static_cast<uid_t>(ids.front());
                uidSeen = true;
            }
        } else if (line.rfind("Gid:", 0) == 0) {
            std::vector<unsigned long> ids = NumbersAfter(line);
            if (!ids.empty()) {
                // The first number is the real group id, whereas OwnProcessGroups takes the
                // effective one.
                credentials.gid = static_cast<gid_t>(ids.front());
                gidSeen = true;
            }
        } else if (line.rfind("Groups:", 0) == 0) {
            for (unsigned long id : NumbersAfter(line)) {
                credentials.groups.push_back(static_cast<gid_t>(id));
            }
        }
    }
    // Supplementary groups are not required, so an empty list can still come with known set.
    credentials.known = uidSeen && gidSeen;
    return credentials;
}
