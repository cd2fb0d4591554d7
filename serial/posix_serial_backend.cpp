#include "serial/posix_serial_backend.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <filesystem>
#include <system_error>

#include "os/canonical_path.h"
#include "os/poll_wait.h"
#include "os/read_first_line.h"

namespace {

constexpr int kOpenFlags = O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

struct BaudEntry {
    int baud;
    speed_t speed;
};

constexpr BaudEntry kBaudTable[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

bool SpeedOfBaud(int baud, speed_t& speed) {
    for (const BaudEntry& entry : kBaudTable) {
        if (entry.baud == baud) {
            speed = entry.speed;
            return true;
        }
    }
    return false;
}

int BaudOfSpeed(speed_t speed) {
    for (const BaudEntry& entry : kBaudTable) {
        if (entry.speed == speed) {
            return entry.baud;
        }
    }
    return 0;
}

bool SizeOfDataBits(int dataBits, tcflag_t& size) {
    switch (dataBits) {
        case 5:
            size = CS5;
            return true;
        case 6:
            size = CS6;
            return true;
        case 7:
            size = CS7;
            return true;
        case 8:
            size = CS8;
            return true;
        default:
            return false;
    }
}

int DataBitsOfSize(tcflag_t size) {
    switch (size) {
        case CS5:
            return 5;
        case CS6:
            return 6;
        case CS7:
            return 7;
        default:
            return 8;
    }
}

tcflag_t ParityFlags(SerialParity parity) {
    switch (parity) {
        case SerialParity::Odd:
            return PARENB | PARODD;
        case SerialParity::Even:
            return PARENB;
        case SerialParity::Mark:
            return PARENB | CMSPAR | PARODD;
        case SerialParity::Space:
            return PARENB | CMSPAR;
        case SerialParity::None:
            break;
    }
    return 0;
}

SerialParity ParityOfFlags(tcflag_t flags) {
    if ((flags & PARENB) == 0) {
        return SerialParity::None;
    }
    const bool odd = (flags & PARODD) != 0;
    if ((flags & CMSPAR) != 0) {
        return odd ? SerialParity::Mark : SerialParity::Space;
    }
    return odd ? SerialParity::Odd : SerialParity::Even;
}

constexpr tcflag_t kParityMask = PARENB | PARODD | CMSPAR;

// -1: no limit. A time-out product that does not fit stays a long wait.
int64_t TotalTimeoutMs(uint32_t multiplier, uint32_t constant, int length) {
    if (multiplier == 0 && constant == 0) {
        return -1;
    }
    return static_cast<int64_t>(multiplier) * length + constant;
}

// Waits until `fd` is ready for `events`, the stop descriptor is signalled,
// or the time-out (ms, -1 without limit) passes. Retries on EINTR.
SerialStatus WaitReady(int fd, short events, int stopFd, int64_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max<int64_t>(timeoutMs, 0));
    for (;;) {
        int pollTimeout = -1;
        if (timeoutMs >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            if (left <= 0) {
                return SerialStatus::FromErrno(ETIMEDOUT);
            }
            pollTimeout = static_cast<int>(std::min<int64_t>(left, INT_MAX));
        }
        pollfd entries[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
        const int ready = PollWait(entries, stopFd >= 0 ? 2 : 1, pollTimeout);
        if (ready < 0) {
            return SerialStatus::FromErrno(errno);
        }
        if (ready == 0) {
            continue;  // the deadline check above ends the wait
        }
        if (stopFd >= 0 && (entries[1].revents & POLLIN) != 0) {
            return SerialStatus::FromErrno(ECANCELED);
        }
        if ((entries[0].revents & POLLNVAL) != 0) {
            return SerialStatus::FromErrno(EBADF);
        }
        // A hung-up tty also reports itself readable; it has nothing to give.
        if ((entries[0].revents & (POLLHUP | POLLERR)) != 0) {
            return SerialStatus::FromErrno(kHangUpErrno);
        }
        if ((entries[0].revents & events) != 0) {
            return SerialStatus::Success();
        }
    }
}

using Clock = std::chrono::steady_clock;

// How often a drain looks at the output queue: short next to the 2 ms a
// 25-byte command takes on the line at 115200 baud.
constexpr int kDrainPollMs = 1;

// What is left of a time-out (ms, -1 without limit) that began at `start`.
int64_t MillisecondsLeft(Clock::time_point start, int64_t timeoutMs) {
    if (timeoutMs < 0) {
        return -1;
    }
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return std::max<int64_t>(timeoutMs - spent, 0);
}

// Writes every byte: retries on EINTR, waits for room on EAGAIN and goes on
// after a partial write. The one place where bytes go to a device.
SerialStatus WriteFully(int fd, const unsigned char* data, int length, int stopFd,
                        int64_t timeoutMs) {
    const auto start = Clock::now();
    int written = 0;
    while (written < length) {
        const ssize_t done = ::write(fd, data + written, static_cast<size_t>(length - written));
        if (done > 0) {
            written += static_cast<int>(done);
            continue;
        }
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done < 0 && errno != EAGAIN) {
            return SerialStatus::FromErrno(errno);
        }
        const SerialStatus ready =
            WaitReady(fd, POLLOUT, stopFd, MillisecondsLeft(start, timeoutMs));
        if (!ready.Ok()) {
            return ready;
        }
    }
    return SerialStatus::Success();
}

}  // namespace

