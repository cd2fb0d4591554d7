// The link object over scripted devices: opening, reusing and reopening
// records, the probe, the message and the reason for a port that cannot be
// opened, sending hex text, stopping every port, closing everything when
// the link goes, and two links side by side in one process.
#include "serial/serial_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include "serial/discovery/com_ports.h"
#include "serial/testing/scripted_serial_backend.h"
#include "serial/testing/wait_until.h"

namespace {

// Passed to the opens below; the first test checks that it reaches the device's settings
// unchanged.
constexpr int kBaud = 115200;

class SerialLinkTest : public ::testing::Test {
  protected:
    // Box releases first; the link then stops its workers as it goes.
    void TearDown() override { presenter.CloseAll(); }

    // Opens as the sequencer does: open, then list the record if it is new.
    // Then waits for the worker to wait for events (it purges the device
    // when it starts), when the number has a scripted device.
    SerialPortInfo* OpenAndList(int number) {
        // Finds nothing for a number without a scripted device. Both counts are then 0 and the
        // wait below is skipped, so the helper also serves opens that are expected to give null.
        auto device = ports.Find(ComDevicePath(number));
        // Counted before the open because a device keeps its call log across reopens. With two
        // "Arm" entries already logged, the helper waits for a third, which only the new worker
        // can add; waiting for one would return at once.
        const size_t arms = device ? ArmCount(*device) : 0;
        const int opens = device ? device->OpenCount() : 0;
        SerialPortInfo* record = link.OpenSerialPort(number, kBaud);
        // The link lists a new record while opening it, so the append is normally skipped here.
        // The branch keeps the helper in step with a caller that lists records itself.
        if (record != nullptr && !link.HasSerialPort(number)) {
            link.AppendSerialPort(record);
        }
        // A higher open count tells a real open from the reuse of a port that is already open. On
        // reuse no new worker starts, so waiting for another "Arm" could run into the time limit.
        if (record != nullptr && device && device->OpenCount() > opens) {
            EXPECT_TRUE(device->WaitForCalls("Arm", arms + 1));
        }
        return record;
    }

    // Counts the exact "Arm" entries in the device's call log, each one marking that the worker
    // began to wait for events.
    static size_t ArmCount(const CScriptedDevice& device) {
        const auto calls = device.Calls();
        return static_cast<size_t>(std::count(calls.begin(), calls.end(), "Arm"));
    }

    // Needed after every send whose bytes are checked: the worker does the writing on its own
    // thread, so the bytes may not be there when SendHexCommand returns. Assert the result before
    // reading Writes().front(), which must not be called on an empty list.
    static bool WaitForWrites(CScriptedDevice& device, size_t count) {
        return device.WaitUntil(
            [count](const CScriptedDevice& d) { return d.WritesLocked().size() >= count; });
    }

