// The link "com<N>" in the port directory that makes the device visible as
// COM<N>, and the lock that says a living device holds that number.
//
// The lock is an open-file-description lock on ".com<N>.lock" beside the
// link, taken for the whole run (across a hang-up and the come-back); the
// system lets go of it when the process ends, however it ends, so a link
// whose lock nobody holds was left by a device that died (SIGKILL, a
// crash). Such a link is replaced; a number whose lock is held refuses the
// start.
//
// Creating the link makes the directory and replaces an earlier link
// atomically; a file that is not a link is left alone and refuses the
// start. Links of numbers nobody holds that lead to the new link's
// terminal (a dead device's, whose terminal the system handed on) are
// removed, so two numbers never lead to one device. The link is removed
// when the object goes, unless something else has replaced it meanwhile.
//
// Error model: Create and Take return null with a reason.
// Single-threaded.
#pragma once

#include <memory>
#include <string>

namespace devsim {

class ComLinkLock {
  public:
    // Fails when a living device holds the number.
    static std::unique_ptr<ComLinkLock> Take(const std::string& directory, int number,
                                             std::string& error);
    ~ComLinkLock();  // removes the lock file, then lets go
    ComLinkLock(const ComLinkLock&) = delete;
    ComLinkLock& operator=(const ComLinkLock&) = delete;

  private:
    ComLinkLock(int fd, std::string path);
    int fd;
    std::string path;
};

// Whether a living device holds COM<N>'s lock (tested, not taken).
bool ComLinkHeld(const std::string& directory, int number);

class ComLink {
  public:
    // The caller holds the number's ComLinkLock. `note` receives remarks
    // for the user (a replaced link, stale links removed), if any.
    static std::unique_ptr<ComLink> Create(const std::string& directory, int number,
                                           const std::string& target, std::string& error,
                                           std::string& note);
    ~ComLink();
    ComLink(const ComLink&) = delete;
    ComLink& operator=(const ComLink&) = delete;

    const std::string& Path() const { return path; }

  private:
    ComLink(std::string path, std::string target);
    std::string path;
    std::string target;
};

// "<directory>/com<N>".
std::string ComLinkPath(const std::string& directory, int number);
// "<directory>/.com<N>.lock".
std::string ComLockPath(const std::string& directory, int number);

}  // namespace devsim
