#include "devsim/device_loop.h"

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "devsim/com_link.h"
#include "devsim/noise.h"
#include "devsim/pacer.h"
#include "devsim/profile.h"
#include "devsim/pseudo_terminal.h"
#include "devsim/sim_device.h"
#include "devsim/state_file.h"
#include "editing/program_path.h"
#include "os/unique_fd.h"
#include "serial/discovery/com_ports.h"

namespace devsim {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Without a client the master only reports a hang-up, which poll cannot wait
// out: the device sleeps until the terminal's client side is opened, told by
// inotify. Where the system has no inotify, it looks again this often.
constexpr auto kClientProbeInterval = std::chrono::milliseconds(20);
// After the last byte before a hang-up, give the client time to read it:
// a hang-up discards whatever the client has not read yet.
constexpr auto kHangupLinger = std::chrono::milliseconds(100);
constexpr size_t kReadChunk = 4096;

void Note(const std::string& text) {
    std::fprintf(stderr, "varnel-devsim: %s\n", text.c_str());
}

std::string ProgramDirectory() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

class DeviceLoop {
  public:
    DeviceLoop(const DevsimOptions& options, SimDevice& device, int signalFd)
        : options(options),
          device(device),
          signalFd(signalFd),
          pacer(options.baud),
          chatterInterval(options.chatterMs),
          nextChatter(Clock::now() + chatterInterval),
          hangupArmed(options.hangupAfter >= 0) {}

    int Run();

  private:
    bool OpenLine();
    // Starts watching the client side for an open, once per line.
    void WatchForClient();
    // Throws away the watch's events: the master tells whether a client came.
    void DrainClientWatch();
    // Whether the master still reports that no client holds the line.
    bool NoClient() const;
    void ReadInput(Clock::time_point now);
    void WriteOutput(Clock::time_point now);
    // --chatter: one noise byte when it is due and no reply is on its way.
    void Chatter(Clock::time_point now);
    void LoseClient(Clock::time_point now);
    void HangUp(Clock::time_point now);
    void Trace(const std::string& text) const {
        if (options.trace) Note(text);
    }

    const DevsimOptions& options;
    SimDevice& device;
    int signalFd;
    // Held for the whole run, so that the number stays this device's while
    // its line is down; goes after the link.
    std::unique_ptr<ComLinkLock> comLock;
    std::unique_ptr<PseudoTerminal> pty;
    std::unique_ptr<ComLink> link;

    std::string pending;  // bytes queued for the line
    BytePacer pacer;
    NoiseSource noise;
    std::chrono::milliseconds chatterInterval;  // zero: no chatter
    Clock::time_point nextChatter;
    long long sentTotal = 0;
    bool hangupArmed;