CPosixSerialBackend::~CPosixSerialBackend() {
    CloseDevice();
}

SerialStatus CPosixSerialBackend::OpenDevice(const std::string& path) {
    CloseDevice();
    // The lock file comes first: a device another serial program holds is
    // left unopened, so its DTR line does not pulse under that program.
    // Every way out below that does not keep the device releases it.
    if (const int locked = m_lockFile.Acquire(path); locked != 0) {
        return SerialStatus::FromErrno(locked);
    }
    SerialStatus opened = OpenLockedDevice(path);
    if (!opened.Ok()) {
        m_lockFile.Release();
    }
    return opened;
}

SerialStatus CPosixSerialBackend::OpenLockedDevice(const std::string& path) {
    UniqueFd device(::open(path.c_str(), kOpenFlags));
    if (!device.Valid()) {
        return SerialStatus::FromErrno(errno);
    }
    if (!::isatty(device.Get())) {
        return SerialStatus::FromErrno(ENOTTY);
    }
    // TIOCEXCL keeps out other programs (root ignores it); the lock keeps
    // out every program that takes it too, root included. The flag belongs
    // to the tty, not to this descriptor, so it is cleared again only if
    // this open set it: a flag found set is another holder's protection
    // (only root gets this far past it). Without TIOCGEXCL (before Linux
    // 3.8) the flag is never cleared.
    int foundExclusive = 1;
    const bool setHere =
        ::ioctl(device.Get(), TIOCGEXCL, &foundExclusive) == 0 && foundExclusive == 0;
    if (::ioctl(device.Get(), TIOCEXCL) < 0) {
        return SerialStatus::FromErrno(errno);
    }
    if (::flock(device.Get(), LOCK_EX | LOCK_NB) < 0) {
        const int code = errno == EWOULDBLOCK ? EBUSY : errno;
        if (setHere) {
            ::ioctl(device.Get(), TIOCNXCL);
        }
        return SerialStatus::FromErrno(code);
    }
    m_device = std::move(device);
    // Another program's bytes may still be queued from before this open.
    m_sendUnfinished = true;
    m_clearExclusiveOnClose = setHere;
    m_deviceEventsKnown = false;
    return SerialStatus::Success();
}

void CPosixSerialBackend::CloseDevice() {
    if (m_device.Valid()) {
        // A pseudo-terminal keeps the flag while its other side stays open;
        // clear the flag this open set so that the port can be opened again.
        if (m_clearExclusiveOnClose) {
            ::ioctl(m_device.Get(), TIOCNXCL);
        }
        m_clearExclusiveOnClose = false;
        m_device.Reset();
    }
    m_lockFile.Release();
}

