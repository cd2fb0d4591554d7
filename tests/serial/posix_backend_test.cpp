// The POSIX back end against a real pseudo-terminal: bytes both ways, the
// three-way wait, exclusive use, configuration read back, the probe (which
// must not open the device) and a hang-up of the other side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <system_error>
#include <thread>

#include "other_user.h"
#include "pseudo_terminal.h"
#include "serial/event_fd.h"
#include "serial/posix_serial_backend.h"

namespace {

// Runs the back end over a pseudo-terminal whose master side plays the device. The fixture opens
// and configures the slave side, then its helpers go through the steps a worker takes: wait on
// stop, send and port events, ask how much is queued, read that amount. Tests that need an
// unopened back end, a second one or another user build their own objects instead. The limit here
// bounds waits, so a lost event ends in a failed comparison and not in a stuck run.
constexpr auto kLimit = std::chrono::seconds(10);

class PosixBackendTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty.Valid());
        ASSERT_TRUE(backend.OpenDevice(pty.SlavePath()).Ok());
        ASSERT_TRUE(backend.SetEventMask(EV_RXCHAR).Ok());
        SerialSettings settings;
        settings.baudRate = 115200;
        settings.rtsControl = RtsControl::Enable;
        ASSERT_TRUE(backend.SetSettings(settings).Ok());
    }

    // The order stop, send, port is also the order of precedence when several are signalled at
    // once, which PosixWaitPriorityTest checks.
    WaitHandles Handles() const { return {stop.Fd(), send.Fd(), backend.PortEventHandle()}; }

    // The wait, bounded: past the limit the stop event frees it.
    WaitResult BoundedWait() {
        auto waited = std::async(std::launch::async, [this] { return backend.Wait(Handles()); });
        if (waited.wait_for(kLimit) != std::future_status::ready) {
            // Without this, get() below would block for good on a wait that missed its event. The
            // stop event stays set afterwards, so later waits in the same test see it too.
            stop.Set();
        }
        return waited.get();
    }

    // Reads `count` bytes as the worker does: wait, count, then one read of
    // what was counted. `reads` tells how many reads it took.
    std::string ReadAsWorker(size_t count, int* reads = nullptr) {
        std::string bytes;
        while (bytes.size() < count) {
            // A stop or a timed-out wait ends the loop with the bytes read so far, so the caller
            // sees a string that is too short.
            if (BoundedWait() != WaitResult::PortEvent) {
                break;
            }
            int queued = 0;
            EXPECT_TRUE(backend.InputCount(queued).Ok());
            // A port event may come with nothing queued. Waiting again keeps an empty read from
            // being counted in reads.
            if (queued == 0) {
                continue;
            }
            std::string batch(static_cast<size_t>(queued), '\0');
            int received = 0;
            EXPECT_TRUE(backend
                            .ReadBytes(reinterpret_cast<unsigned char*>(batch.data()), queued,
                                       received, stop.Fd())
                            .Ok());
            // Only the received part is kept, as a read may deliver less than was counted and the
            // rest of batch is still zero filler.
            bytes.append(batch, 0, static_cast<size_t>(received));
            if (reads != nullptr) {
                ++*reads;
            }
        }
        return bytes;
    }

    PseudoTerminal pty;
    CPosixSerialBackend backend;
    CEventFd stop;
    CEventFd send;
};

TEST_F(PosixBackendTest, ReadsWhatTheDeviceSentInOrder) {
    // The explicit length keeps the zero byte and all that follows it; built from the literal
    // alone, the string would end after Q. The 0xFF checks that the eighth bit survives.
    const std::string sent("Q\0;OK\xFF", 6);
    ASSERT_TRUE(pty.Write(sent));
    EXPECT_EQ(ReadAsWorker(sent.size()), sent);
}

