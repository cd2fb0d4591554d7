// A whole port over a pseudo-terminal linked as COM7 in the port
// directory, with the real back end: commands out, bytes in, a hang-up that
// ends the worker with one message, the same record working again once the
// device is back, a port another program holds, and sends that follow each
// other closely.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "other_user.h"
#include "pseudo_terminal.h"
#include "serial/discovery/com_ports.h"
#include "serial/posix_serial_backend.h"
#include "serial/serial_link.h"
#include "serial/testing/scripted_serial_backend.h"
#include "serial/testing/wait_until.h"
#include "slow_line_backend.h"

namespace fs = std::filesystem;

namespace {

constexpr int kComNumber = 7;

class PosixPortTest : public ::testing::Test {
  protected:
    void SetUp() override { LinkDevice(); }

    void TearDown() override {
        link.StopAll();
        std::filesystem::remove(LinkPath());
    }

    static std::filesystem::path LinkPath() {
        return std::filesystem::path(PortLinkDirectory()) / ("com" + std::to_string(kComNumber));
    }

    // A fresh device plugged in as COM7.
    void LinkDevice() {
        pty = std::make_unique<PseudoTerminal>();
        ASSERT_TRUE(pty->Valid());
        std::filesystem::remove(LinkPath());
        std::filesystem::create_symlink(pty->SlavePath(), LinkPath());
    }

    SerialPortInfo* OpenAndList() {
        const PortOpening opening = link.OpenPort(kComNumber, 115200);
        lastFailure = opening.failure;
        return opening.record;
    }

    std::unique_ptr<PseudoTerminal> pty;
    CRecordingSink sink;
    CRecordingPresenter presenter;
    CSerialLink link{&sink, &presenter};
    SerialStatus lastFailure;
};

TEST_F(PosixPortTest, CommandsReachTheDeviceAndItsBytesReachTheSink) {
    ASSERT_TRUE(link.ProbeSerialPort(kComNumber));
    SerialPortInfo* record = OpenAndList();
    ASSERT_NE(record, nullptr);

    link.SendHexCommand(record->serialPort, "514B54570005");
    EXPECT_EQ(pty->Read(6), std::string("\x51\x4B\x54\x57\x00\x05", 6));

    ASSERT_TRUE(pty->Write(std::string(";OK\0", 4)));
    ASSERT_TRUE(sink.WaitForBytes(4));
    EXPECT_EQ(sink.Bytes(), (std::vector<unsigned char>{';', 'O', 'K', 0}));
    EXPECT_TRUE(presenter.Messages().empty());
}

TEST_F(PosixPortTest, AHangUpEndsTheWorkerWithOneMessageAndTheRecordReopensLater) {
    SerialPortInfo* record = OpenAndList();
    ASSERT_NE(record, nullptr);
    CSerialPort* port = record->serialPort;

    pty->CloseMaster();
    ASSERT_TRUE(WaitUntilTrue([port] { return !port->IsOpen() && !port->IsWorkerRunning(); }));
    EXPECT_EQ(port->GetWorkerExitCode(), CSerialPort::kExitFailed);
    const auto messages = presenter.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "COM7 ERROR_BAD_COMMAND，WaitCommEvent() Error Code:5");
    EXPECT_EQ(messages[0].title, "COM WaitCommEvent Error");
    EXPECT_TRUE(link.HasSerialPort(kComNumber));

    LinkDevice();  // the device is back, under the same number
    EXPECT_EQ(OpenAndList(), record);
    EXPECT_EQ(record->serialPort, port);
    EXPECT_TRUE(port->IsOpen());
    // A command answered shows the new worker runs (it purges when it starts).
    link.SendHexCommand(port, "4142");
    EXPECT_EQ(pty->Read(2), "AB");
    ASSERT_TRUE(pty->Write("up"));
    ASSERT_TRUE(sink.WaitForBytes(2));
}

TEST_F(PosixPortTest, TwoSendsBackToBackBothArriveWhole) {
    SerialPortInfo* record = OpenAndList();
    ASSERT_NE(record, nullptr);
    CSerialPort* port = record->serialPort;
    // More than the pseudo-terminal buffers while nobody reads: the worker
    // is still writing it when the second send is queued.
    std::string first(16000, '\0');
    for (size_t i = 0; i < first.size(); ++i) {
        first[i] = static_cast<char>('a' + i % 26);
    }
    const std::string second = "second command";
    port->QueueWrite(reinterpret_cast<const unsigned char*>(first.data()),
                     static_cast<int>(first.size()));
    ASSERT_TRUE(pty->WaitReadable());
    auto queued = std::async(std::launch::async, [&] {
        port->QueueWrite(reinterpret_cast<const unsigned char*>(second.data()),
                         static_cast<int>(second.size()));
    });
    EXPECT_EQ(pty->Read(first.size() + second.size()), first + second);
    queued.wait();
}

