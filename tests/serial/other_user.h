// Runs a check as a user without privileges, for the behaviour of ports a
// user may not open: root passes every file mode, so a test running as
// root forks a child that drops to nobody (65534) first. The check runs in
// the child and returns what went wrong (empty when nothing did); the text
// comes back through a pipe.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "os/unique_fd.h"

inline constexpr uid_t kNobodyId = 65534;

// The check's verdict, or a note that the child could not run it.
inline std::string RunAsOtherUser(const std::function<std::string()>& check) {
    int ends[2];
    if (::pipe(ends) != 0) {
        return "no pipe";
    }
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);
    const pid_t child = ::fork();
    if (child < 0) {
        return "no fork";
    }
    if (child == 0) {
        readEnd.Reset();
        std::string verdict;
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobodyId) != 0 ||
                                 ::setuid(kNobodyId) != 0)) {
            verdict = "could not become nobody";
        } else {
            verdict = check();
        }
        size_t done = 0;
        while (done < verdict.size()) {
            const ssize_t n = ::write(writeEnd.Get(), verdict.data() + done, verdict.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        ::_exit(0);  // no test framework teardown in the child
    }
    writeEnd.Reset();
    std::string verdict;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(readEnd.Get(), buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) {
            verdict.append(buffer, static_cast<size_t>(n));
        }
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        verdict += " (the child did not end normally)";
    }
    return verdict;
}