TEST_F(PosixBackendTest, OneReadTakesEverythingTheDriverHolds) {
    std::string sent(4000, '\0');
    for (size_t i = 0; i < sent.size(); ++i) {
        // As 7 is odd, the pattern runs through all 256 byte values before it repeats. Control
        // characters are among them: i = 37 gives 259, which wraps to 3, the usual interrupt
        // character, so a terminal not in raw mode would spoil the data.
        sent[i] = static_cast<char>(i * 7);
    }
    ASSERT_TRUE(pty.Write(sent));
    // Once the driver holds all of it, the worker's steps take it at once.
    int queued = 0;
    // Reading straight away could catch the driver with only part of the 4000 bytes and need
    // several reads, which would make the count below depend on timing.
    const auto giveUp = std::chrono::steady_clock::now() + kLimit;
    while (backend.InputCount(queued).Ok() && queued < static_cast<int>(sent.size()) &&
           std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(queued, static_cast<int>(sent.size()));
    int reads = 0;
    EXPECT_EQ(ReadAsWorker(sent.size(), &reads), sent);
    EXPECT_EQ(reads, 1);
}

TEST_F(PosixBackendTest, WritesEveryByteToTheDevice) {
    const std::string command("\x51\x4B\x54\x57\0\x05", 6);
    ASSERT_TRUE(backend
                    .WriteAll(reinterpret_cast<const unsigned char*>(command.data()),
                              static_cast<int>(command.size()), stop.Fd())
                    .Ok());
    EXPECT_EQ(pty.Read(command.size()), command);
}

// The send step purges, then writes. The purge must not drop what the
// previous send's write handed to the driver but the other side has not
// taken yet.
TEST_F(PosixBackendTest, TwoSendsBackToBackArriveWholeAtTheOtherEnd) {
    // Nothing reads the master until both sends are done, so these 3000 bytes are still on their
    // way when the second Purge runs. A purge that discarded output would leave fewer than the
    // 3006 bytes expected at the end.
    std::string first(3000, '\0');
    for (size_t i = 0; i < first.size(); ++i) {
        first[i] = static_cast<char>('A' + i % 26);
    }
    const std::string second("\x51\x4B\x54\x57\0\x05", 6);
    for (const std::string& send : {first, second}) {
        ASSERT_TRUE(backend.Purge().Ok());
        ASSERT_TRUE(backend
                        .WriteAll(reinterpret_cast<const unsigned char*>(send.data()),
                                  static_cast<int>(send.size()), stop.Fd())
                        .Ok());
    }
    EXPECT_EQ(pty.Read(first.size() + second.size()), first + second);
}

TEST_F(PosixBackendTest, TheSettingsReadBackAsSet) {
    // SetUp set only the speed and the RTS control, so data bits, parity and stop bits were handed
    // over at their SerialSettings defaults.
    SerialSettings held;
    ASSERT_TRUE(backend.GetSettings(held).Ok());
    EXPECT_EQ(held.baudRate, 115200);
    EXPECT_EQ(held.dataBits, 8);
    EXPECT_EQ(held.parity, SerialParity::None);
    EXPECT_EQ(held.stopBits, SerialStopBits::One);
}

struct RefusedSettingCase {
    int baud;
    int dataBits;
    SerialParity parity;
};

class RefusedSettingTest : public PosixBackendTest,
                           public ::testing::WithParamInterface<RefusedSettingCase> {};

// The port was already configured by SetUp, and each case departs from 115200, 8 bits, no parity
// in one value only, so the refusal can be traced to that value.
TEST_P(RefusedSettingTest, AValueTheDriverDoesNotKeepIsAFailure) {
    SerialSettings settings;
    settings.baudRate = GetParam().baud;
    settings.dataBits = GetParam().dataBits;
    settings.parity = GetParam().parity;
    const SerialStatus status = backend.SetSettings(settings);
    EXPECT_EQ(status.error, SerialError::InvalidParameter);
    EXPECT_EQ(status.code, EINVAL);
}

// A pseudo-terminal keeps only 8 bits without parity; 12345 is no speed.
INSTANTIATE_TEST_SUITE_P(Values, RefusedSettingTest,
                         ::testing::Values(RefusedSettingCase{12345, 8, SerialParity::None},
                                           RefusedSettingCase{115200, 9, SerialParity::None},
                                           RefusedSettingCase{115200, 7, SerialParity::None},
                                           RefusedSettingCase{115200, 8, SerialParity::Even}));

TEST_F(PosixBackendTest, PurgeThrowsAwayPendingInput) {
    ASSERT_TRUE(pty.Write("stale"));
    // The purge must find the bytes already in the driver. Run too early it would clear an empty
    // queue and the text would turn up afterwards.
    ASSERT_EQ(BoundedWait(), WaitResult::PortEvent);
    ASSERT_TRUE(backend.Purge().Ok());
    // Starting from -1 shows that the 0 was written by InputCount and not left over.
    int queued = -1;
    ASSERT_TRUE(backend.InputCount(queued).Ok());
    EXPECT_EQ(queued, 0);
}

struct PriorityCase {
    bool input;
    bool send;
    bool stop;
    WaitResult result;
};

class PosixWaitPriorityTest : public PosixBackendTest,
                              public ::testing::WithParamInterface<PriorityCase> {};

TEST_P(PosixWaitPriorityTest, TheLowestSignalledHandleWins) {
    const PriorityCase& c = GetParam();
    // Input comes first because its own wait expects PortEvent, which a send or stop already set
    // would outrank. That wait does not read the byte, so the port is still signalled for the
    // final one.
    if (c.input) {
        ASSERT_TRUE(pty.Write("x"));
        ASSERT_EQ(BoundedWait(), WaitResult::PortEvent);  // the byte is there
    }
    if (c.send) {
        send.Set();
    }
    if (c.stop) {
        stop.Set();
    }
    EXPECT_EQ(BoundedWait(), c.result);
}

// The first row is the port event alone. With input and send both pending the result is Send, and
// a stop wins over send with or without input.
INSTANTIATE_TEST_SUITE_P(Events, PosixWaitPriorityTest,
                         ::testing::Values(PriorityCase{true, false, false, WaitResult::PortEvent},
                                           PriorityCase{true, true, false, WaitResult::Send},
                                           PriorityCase{false, true, true, WaitResult::Stop},
                                           PriorityCase{true, true, true, WaitResult::Stop}));

TEST_F(PosixBackendTest, AHangUpOfTheOtherSideIsADeviceThatWentAway) {
    ASSERT_TRUE(backend.ArmEventWait().Ok());
    pty.CloseMaster();
    // The wait itself has no result for a lost device: it reports an ordinary port event, and the
    // failure comes out of the calls that follow it, starting with the next ArmEventWait.
    EXPECT_EQ(BoundedWait(), WaitResult::PortEvent);
    const SerialStatus armed = backend.ArmEventWait();
    EXPECT_EQ(armed.error, SerialError::BadCommand);
    EXPECT_EQ(armed.code, EIO);
    int queued = 0;
    EXPECT_FALSE(backend.InputCount(queued).Ok());
    const unsigned char byte = 'x';
    EXPECT_EQ(backend.WriteAll(&byte, 1, stop.Fd()).error, SerialError::BadCommand);
}

TEST_F(PosixBackendTest, AReadWithoutInputEndsOnItsTimeoutOrOnAStop) {
    SerialTimeouts timeouts;
    timeouts.readTotalTimeoutConstant = 1;
    ASSERT_TRUE(backend.SetTimeouts(timeouts).Ok());
    unsigned char bytes[4] = {};
    int received = -1;
    // Running out of time is not an error: the read succeeds with a count of 0, so callers must
    // look at received and not only at the status.
    EXPECT_TRUE(backend.ReadBytes(bytes, sizeof bytes, received, stop.Fd()).Ok());
    EXPECT_EQ(received, 0);

    ASSERT_TRUE(backend.SetTimeouts(SerialTimeouts{}).Ok());  // no limit
    // Stop is set before the read because with no time limit and no input nothing else would end
    // it. The count is put back to -1 to show that a cancelled read also writes 0.
    stop.Set();
    received = -1;
    EXPECT_EQ(backend.ReadBytes(bytes, sizeof bytes, received, stop.Fd()).error,
              SerialError::Cancelled);
    EXPECT_EQ(received, 0);
}

TEST_F(PosixBackendTest, TheDeviceIsHeldForExclusiveUseUntilClosed) {
    CPosixSerialBackend other;
    // The probe still offers the held device; the open is what refuses it.
    EXPECT_TRUE(other.ProbeDevice(pty.SlavePath()));
    const SerialStatus refused = other.OpenDevice(pty.SlavePath());
    EXPECT_EQ(refused.error, SerialError::AccessDenied);
    EXPECT_EQ(refused.code, EBUSY);

    // Once the holder closes, the same object that was refused can open the device, so a failed
    // open leaves nothing behind that blocks a later try.
    backend.CloseDevice();
    EXPECT_TRUE(other.ProbeDevice(pty.SlavePath()));
    EXPECT_TRUE(other.OpenDevice(pty.SlavePath()).Ok());
}

// The exclusive flag belongs to the tty, so every holder shares it.
int ExclusiveFlag(int fd) {
    int exclusive = -1;
    // A failed ioctl gives -1, which equals neither the 1 nor the 0 the tests expect, so it cannot
    // pass for a cleared flag.
    return ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 ? exclusive : -1;
}

TEST_F(PosixBackendTest, ARefusedOpenLeavesTheHoldersExclusiveFlagSet) {
    // PortEventHandle serves here as a descriptor of the tty itself, on which the flag can be
    // queried.
    ASSERT_EQ(ExclusiveFlag(backend.PortEventHandle()), 1);
    CPosixSerialBackend other;
    ASSERT_EQ(other.OpenDevice(pty.SlavePath()).code, EBUSY);
    EXPECT_EQ(ExclusiveFlag(backend.PortEventHandle()), 1);
}

TEST_F(PosixBackendTest, ClosingClearsTheExclusiveFlagThisOpenSet) {
    backend.CloseDevice();
    // The other side is still open, so the tty, and its flag, live on.
    UniqueFd next(::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
    ASSERT_TRUE(next.Valid());
    // The flag has to be read, as the open succeeding proves nothing under root, who may open a
    // tty even while it is held exclusively.
    EXPECT_EQ(ExclusiveFlag(next.Get()), 0);
}

TEST(PosixBackendOpenTest, AnExclusiveFlagSetByAnotherHolderOutlivesThisOpen) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root may open a tty held exclusively";
    }
    PseudoTerminal pty;
    ASSERT_TRUE(pty.Valid());
    // A holder that sets the flag but takes no lock.
    UniqueFd holder(::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
    ASSERT_TRUE(holder.Valid());
    ASSERT_EQ(::ioctl(holder.Get(), TIOCEXCL), 0);
    CPosixSerialBackend backend;
    ASSERT_TRUE(backend.OpenDevice(pty.SlavePath()).Ok());
    backend.CloseDevice();
    // Here the flag was set before the back end opened the device, so closing must leave it at 1,
    // whereas a flag set by the open itself is cleared.
    EXPECT_EQ(ExclusiveFlag(holder.Get()), 1);
}

TEST(PosixBackendOpenTest, AMissingDeviceIsFileNotFound) {
    CPosixSerialBackend backend;
    const SerialStatus status = backend.OpenDevice("/dev/varnel-no-such-port");
    EXPECT_EQ(status.error, SerialError::FileNotFound);
    EXPECT_EQ(status.code, ENOENT);
    EXPECT_FALSE(backend.ProbeDevice("/dev/varnel-no-such-port"));
    // After the failed open there is no descriptor to wait on, which is reported as an invalid
    // handle and not as a missing file.
    EXPECT_EQ(backend.ArmEventWait().error, SerialError::InvalidHandle);
}

TEST(PosixBackendOpenTest, AFileThatIsNoTerminalIsRefused) {
    char path[] = "/tmp/varnel-not-a-tty-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    CPosixSerialBackend backend;
    // The path exists and can be opened, so the refusal rests on the file not being a terminal.
    EXPECT_EQ(backend.OpenDevice(path).code, ENOTTY);
    EXPECT_FALSE(backend.ProbeDevice(path));
    ::unlink(path);
}

TEST(PosixBackendOpenTest, TheProbeAcceptsAFreeTerminal) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.Valid());
    CPosixSerialBackend backend;
    EXPECT_TRUE(backend.ProbeDevice(pty.SlavePath()));
}