TEST_F(PosixPortTest, AStopWhileASendDrainsEndsTheWorker) {
    auto line = std::make_unique<CSlowLineBackend>();
    CSlowLineBackend& slowLine = *line;
    CSerialPort port(std::move(line), &sink, &presenter);
    ASSERT_TRUE(port.Open(nullptr, kComNumber, 115200, 'N', 8, 0, EV_RXCHAR | EV_CTS, 1024, 1000,
                          1000, 1000, 1000, 1000));
    SerialPortInfo record;
    record.serialPort = &port;
    ASSERT_TRUE(port.StartWorker(&record));
    ASSERT_TRUE(WaitUntilTrue([&] { return port.IsWorkerRunning(); }));

    slowLine.HoldBytesFor(CSlowLineBackend::kForever);  // the write time-out is 1000 s
    const std::string command = "QKTW";
    port.QueueWrite(reinterpret_cast<const unsigned char*>(command.data()),
                    static_cast<int>(command.size()));
    ASSERT_EQ(pty->Read(command.size()), command);
    const int looks = slowLine.Looks();
    ASSERT_TRUE(WaitUntilTrue([&] { return slowLine.Looks() > looks + 1; }));  // draining

    auto stopped = std::async(std::launch::async, [&] { port.StopWorker(); });
    ASSERT_EQ(stopped.wait_for(kScriptWaitLimit), std::future_status::ready);
    EXPECT_FALSE(port.IsWorkerRunning());
    EXPECT_EQ(port.GetWorkerExitCode(), CSerialPort::kExitStopped);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_TRUE(presenter.Messages().empty());
}

TEST_F(PosixPortTest, StoppedPortsLetGoOfTheirDevices) {
    SerialPortInfo* record = OpenAndList();
    ASSERT_NE(record, nullptr);
    CPosixSerialBackend other;
    EXPECT_EQ(other.OpenDevice(pty->SlavePath()).code, EBUSY);  // held by this program
    link.StopAll();
    ASSERT_TRUE(other.OpenDevice(pty->SlavePath()).Ok());
    other.CloseDevice();
    EXPECT_EQ(OpenAndList(), record);
    EXPECT_TRUE(record->serialPort->IsOpen());
}

TEST_F(PosixPortTest, APortHeldByAnotherProgramIsOfferedAndItsOpenSaysAccessDenied) {
    CPosixSerialBackend otherProgram;
    ASSERT_TRUE(otherProgram.OpenDevice(pty->SlavePath()).Ok());

    EXPECT_TRUE(link.ProbeSerialPort(kComNumber));
    EXPECT_EQ(OpenAndList(), nullptr);
    const auto messages = presenter.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "COM7 ERROR_ACCESS_DENIED,Error Code:16");
    EXPECT_EQ(messages[0].title, "COM InitPort Error");
    EXPECT_EQ(messages[1].text, "该串口不可用!\n选择其它的串口");
    EXPECT_FALSE(link.HasSerialPort(kComNumber));

    // Once the other program lets go, the port opens.
    otherProgram.CloseDevice();
    SerialPortInfo* record = OpenAndList();
    ASSERT_NE(record, nullptr);
    link.SendHexCommand(record->serialPort, "4142");
    EXPECT_EQ(pty->Read(2), "AB");
}

// What the window does with a port the user may not open: it is listed,
// and choosing it shows the access-denied text with the group hint, then
// the window's own text. Root passes every mode: the check runs as nobody.
TEST_F(PosixPortTest, APortThisUserMayNotOpenIsOfferedAndItsOpenSaysAccessDeniedWithTheHint) {
    ASSERT_EQ(::chmod(pty->SlavePath().c_str(), 0), 0);
    // Nobody must reach the port directory to see the link.
    for (fs::path dir = PortLinkDirectory(); dir != dir.root_path() && dir.string() != "/tmp";
         dir = dir.parent_path()) {
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    }
    const std::string verdict = RunAsOtherUser([this]() -> std::string {
        if (!link.ProbeSerialPort(kComNumber)) return "COM7 was not offered";
        if (OpenAndList() != nullptr) return "COM7 opened";
        if (lastFailure.code != EACCES) {
            return "the failure was " + std::to_string(lastFailure.code);
        }
        const auto messages = presenter.Messages();
        if (messages.size() != 2) return std::to_string(messages.size()) + " messages";
        const std::string denied = "COM7 ERROR_ACCESS_DENIED,Error Code:13\n";
        if (messages[0].text.rfind(denied, 0) != 0 ||
            messages[0].text.find("dialout group") == std::string::npos) {
            return "first message: " + messages[0].text;
        }
        if (messages[0].title != "COM InitPort Error") return "title: " + messages[0].title;
        if (messages[1].text != kPortUnavailableText) return "second: " + messages[1].text;
        return {};
    });
    EXPECT_EQ(verdict, "");
}

}  // namespace
