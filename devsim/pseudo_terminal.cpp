/*
 * Creates a pseudo-terminal and hands its master descriptor to an object that closes it. Open goes
 * in a fixed order: open the master, grant and unlock, get the slave's path, then let MakeSlaveRaw
 * open that path briefly to set it raw. A failure on the way closes what was opened and returns
 * null with the reason in error.
 */
#include "devsim/pseudo_terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace devsim {

namespace {

std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Raw 8N1 on the slave so bytes pass unchanged both ways.
bool MakeSlaveRaw(const std::string& path, std::string& error) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = SystemError("cannot open " + path);
        return false;
    }
    termios settings{};
    bool ok = ::tcgetattr(fd, &settings) == 0;
    if (ok) {
        ::cfmakeraw(&settings);
        settings.c_cflag |= CLOCAL | CREAD;
        ::cfsetispeed(&settings, B115200);
        ::cfsetospeed(&settings, B115200);
        ok = ::tcsetattr(fd, TCSANOW, &settings) == 0;
    }
    // errno must be read before close, which may overwrite it.
    if (!ok) error = SystemError("cannot set " + path + " raw");
    ::close(fd);
    return ok;
}

}  // namespace

std::unique_ptr<PseudoTerminal> PseudoTerminal::Open(std::string& error) {
    int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = SystemError("cannot open a pseudo-terminal");
        return nullptr;
    }
    char name[128];
    // The slave cannot be opened until unlockpt has succeeded.
    if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0 || ::ptsname_r(fd, name, sizeof name) != 0) {
        error = SystemError("cannot prepare the pseudo-terminal");
        ::close(fd);
        return nullptr;
    }
    if (!MakeSlaveRaw(name, error)) {
        ::close(fd);
        return nullptr;
    }
    // The constructor is private, so make_unique cannot reach it.
    return std::unique_ptr<PseudoTerminal>(new PseudoTerminal(fd, name));
}

PseudoTerminal::PseudoTerminal(int masterFd, std::string slavePath)
    : masterFd(masterFd), slavePath(std::move(slavePath)) {}

PseudoTerminal::~PseudoTerminal() {
    ::close(masterFd);
}

}  // namespace devsim