// A pseudo-terminal's master sees a hang-up once its slave side has been
// opened and closed again, so it tells whether the probe opened the device
// (and so pulsed its DTR line on a real port).
TEST(PosixBackendProbeTest, TheProbeLeavesTheDeviceUnopened) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.Valid());
    CPosixSerialBackend backend;
    ASSERT_TRUE(backend.ProbeDevice(pty.SlavePath()));
    EXPECT_FALSE(pty.HungUp());

    // The same check sees an open and close.
    UniqueFd opened(::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
    ASSERT_TRUE(opened.Valid());
    opened.Reset();
    // This is the counter-check: if HungUp could not notice an open and close, the false result
    // above would say nothing about the probe.
    EXPECT_TRUE(pty.HungUp());
}

// A scratch directory that goes with the test.
class ScratchDirectory {
  public:
    ScratchDirectory() {
        char pattern[] = "/tmp/varnel-probe-XXXXXX";
        // When no directory can be made the path stays empty. Tests assert that it is not empty
        // before use, and the destructor then has nothing to remove.
        if (::mkdtemp(pattern) != nullptr) {
            m_path = pattern;
        }
    }
    ~ScratchDirectory() {
        if (!m_path.empty()) {
            // The overload taking an error code keeps a failed removal from throwing out of the
            // destructor.
            std::error_code ignored;
            std::filesystem::remove_all(m_path, ignored);
        }
    }
    const std::filesystem::path& Path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

TEST(PosixBackendProbeTest, NodesThatAreNoDeviceAreRefused) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.Path().empty());
    // The link's target is never created, so the probe meets a name that exists but leads nowhere.
    // The other path is the directory itself.
    const std::filesystem::path dangling = scratch.Path() / "dangling";
    std::filesystem::create_symlink(scratch.Path() / "gone", dangling);
    CPosixSerialBackend backend;
    for (const std::filesystem::path& path : {scratch.Path(), dangling}) {
        EXPECT_FALSE(backend.ProbeDevice(path)) << path;
    }
}