bool CPosixSerialBackend::ProbeDevice(const std::string& path) {
    // stat and access follow links, as the open would.
    struct stat node {};
    if (::stat(path.c_str(), &node) < 0 || !S_ISCHR(node.st_mode)) {
        return false;
    }
    // A device this user may not open is offered all the same: choosing it
    // tells the user why it cannot be used and what to do about it.
    return !NoHardwareBehind(path);
}

bool CPosixSerialBackend::NoHardwareBehind(const std::string& path) const {
    // Serial-core ports (ttyS*) exist whether or not a UART answers; their
    // type attribute says PORT_UNKNOWN for the empty ones. Other ttys, such
    // as USB adapters and pseudo-terminals, have no such attribute.
    const std::filesystem::path device = CanonicalPath(path);
    if (device.empty() || !device.has_filename()) {
        return false;
    }
    const std::string text =
        ReadFirstLine(m_ttyClassDirectory + "/" + device.filename().string() + "/type");
    const size_t start = text.find_first_not_of(" \t");
    int type = -1;
    return start != std::string::npos &&
           std::from_chars(text.data() + start, text.data() + text.size(), type).ec ==
               std::errc() &&
           type == PORT_UNKNOWN;
}

SerialStatus CPosixSerialBackend::SetTimeouts(const SerialTimeouts& timeouts) {
    if (!m_device.Valid()) {
        return SerialStatus::FromErrno(EBADF);
    }
    m_timeouts = timeouts;
    return SerialStatus::Success();
}

SerialStatus CPosixSerialBackend::SetEventMask(uint32_t mask) {
    if (!m_device.Valid()) {
        return SerialStatus::FromErrno(EBADF);
    }
    m_eventMask = mask;
    return SerialStatus::Success();
}

SerialStatus CPosixSerialBackend::GetSettings(SerialSettings& settings) {
    termios tio{};
    if (::tcgetattr(m_device.Get(), &tio) < 0) {
        return SerialStatus::FromErrno(errno);
    }
    settings.baudRate = BaudOfSpeed(::cfgetospeed(&tio));
    settings.parity = ParityOfFlags(tio.c_cflag);
    settings.dataBits = DataBitsOfSize(tio.c_cflag & CSIZE);
    settings.stopBits = (tio.c_cflag & CSTOPB) != 0 ? SerialStopBits::Two : SerialStopBits::One;
    int lines = 0;
    settings.rtsControl = ::ioctl(m_device.Get(), TIOCMGET, &lines) == 0 && (lines & TIOCM_RTS)
                              ? RtsControl::Enable
                              : RtsControl::Disable;
    return SerialStatus::Success();
}

SerialStatus CPosixSerialBackend::SetSettings(const SerialSettings& settings) {
    speed_t speed;
    tcflag_t size;
    if (!SpeedOfBaud(settings.baudRate, speed) || !SizeOfDataBits(settings.dataBits, size)) {
        return SerialStatus::FromErrno(EINVAL);
    }
    termios tio{};
    if (::tcgetattr(m_device.Get(), &tio) < 0) {
        return SerialStatus::FromErrno(errno);
    }
    // Raw: no line editing, no echo, no signals, no translation, no
    // software or hardware flow control; reads return what is there.
    tio.c_iflag &=
        ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~(CSIZE | kParityMask | CSTOPB | CRTSCTS);
    tio.c_cflag |= size | ParityFlags(settings.parity) | CLOCAL | CREAD;
    // One and a half stop bits is what a POSIX line gives for two with five
    // data bits.
    if (settings.stopBits != SerialStopBits::One) {
        tio.c_cflag |= CSTOPB;
    }
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, speed) < 0 || ::cfsetospeed(&tio, speed) < 0) {
        return SerialStatus::FromErrno(EINVAL);
    }
    if (::tcsetattr(m_device.Get(), TCSANOW, &tio) < 0) {
        return SerialStatus::FromErrno(errno);
    }
    // tcsetattr succeeds when any part was taken: read back what the driver
    // really holds (a pseudo-terminal, for one, keeps only 8 bits, no parity).
    termios held{};
    if (::tcgetattr(m_device.Get(), &held) < 0) {
        return SerialStatus::FromErrno(errno);
    }
    if ((held.c_cflag & CSIZE) != size ||
        (held.c_cflag & kParityMask) != (tio.c_cflag & kParityMask) ||
        (held.c_cflag & CSTOPB) != (tio.c_cflag & CSTOPB) || ::cfgetospeed(&held) != speed) {
        return SerialStatus::FromErrno(EINVAL);
    }
    if (settings.rtsControl == RtsControl::Enable) {
        return RaiseRts();
    }
    return SerialStatus::Success();
}