    // The order of these members matters. They are destroyed in reverse, so the link goes first
    // and stops its workers while the sink, the presenter and the scripted devices they use still
    // exist. Keep the link last.
    CScriptedPorts ports;
    CRecordingSink sink;
    CRecordingPresenter presenter;
    // Traces to stdout so that a test can capture the text.
    CSerialLink link{&sink, &presenter, ports.Backends(), CPortTrace(stdout)};
};

// Calls the link directly instead of OpenAndList, because the helper's append would hide whether
// opening alone lists the record.
TEST_F(SerialLinkTest, OpensANewRecordWithTheFixedSettings) {
    auto device = ports.AddComPort(3);
    SerialPortInfo* record = link.OpenSerialPort(3, kBaud);
    ASSERT_NE(record, nullptr);
    // Input fed before this point could be lost to the purge the worker does as it starts.
    ASSERT_TRUE(device->WaitForCalls("Arm", 1));
    ASSERT_NE(record->serialPort, nullptr);
    EXPECT_TRUE(record->serialPort->IsOpen());
    EXPECT_EQ(record->serialPort->GetPortNumber(), 3);
    EXPECT_EQ(record->exchangeState, 0);
    EXPECT_EQ(record->rxLength, 0);
    EXPECT_TRUE(record->expectedReply.empty());
    // Listed as it opens.
    EXPECT_TRUE(link.HasSerialPort(3));
    EXPECT_EQ(link.FindSerialPort(3), record);

    const SerialSettings settings = device->Settings();
    EXPECT_EQ(settings.baudRate, kBaud);
    EXPECT_EQ(settings.parity, SerialParity::None);
    EXPECT_EQ(settings.dataBits, 8);
    EXPECT_EQ(settings.stopBits, SerialStopBits::One);
    EXPECT_EQ(device->EventMask(), 9u);
    // In milliseconds: 1000000 is 1000 s.
    EXPECT_EQ(device->Timeouts().writeTotalTimeoutConstant, 1000000u);
    EXPECT_EQ(device->Timeouts().readIntervalTimeout, 1000000u);

    // The worker runs: input reaches the sink with this record.
    device->FeedInput("k");
    ASSERT_TRUE(sink.WaitForBytes(1));
    EXPECT_EQ(sink.Records().front(), record);
}

// The second call finds the port still open, so the open count stays at 1 and the helper does not
// wait for a new worker.
TEST_F(SerialLinkTest, ASecondOpenReturnsTheSameRecordWithoutReopening) {
    auto device = ports.AddComPort(3);
    SerialPortInfo* first = OpenAndList(3);
    ASSERT_NE(first, nullptr);
    SerialPortInfo* second = OpenAndList(3);
    EXPECT_EQ(second, first);
    EXPECT_EQ(device->OpenCount(), 1);
    EXPECT_EQ(link.Records().size(), 1u);
}

// The open has already listed the record, so every append here is a repeat and the list must stay
// at one entry.
TEST_F(SerialLinkTest, AppendingAListedNumberAgainChangesNothing) {
    ports.AddComPort(3);
    SerialPortInfo* record = OpenAndList(3);
    link.AppendSerialPort(record);
    EXPECT_EQ(link.Records().size(), 1u);
}

// Number 9 has no scripted device. This is the quiet case: an existing device that fails to open
// shows at least the link's own message.
TEST_F(SerialLinkTest, AnAbsentDeviceGivesNullWithoutAMessage) {
    EXPECT_EQ(link.OpenSerialPort(9, kBaud), nullptr);
    EXPECT_TRUE(presenter.Messages().empty());
    EXPECT_FALSE(link.HasSerialPort(9));
    EXPECT_EQ(link.FindSerialPort(9), nullptr);
}

// The refusal comes before the device is touched, so the open count stays 0 and no message
// appears, unlike a device that passes the probe and then fails to open.
TEST_F(SerialLinkTest, ADeviceTheProbeRefusesIsNotOpened) {
    auto device = ports.AddComPort(4);
    device->SetProbeAnswer(false);  // a node without hardware behind it
    EXPECT_FALSE(link.ProbeSerialPort(4));
    EXPECT_EQ(link.OpenSerialPort(4, kBaud), nullptr);
    EXPECT_EQ(device->OpenCount(), 0);
    EXPECT_TRUE(presenter.Messages().empty());
}

TEST_F(SerialLinkTest, APortInUseIsOfferedAndTheOpenTellsTheUserItIsHeld) {
    auto device = ports.AddComPort(4);
    // A second back end over the same scripted ports competes for the same device, as another
    // process would.
    auto otherProgram = ports.MakeBackend();
    ASSERT_TRUE(otherProgram->OpenDevice(ComDevicePath(4)).Ok());

    EXPECT_TRUE(link.ProbeSerialPort(4));
    EXPECT_EQ(link.OpenSerialPort(4, kBaud), nullptr);
    const auto messages = presenter.Messages();
    // The port's own message with the error code (16 is EBUSY on Linux) comes first, then the
    // link's general one.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "COM4 ERROR_ACCESS_DENIED,Error Code:16");
    EXPECT_EQ(messages[0].title, "COM InitPort Error");
    EXPECT_EQ(messages[1].text, "该串口不可用!\n选择其它的串口");
    EXPECT_FALSE(link.HasSerialPort(4));
    EXPECT_TRUE(device->IsOpen());  // still the other program's

    otherProgram->CloseDevice();
    EXPECT_NE(OpenAndList(4), nullptr);
    EXPECT_TRUE(link.ProbeSerialPort(4));     // in use by this program: offered too
    EXPECT_FALSE(link.ProbeSerialPort(160));  // maps to no device at all
}

struct OpenFailureCase {
    int code;
    size_t messages;  // the port's own message, if any, then the link's
};

// Builds on the link fixture, so each error code runs with fresh ports, presenter and link.
class LinkOpenFailureTest : public SerialLinkTest,
                            public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(LinkOpenFailureTest, ShowsThePortMessageThenUnavailableAndGivesNull) {
    auto device = ports.AddComPort(6);
    // Only the next open fails; later ones work again.
    device->FailNext(ScriptedCall::Open, GetParam().code);
    EXPECT_EQ(link.OpenSerialPort(6, kBaud), nullptr);
    const auto messages = presenter.Messages();
    ASSERT_EQ(messages.size(), GetParam().messages);
    const auto& last = messages.back();
    EXPECT_EQ(last.text, "该串口不可用!\n选择其它的串口");
    EXPECT_EQ(last.title, "");
    EXPECT_EQ(last.icon, MessageIcon::None);
    EXPECT_FALSE(last.posted);
    if (messages.size() == 2) {
        EXPECT_EQ(messages[0].title, "COM InitPort Error");
    }
    EXPECT_FALSE(link.HasSerialPort(6));
    // A failed open must not keep the device, or nobody could open it afterwards.
    EXPECT_FALSE(device->IsOpen());
}

// EACCES and ENOENT get a message from the port and then the link's, two in all. For EIO the port
// shows none of its own, so only the link's remains.
INSTANTIATE_TEST_SUITE_P(Errors, LinkOpenFailureTest,
                         ::testing::Values(OpenFailureCase{EACCES, 2}, OpenFailureCase{ENOENT, 2},
                                           OpenFailureCase{EIO, 1}));

// Unlike a failed open, a failed SetSettings is not fatal: the user sees one message, and the
// caller still gets a record whose worker delivers input.
TEST_F(SerialLinkTest, AConfigurationFailureStillGivesARunningPort) {
    auto device = ports.AddComPort(6);
    device->FailNext(ScriptedCall::SetSettings, EINVAL);
    SerialPortInfo* record = link.OpenSerialPort(6, kBaud);
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(device->WaitForCalls("Arm", 1));
    EXPECT_TRUE(record->serialPort->IsOpen());
    ASSERT_EQ(presenter.Messages().size(), 1u);
    EXPECT_EQ(presenter.Messages()[0].title, "Application Error");
    device->FeedInput("r");
    EXPECT_TRUE(sink.WaitForBytes(1));
}

TEST_F(SerialLinkTest, AFatalErrorIsFollowedByAReopenOnTheSameRecord) {
    auto device = ports.AddComPort(5);
    SerialPortInfo* record = OpenAndList(5);
    ASSERT_NE(record, nullptr);
    CSerialPort* port = record->serialPort;
    // Values other than the defaults, so that the checks after the reopen can tell a kept field
    // from a reset one: 5 and the reply text must survive, while the length must go from 3 to 0.
    record->exchangeState = 5;
    record->rxLength = 3;
    record->expectedReply = ";GET_PARAM.ITEMS_OK_";

    device->HangUp();
    // Both conditions must hold before the reopen. If the port still counted as open, the link
    // would hand back the record without opening the device again.
    ASSERT_TRUE(WaitUntilTrue([port] { return !port->IsWorkerRunning() && !port->IsOpen(); }));
    EXPECT_TRUE(link.HasSerialPort(5));

    device->Reconnect();
    EXPECT_EQ(OpenAndList(5), record);
    EXPECT_EQ(record->serialPort, port);
    EXPECT_TRUE(port->IsOpen());
    // One open at the start and one after the reconnect.
    EXPECT_EQ(device->OpenCount(), 2);
    EXPECT_EQ(link.Records().size(), 1u);
    // The exchange fields keep their values across the reopen; the frame
    // cut off by the failure is dropped.
    EXPECT_EQ(record->exchangeState, 5);
    EXPECT_EQ(record->rxLength, 0);
    EXPECT_EQ(record->expectedReply, ";GET_PARAM.ITEMS_OK_");

    device->FeedInput("again");
    ASSERT_TRUE(sink.WaitForBytes(5));
    EXPECT_EQ(sink.Records().back(), record);
}

// A failed reopen gives null but must not remove the record, so pointers to it stay usable and a
// later open finds the same one.
TEST_F(SerialLinkTest, AFailedReopenKeepsTheRecordListedAndClosedForLater) {
    auto device = ports.AddComPort(5);
    SerialPortInfo* record = OpenAndList(5);
    ASSERT_NE(record, nullptr);
    device->HangUp();
    // The worker ends after it has shown the hang-up's message: counted
    // from then on, only the failed reopen's message follows.
    ASSERT_TRUE(WaitUntilTrue([record] {
        return !record->serialPort->IsWorkerRunning() && !record->serialPort->IsOpen();
    }));
    const size_t shownBefore = presenter.Messages().size();

    // EIO brings only the link's message, hence exactly one more than before.
    device->FailNext(ScriptedCall::Open, EIO);
    EXPECT_EQ(link.OpenSerialPort(5, kBaud), nullptr);
    EXPECT_EQ(presenter.Messages().size(), shownBefore + 1);
    EXPECT_EQ(presenter.Messages().back().text, "该串口不可用!\n选择其它的串口");
    EXPECT_EQ(link.FindSerialPort(5), record);
    EXPECT_FALSE(record->serialPort->IsOpen());

    device->Reconnect();
    EXPECT_EQ(link.OpenSerialPort(5, kBaud), record);
    EXPECT_TRUE(record->serialPort->IsOpen());
}

TEST_F(SerialLinkTest, FindSerialPortLooksUpByPortNumber) {
    ports.AddComPort(2);
    ports.AddComPort(12);
    SerialPortInfo* two = OpenAndList(2);
    SerialPortInfo* twelve = OpenAndList(12);
    EXPECT_EQ(link.FindSerialPort(2), two);
    EXPECT_EQ(link.FindSerialPort(12), twelve);
    // 1 and 21 share digits with the listed 2 and 12, so only a match on the whole number passes.
    EXPECT_EQ(link.FindSerialPort(1), nullptr);
    EXPECT_FALSE(link.HasSerialPort(21));
}

TEST_F(SerialLinkTest, SendHexCommandQueuesTheBytesWithZeroPairsAndTracesTheText) {
    auto device = ports.AddComPort(3);
    SerialPortInfo* record = OpenAndList(3);
    ASSERT_NE(record, nullptr);
    ::testing::internal::CaptureStdout();
    // Two digits make one byte, in either letter case: 51 4b 00 57 00 gives five bytes. The zero
    // pairs, one of them last, show that a zero does not end the command.
    link.SendHexCommand(record->serialPort, "514b005700");
    ASSERT_TRUE(WaitForWrites(*device, 1));
    const std::string trace = ::testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 makes this a starts-with check; the worker may have
    // traced more text after it.
    EXPECT_EQ(trace.rfind("cComCommand====514b005700", 0), 0u) << trace;
    const std::vector<unsigned char> expected = {0x51, 0x4B, 0x00, 0x57, 0x00};
    EXPECT_EQ(device->Writes().front(), expected);
}

TEST_F(SerialLinkTest, SendHexCommandOnAClosedPortIsDropped) {
    auto device = ports.AddComPort(3);
    SerialPortInfo* record = OpenAndList(3);
    ASSERT_NE(record, nullptr);
    // Closes the port but keeps the record, so record->serialPort can still be used below.
    link.StopAll();
    link.SendHexCommand(record->serialPort, "41");
    link.SendHexCommand(nullptr, "41");
    // Checking at once is sound because StopAll has ended the worker, so nothing is left that
    // could write later.
    EXPECT_TRUE(device->Writes().empty());
}

TEST_F(SerialLinkTest, StopAllEndsEveryWorkerAndPortsOpenAgain) {
    auto three = ports.AddComPort(3);
    auto four = ports.AddComPort(4);
    SerialPortInfo* first = OpenAndList(3);
    SerialPortInfo* second = OpenAndList(4);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    link.StopAll();
    for (SerialPortInfo* record : {first, second}) {
        EXPECT_FALSE(record->serialPort->IsWorkerRunning());
        // A requested stop has its own exit code, distinct from the kExitFailed that a hang-up
        // leaves.
        EXPECT_EQ(record->serialPort->GetWorkerExitCode(), CSerialPort::kExitStopped);
        EXPECT_FALSE(record->serialPort->IsOpen());
    }
    EXPECT_FALSE(three->IsOpen());
    EXPECT_FALSE(four->IsOpen());

    EXPECT_EQ(OpenAndList(3), first);
    EXPECT_TRUE(first->serialPort->IsOpen());
}

TEST_F(SerialLinkTest, TheLinkClosesEveryPortWhenItGoes) {
    auto three = ports.AddComPort(3);
    auto four = ports.AddComPort(4);
    {
        // Lives only in this block, so that its destructor alone has to stop the workers and close
        // both devices.
        CSerialLink own(&sink, &presenter, ports.Backends());
        ASSERT_NE(own.OpenSerialPort(3, kBaud), nullptr);
        ASSERT_NE(own.OpenSerialPort(4, kBaud), nullptr);
        EXPECT_TRUE(three->IsOpen());
        EXPECT_TRUE(four->IsOpen());
    }
    EXPECT_FALSE(three->IsOpen());
    EXPECT_FALSE(four->IsOpen());

    // Nothing is left reading the device; another link starts afresh.
    three->FeedInput("x");
    // Returns once the new worker is past its purge, so the "y" fed below cannot be thrown away.
    SerialPortInfo* again = OpenAndList(3);
    ASSERT_NE(again, nullptr);
    // One open by the link that is gone and one by this one.
    EXPECT_EQ(three->OpenCount(), 2);
    EXPECT_EQ(link.Records().size(), 1u);
    three->FeedInput("y");
    ASSERT_TRUE(sink.WaitForBytes(1));
    EXPECT_EQ(sink.Records().back(), again);
}

TEST_F(SerialLinkTest, TwoLinksInOneProcessKeepTheirPortsSinksAndMessagesApart) {
    auto three = ports.AddComPort(3);
    auto four = ports.AddComPort(4);
    CRecordingSink otherSink;
    CRecordingPresenter otherPresenter;
    // Both links draw on the same scripted ports but have their own sink and presenter. Declared
    // after those two, it is destroyed before them.
    CSerialLink other(&otherSink, &otherPresenter, ports.Backends());

    SerialPortInfo* mine = OpenAndList(3);
    ASSERT_NE(mine, nullptr);
    SerialPortInfo* theirs = other.OpenSerialPort(4, kBaud);
    ASSERT_NE(theirs, nullptr);
    // Opened without the helper, so the wait for the worker has to be done here before any input
    // is fed.
    ASSERT_TRUE(four->WaitForCalls("Arm", 1));
    EXPECT_FALSE(link.HasSerialPort(4));
    EXPECT_FALSE(other.HasSerialPort(3));

    three->FeedInput("a");
    four->FeedInput("bc");
    ASSERT_TRUE(sink.WaitForBytes(1));
    ASSERT_TRUE(otherSink.WaitForBytes(2));
    EXPECT_EQ(sink.Records(), std::vector<SerialPortInfo*>{mine});
    // The sink notes the record once per byte, so "bc" gives two entries.
    EXPECT_EQ(otherSink.Records(), (std::vector<SerialPortInfo*>{theirs, theirs}));

    // A port held by the other link cannot be opened here; the box is this
    // link's, the reason comes back with the open.
    const PortOpening refused = link.OpenPort(4, kBaud);
    EXPECT_EQ(refused.record, nullptr);
    EXPECT_EQ(refused.failure.code, EBUSY);
    // The port's access message and the link's own.
    EXPECT_EQ(presenter.Messages().size(), 2u);
    EXPECT_TRUE(otherPresenter.Messages().empty());
}

// OpenPort returns the failure beside the record, where OpenSerialPort gives only null.
TEST_F(SerialLinkTest, OpenGivesTheReasonOfAFailure) {
    auto device = ports.AddComPort(6);
    device->FailNext(ScriptedCall::Open, EACCES);
    EXPECT_EQ(link.OpenPort(6, kBaud).failure.code, EACCES);
    // A number that names no device at all: no reason, no message.
    const size_t shown = presenter.Messages().size();
    const PortOpening none = link.OpenPort(160, kBaud);
    EXPECT_EQ(none.record, nullptr);
    // An Ok failure therefore does not mean that the port opened; callers must test the record for
    // null.
    EXPECT_TRUE(none.failure.Ok());
    EXPECT_EQ(presenter.Messages().size(), shown);
}

TEST_F(SerialLinkTest, APrefixedTraceWritesEachTextAsALineOfItsOwn) {
    auto device = ports.AddComPort(3);
    // A temporary file lets the test read back what was traced. The test owns it and closes it
    // after the link that writes to it has gone.
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    {
        // The block ends the link, and with it the worker that also writes to the stream, before
        // the text is read.
        CSerialLink traced(&sink, &presenter, ports.Backends(), CPortTrace(stream, "COM3: "));
        SerialPortInfo* record = traced.OpenSerialPort(3, kBaud);
        ASSERT_NE(record, nullptr);
        traced.SendHexCommand(*record, "41");
        ASSERT_TRUE(WaitForWrites(*device, 1));
    }
    std::rewind(stream);
    std::string text;
    // Lines longer than the buffer arrive in pieces, which the loop joins again.
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, stream) != nullptr) text += buffer;
    std::fclose(stream);
    EXPECT_EQ(text.rfind("COM3: cComCommand====41\n", 0), 0u) << text;
    // The first line has no newline before it, so a match proves that a later line carries the
    // prefix too.
    EXPECT_NE(text.find("\nCOM3: "), std::string::npos) << text;
    EXPECT_NE(text.find(":[Send Finish]\r\n"), std::string::npos) << text;
}