// A device the user may not open is offered all the same; its open then
// says access denied. Root passes every mode, so the check runs as nobody.
TEST(PosixBackendProbeTest, ADeviceThisUserMayNotOpenIsOfferedAndItsOpenIsDenied) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.Valid());
    // Mode 0 shuts out the owner as well, so the denial also holds when the tests run without root
    // and the child stays the same user.
    ASSERT_EQ(::chmod(pty.SlavePath().c_str(), 0), 0);
    const std::string path = pty.SlavePath();
    // The check hands back text because it runs in a forked child, where a failed EXPECT would be
    // recorded in the child's memory and never reach this test.
    const std::string verdict = RunAsOtherUser([&path]() -> std::string {
        CPosixSerialBackend backend;
        if (!backend.ProbeDevice(path)) {
            return "the probe left the device out";
        }
        const SerialStatus opened = backend.OpenDevice(path);
        if (opened.error != SerialError::AccessDenied || opened.code != EACCES) {
            return "the open gave " + std::to_string(opened.code) + ", not EACCES";
        }
        return {};
    });
    EXPECT_EQ(verdict, "");
}

struct PortTypeCase {
    const char* typeText;  // null: the tty has no type attribute
    bool throughLink;
    bool offered;
};

class PortTypeTest : public ::testing::TestWithParam<PortTypeCase> {};