SerialStatus CPosixSerialBackend::RaiseRts() {
    int lines = TIOCM_RTS;
    if (::ioctl(m_device.Get(), TIOCMBIS, &lines) < 0 && errno != ENOTTY && errno != EINVAL) {
        return SerialStatus::FromErrno(errno);
    }
    return SerialStatus::Success();
}

SerialStatus CPosixSerialBackend::Purge() {
    // Every write waits until its bytes have left, so output still queued
    // here was left by a write that timed out or was stopped, and goes. A
    // finished write's bytes must not: a pseudo-terminal reports an empty
    // queue while they may still be on their way to the other side, and an
    // output flush there would throw them away. After finished writes only
    // the queue is known empty and not asked for.
    int queued = 0;
    const bool leftOver = m_sendUnfinished && OutputQueueCount(queued).Ok() && queued > 0;
    if (::tcflush(m_device.Get(), leftOver ? TCIOFLUSH : TCIFLUSH) < 0) {
        return SerialStatus::FromErrno(errno);
    }
    m_sendUnfinished = false;
    return SerialStatus::Success();
}

SerialStatus CPosixSerialBackend::OutputQueueCount(int& count) {
    count = 0;
    if (::ioctl(m_device.Get(), TIOCOUTQ, &count) < 0) {
        count = 0;
        return SerialStatus::FromErrno(errno);
    }
    return SerialStatus::Success();
}

SerialStatus CPosixSerialBackend::InputCount(int& count) {
    count = 0;
    if (::ioctl(m_device.Get(), TIOCINQ, &count) < 0) {
        count = 0;
        return SerialStatus::FromErrno(errno);
    }
    return SerialStatus::Success();
}

SerialStatus CPosixSerialBackend::ReadBytes(unsigned char* buffer, int capacity, int& received,
                                            int stopFd) {
    received = 0;
    if (capacity <= 0) {
        return SerialStatus::Success();
    }
    for (;;) {
        const ssize_t done = ::read(m_device.Get(), buffer, static_cast<size_t>(capacity));
        if (done > 0) {
            received = static_cast<int>(done);
            return SerialStatus::Success();
        }
        // A raw tty without input answers 0 (or EAGAIN); wait for a byte,
        // which also tells a hang-up apart.
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done < 0 && errno != EAGAIN) {
            return SerialStatus::FromErrno(errno);
        }
        const SerialStatus ready =
            WaitReady(m_device.Get(), POLLIN, stopFd,
                      TotalTimeoutMs(m_timeouts.readTotalTimeoutMultiplier,
                                     m_timeouts.readTotalTimeoutConstant, capacity));
        if (ready.code == ETIMEDOUT) {
            return SerialStatus::Success();  // no byte within the time-out
        }
        if (!ready.Ok()) {
            return ready;
        }
    }
}