    bool clientGone = false;
    Clock::time_point nextProbe;
    // inotify descriptor watching the client side for IN_OPEN (-1: none).
    std::unique_ptr<UniqueFd> clientWatch;
    std::optional<Clock::time_point> hangupAt;
    std::optional<Clock::time_point> reopenAt;
};

bool DeviceLoop::OpenLine() {
    std::string error;
    pty = PseudoTerminal::Open(error);
    if (!pty) {
        Note(error);
        return false;
    }
    std::string note;
    link = ComLink::Create(PortLinkDirectory(), options.comNumber, pty->SlavePath(), error, note);
    if (!note.empty()) Note(note);
    if (!link) {
        Note(error);
        return false;
    }
    clientGone = false;
    clientWatch.reset();
    std::printf("%sCOM%d %s\n", kReadyLinePrefix, options.comNumber, pty->SlavePath().c_str());
    std::fflush(stdout);
    Trace("linked " + link->Path() + " -> " + pty->SlavePath());
    return true;
}

void DeviceLoop::WatchForClient() {
    if (clientWatch) return;
    auto watch = std::make_unique<UniqueFd>(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (watch->Get() < 0 ||
        ::inotify_add_watch(watch->Get(), pty->SlavePath().c_str(), IN_OPEN) < 0) {
        Trace(std::string("no open watch on the line (") + std::strerror(errno) +
              "); looking for a client every " + std::to_string(kClientProbeInterval.count()) +
              " ms");
        return;
    }
    clientWatch = std::move(watch);
}

void DeviceLoop::DrainClientWatch() {
    alignas(inotify_event) char events[4096];
    for (;;) {
        ssize_t n = ::read(clientWatch->Get(), events, sizeof events);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
    }
}

bool DeviceLoop::NoClient() const {
    pollfd probe{pty->MasterFd(), POLLIN, 0};
    ::poll(&probe, 1, 0);
    return (probe.revents & POLLHUP) != 0;
}

void DeviceLoop::ReadInput(Clock::time_point now) {
    unsigned char chunk[kReadChunk];
    for (;;) {
        ssize_t n = ::read(pty->MasterFd(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        if (n <= 0) {  // EIO: the last client closed the port
            LoseClient(now);
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (std::optional<std::string> reply = device.OnByte(chunk[i])) {
                if (options.noiseBytes > 0) {
                    pending += noise.Next(static_cast<size_t>(options.noiseBytes));
                }
                pending += *reply;
            }
        }
    }
}

void DeviceLoop::LoseClient(Clock::time_point now) {
    // Nobody listens: what was on its way is lost, as on a real line.
    Trace("no client on the line");
    clientGone = true;
    nextProbe = now + kClientProbeInterval;
    pending.clear();
    device.ResetReceiver();
    // The watch is in place before the master is looked at again, so a
    // client that opens from now on is never missed.
    WatchForClient();
}

void DeviceLoop::WriteOutput(Clock::time_point now) {
    size_t count = std::min(pending.size(), pacer.Allowance(now));
    if (hangupArmed) {
        count = std::min<long long>(count, std::max(0LL, options.hangupAfter - sentTotal));
    }
    if (count > 0) {
        ssize_t n = ::write(pty->MasterFd(), pending.data(), count);
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            LoseClient(now);
            return;
        }
        if (n > 0) {
            pending.erase(0, static_cast<size_t>(n));
            sentTotal += n;
            pacer.Sent(static_cast<size_t>(n), now);
        }
    }
    if (hangupArmed && sentTotal >= options.hangupAfter &&
        (options.hangupAfter > 0 || !pending.empty())) {
        hangupArmed = false;
        hangupAt = now + kHangupLinger;
    }
}

// Like a log console on the port: bytes that never make a frame (noise
// holds no 0x51), kept out of a reply so that every reply arrives whole.
void DeviceLoop::Chatter(Clock::time_point now) {
    if (chatterInterval.count() == 0 || now < nextChatter || !pending.empty()) return;
    pending += noise.Next(1);
    nextChatter = now + chatterInterval;
}

void DeviceLoop::HangUp(Clock::time_point now) {
    Note("hanging up after " + std::to_string(sentTotal) + " bytes");
    hangupAt.reset();
    // Like a device unplugged: the link goes with the line, so nobody opens
    // a terminal name the system may hand to someone else meanwhile.
    link.reset();
    clientWatch.reset();
    pty.reset();
    pending.clear();
    device.ResetReceiver();
    if (options.reopenAfterMs >= 0) {
        reopenAt = now + std::chrono::milliseconds(options.reopenAfterMs);
    }
}

int DeviceLoop::Run() {
    std::string error;
    comLock = ComLinkLock::Take(PortLinkDirectory(), options.comNumber, error);
    if (!comLock) {
        Note(error);
        return 1;
    }
    if (!OpenLine()) return 1;
    for (;;) {
        Clock::time_point now = Clock::now();
        std::optional<Clock::time_point> wake;
        pollfd fds[2] = {{signalFd, POLLIN, 0}, {-1, 0, 0}};
        if (!pty) {
            wake = reopenAt;
        } else if (hangupAt) {
            wake = hangupAt;
        } else if (clientGone) {
            if (!clientWatch) {
                wake = nextProbe;
            } else if (NoClient()) {
                fds[1] = {clientWatch->Get(), POLLIN, 0};
            } else {
                wake = now;  // a client came before the watch could tell
            }
        } else {
            fds[1] = {pty->MasterFd(), POLLIN, 0};
            if (chatterInterval.count() > 0 && pending.empty()) wake = nextChatter;
            if (!pending.empty()) {
                // A whole packet, or the rest of the reply when it is shorter.
                size_t packet = std::min(pending.size(), pacer.PacketBytes());
                if (pacer.Allowance(now) >= packet) {
                    fds[1].events |= POLLOUT;
                } else {
                    wake = pacer.DueTime(packet);
                }
            }
        }
        timespec timeout{};
        timespec* timeoutPointer = nullptr;
        if (wake) {
            auto left = std::max(Clock::duration::zero(), *wake - now);
            auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timeout.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(ns % 1'000'000'000);
            timeoutPointer = &timeout;
        }
        if (::ppoll(fds, 2, timeoutPointer, nullptr) < 0) {
            if (errno == EINTR) continue;
            Note(std::string("poll failed: ") + std::strerror(errno));
            return 1;
        }
        if (fds[0].revents) {
            signalfd_siginfo info{};
            if (::read(signalFd, &info, sizeof info) == sizeof info) {
                Note(std::string("stopping on ") + ::strsignal(static_cast<int>(info.ssi_signo)));
            }
            return 0;
        }
        now = Clock::now();
        if (!pty) {
            if (!reopenAt) return 0;
            if (now >= *reopenAt) {
                reopenAt.reset();
                if (!OpenLine()) return 1;
            }
        } else if (hangupAt) {
            if (now >= *hangupAt) {
                HangUp(now);
                if (!reopenAt) return 0;
            }
        } else if (clientGone) {
            if (clientWatch) DrainClientWatch();
            if (clientWatch || now >= nextProbe) {
                if (NoClient()) {
                    nextProbe = now + kClientProbeInterval;
                } else {
                    clientGone = false;
                    Trace("client on the line");
                }
            }
        } else {
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) ReadInput(now);
            // A hang-up that did not end in a read error still means no client.
            if ((fds[1].revents & POLLHUP) && !clientGone) LoseClient(now);
            if (!clientGone) Chatter(now);
            if (!clientGone && !pending.empty()) WriteOutput(now);
        }
    }
}

}  // namespace

std::string DefaultProfilePath() {
    std::string besideProgram = ProgramDirectory() + "/default.profile";
    std::error_code ec;
    if (fs::exists(besideProgram, ec)) return besideProgram;
    std::string installedData = GetInstalledDataDirectory();
    if (!installedData.empty()) return installedData + "/default.profile";
#ifdef VARNEL_DEVSIM_SOURCE_PROFILE
    return VARNEL_DEVSIM_SOURCE_PROFILE;
#else
    return besideProgram;
#endif
}

std::string DefaultStatePath(int comNumber) {
    fs::path ports = fs::path(PortLinkDirectory()).lexically_normal();
    if (!ports.has_filename()) ports = ports.parent_path();  // a trailing "/"
    return (ports.parent_path() / "devsim" / ("com" + std::to_string(comNumber) + ".state"))
        .string();
}

int RunDevsim(const DevsimOptions& options) {
    std::string profilePath =
        options.profilePath.empty() ? DefaultProfilePath() : options.profilePath;
    ProfileLoad profile = LoadProfileFile(profilePath);
    for (const std::string& warning : profile.warnings) Note("warning: " + warning);
    if (!profile.errors.empty()) {
        for (const std::string& error : profile.errors) Note(error);
        Note("not starting: fix the profile");
        return 2;
    }
    std::string statePath =
        options.statePath.empty() ? DefaultStatePath(options.comNumber) : options.statePath;
    if (!options.fresh) {
        for (const std::string& problem : ApplyStateFile(statePath, profile.params)) {
            Note("warning: " + problem);
        }
    }

    auto store = [statePath](const DeviceParams& params, std::string& error) {
        return WriteStateFile(statePath, params, error);
    };
    SimDevice::TraceFunction trace;
    if (options.trace) trace = Note;
    SimDevice device(std::move(profile.params), options.faults, store, trace);

    // Signals arrive through a descriptor so the loop ends in order and
    // the link is removed.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    ::sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    UniqueFd signalFd(::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK));
    if (signalFd.Get() < 0) {
        Note(std::string("cannot watch for signals: ") + std::strerror(errno));
        return 1;
    }
    Note("profile " + profilePath + ", state " + statePath);
    DeviceLoop loop(options, device, signalFd.Get());
    return loop.Run();
}

}  // namespace devsim