// A serial-core port of type 0 (PORT_UNKNOWN) has no UART behind it.
TEST_P(PortTypeTest, TheTtyClassTypeDecidesWhetherHardwareIsBehindTheNode) {
    // The scratch directory takes the place of the system's tty class directory. The type is
    // looked up under the device's file name, so /dev/pts/3 would have its type in 3/type.
    const PortTypeCase& c = GetParam();
    PseudoTerminal pty;
    ASSERT_TRUE(pty.Valid());
    ScratchDirectory ttyClass;
    ASSERT_FALSE(ttyClass.Path().empty());
    const std::filesystem::path device(pty.SlavePath());
    if (c.typeText != nullptr) {
        std::filesystem::create_directory(ttyClass.Path() / device.filename());
        std::ofstream(ttyClass.Path() / device.filename() / "type") << c.typeText;
    }
    std::filesystem::path probed = device;
    if (c.throughLink) {
        // The link's own name has no type entry, so the probe has to follow it to the device to
        // find one. If it did not, type 0 behind a link would look like a port without the
        // attribute and be offered.
        probed = ttyClass.Path() / "com3";
        std::filesystem::create_symlink(device, probed);
    }
    CPosixSerialBackend backend(ttyClass.Path().string());
    EXPECT_EQ(backend.ProbeDevice(probed), c.offered);
}

// Only a type that reads as 0 rules a port out. A missing attribute, a type of 4 and text that is
// no number all leave it offered, and a link changes none of the outcomes tried with it.
INSTANTIATE_TEST_SUITE_P(
    Types, PortTypeTest,
    ::testing::Values(PortTypeCase{nullptr, false, true}, PortTypeCase{nullptr, true, true},
                      PortTypeCase{"4\n", false, true}, PortTypeCase{"0\n", false, false},
                      PortTypeCase{"0\n", true, false}, PortTypeCase{"unreadable", false, true}));

}  // namespace