SerialStatus CPosixSerialBackend::WriteAll(const unsigned char* data, int length, int stopFd) {
    if (!m_device.Valid()) {
        return SerialStatus::FromErrno(EBADF);
    }
    const auto start = Clock::now();
    const int64_t timeoutMs = TotalTimeoutMs(m_timeouts.writeTotalTimeoutMultiplier,
                                             m_timeouts.writeTotalTimeoutConstant, length);
    m_sendUnfinished = true;
    const SerialStatus written = WriteFully(m_device.Get(), data, length, stopFd, timeoutMs);
    if (!written.Ok()) {
        return written;
    }
    // The driver took the bytes; the send is done once they have left, so
    // that the purge before the next send finds none of them to drop.
    const SerialStatus sent = WaitUntilSent(stopFd, MillisecondsLeft(start, timeoutMs));
    m_sendUnfinished = !sent.Ok();
    return sent;
}

SerialStatus CPosixSerialBackend::WaitUntilSent(int stopFd, int64_t timeoutMs) {
    const auto start = Clock::now();
    for (;;) {
        int queued = 0;
        const SerialStatus counted = OutputQueueCount(queued);
        if (counted.code == ENOTTY || counted.code == EINVAL) {
            return SerialStatus::Success();  // a tty that keeps no count
        }
        if (!counted.Ok()) {
            return counted;
        }
        if (queued <= 0) {
            return SerialStatus::Success();
        }
        const int64_t left = MillisecondsLeft(start, timeoutMs);
        if (left == 0) {
            return SerialStatus::FromErrno(ETIMEDOUT);
        }
        const int step =
            left < 0 ? kDrainPollMs : static_cast<int>(std::min<int64_t>(left, kDrainPollMs));
        pollfd stop{stopFd, POLLIN, 0};
        const int ready = PollWait(&stop, stopFd >= 0 ? 1 : 0, step);
        if (ready < 0) {
            return SerialStatus::FromErrno(errno);
        }
        if (ready > 0 && (stop.revents & POLLIN) != 0) {
            return SerialStatus::FromErrno(ECANCELED);
        }
    }
}

SerialStatus CPosixSerialBackend::ArmEventWait() {
    if (!m_device.Valid()) {
        return SerialStatus::FromErrno(EBADF);
    }
    // The last wait polled the device too: what it saw tells a hang-up
    // without another look. A hang-up since then ends the next wait at once,
    // and the arm after that tells it.
    short revents = m_lastDeviceEvents;
    if (!m_deviceEventsKnown) {
        pollfd entry{m_device.Get(), 0, 0};
        const int ready = PollWait(&entry, 1, 0);
        if (ready < 0) {
            return SerialStatus::FromErrno(errno);
        }
        revents = entry.revents;
    }
    m_deviceEventsKnown = false;
    if ((revents & POLLNVAL) != 0) {
        return SerialStatus::FromErrno(EBADF);
    }
    if ((revents & (POLLHUP | POLLERR)) != 0) {
        return SerialStatus::FromErrno(kHangUpErrno);
    }
    return SerialStatus::Success();
}

WaitResult CPosixSerialBackend::Wait(const WaitHandles& handles) {
    const short deviceEvents = (m_eventMask & EV_RXCHAR) != 0 ? POLLIN : 0;
    pollfd entries[3] = {
        {handles[kStopHandle], POLLIN, 0},
        {handles[kSendHandle], POLLIN, 0},
        {handles[kPortEventHandle], deviceEvents, 0},
    };
    for (;;) {
        const int ready = PollWait(entries, 3, -1);
        if (ready <= 0) {
            return WaitResult::Failed;
        }
        if (handles[kPortEventHandle] == m_device.Get()) {
            m_lastDeviceEvents = entries[kPortEventHandle].revents;
            m_deviceEventsKnown = true;
        }
        if (entries[kStopHandle].revents != 0) {
            return WaitResult::Stop;
        }
        if (entries[kSendHandle].revents != 0) {
            return WaitResult::Send;
        }
        return WaitResult::PortEvent;
    }
}