TEST_F(SerialLinkTest, StopAllReleasesAWorkerWaitingForABox) {
    auto device = ports.AddComPort(3);
    SerialPortInfo* record = OpenAndList(3);
    ASSERT_NE(record, nullptr);
    // Keeps the worker's box open, so the worker stays blocked in it until something releases it.
    presenter.HoldPosted(true);
    // The failed write is what makes the worker show a box.
    device->FailNext(ScriptedCall::WriteAll, EIO);
    link.SendHexCommand(record->serialPort, "41");
    ASSERT_TRUE(presenter.WaitForMessages(1));

    // Runs on another thread so that a StopAll that hangs shows up as a time-out instead of
    // blocking the test.
    auto stopped = std::async(std::launch::async, [this] { link.StopAll(); });
    // Stored before CloseAll, which would also free the worker and so hide a StopAll that could
    // not. The check comes after it, so that even a failing run lets the wait below finish.
    const bool released = stopped.wait_for(kScriptWaitLimit) == std::future_status::ready;
    presenter.CloseAll();
    EXPECT_TRUE(released);
    stopped.wait();
    EXPECT_FALSE(record->serialPort->IsWorkerRunning());
}

// Goes through the IPortLink interface for each call and checks the effects on the link and the
// device. The open already lists the record, so the append leaves one entry, and the second open
// returns the same record.
TEST_F(SerialLinkTest, TheSequencersSeamReachesTheLink) {
    auto device = ports.AddComPort(8);
    IPortLink& seam = link;
    SerialPortInfo* record = seam.OpenSerialPort(8, kBaud);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(seam.HasSerialPort(8));
    seam.AppendSerialPort(record);
    EXPECT_EQ(link.Records().size(), 1u);
    EXPECT_EQ(seam.OpenSerialPort(8, kBaud), record);
    seam.SendHexCommand(*record, "0A0B");
    ASSERT_TRUE(WaitForWrites(*device, 1));
    EXPECT_EQ(device->Writes().front(), (std::vector<unsigned char>{0x0A, 0x0B}));
}

}  // namespace
