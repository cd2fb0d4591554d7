// The port object over a scripted device: opening and its settings, the
// worker's wait priorities, the receive step (batches read whole, bytes
// handed on one by one), the send mailbox and the purge before every send,
// stopping and reopening.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "protocol/protocol.h"
#include "serial/discovery/com_ports.h"
#include "serial_port_fixture.h"

namespace {

// Drives a CSerialPort over scripted devices and reads the outcome from the device's call list,
// the sink, the presenter and the captured trace. Input and send requests come from the test's
// thread, the worker turns them into steps, and a further arm tells the test that a step is
// finished. Where several events must be pending at one wait, the order is HoldWaits,
// OpenAndStart, WaitUntilParked, the events, then ReleaseWaits. The parity, stop bit, timestamp
// and errno checks call plain functions and need no port.
struct RangeCase {
    int number;
    bool opens;
};

class OpenRangeTest : public SerialPortTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(OpenRangeTest, AcceptsOnlyPortNumbersOneTo199) {
    const RangeCase& c = GetParam();
    // COM199 has no fixed device: give it one through the port directory.
    const std::filesystem::path link = std::filesystem::path(PortLinkDirectory()) / "com199";
    // Creating a link whose name exists throws, so each row must remove its own at the end. The
    // checks in between are EXPECTs, which do not return early, so a failed one does not skip the
    // removal.
    std::filesystem::create_symlink("/dev/null", link);
    auto first = ports.AddComPort(1);
    auto last = ports.AddComPort(199);

    EXPECT_EQ(OpenPort(c.number), c.opens);
    EXPECT_EQ(port->IsOpen(), c.opens);
    if (!c.opens) {
        // Nothing was touched: no device opened, nothing shown.
        EXPECT_EQ(first->OpenCount() + last->OpenCount() + device->OpenCount(), 0);
        // A number out of range leaves None and shows nothing, unlike a failed open of an accepted
        // number, which leaves Failed.
        EXPECT_EQ(port->GetCommState(), CSerialPort::CommState::None);
        EXPECT_TRUE(presenter.Messages().empty());
    }
    std::filesystem::remove(link);
}

// 1 and 199 are the accepted ends of the range, 0 and 200 their refused neighbours; -1 covers
// negative numbers.
INSTANTIATE_TEST_SUITE_P(Numbers, OpenRangeTest,
                         ::testing::Values(RangeCase{-1, false}, RangeCase{0, false},
                                           RangeCase{1, true}, RangeCase{199, true},
                                           RangeCase{200, false}));

TEST_F(SerialPortTest, OpenConfiguresTheDeviceAndPurgesIt) {
    ASSERT_TRUE(OpenPort());
    EXPECT_TRUE(port->IsOpen());
    EXPECT_EQ(port->GetPortNumber(), kTestPort);

    const std::vector<std::string> expected = {"Open",        "SetTimeouts", "SetEventMask",
                                               "GetSettings", "SetSettings", "Purge"};
    // The whole list is compared, so an added, missing or reordered device call fails here. Purge
    // comes last, after the settings are in place.
    EXPECT_EQ(device->Calls(), expected);

    const SerialTimeouts timeouts = device->Timeouts();
    // OpenPort passes 1000 for each of the five timeouts, and the device must receive each
    // multiplied by 1000.
    for (uint32_t value : {timeouts.readIntervalTimeout, timeouts.readTotalTimeoutMultiplier,
                           timeouts.readTotalTimeoutConstant, timeouts.writeTotalTimeoutMultiplier,
                           timeouts.writeTotalTimeoutConstant}) {
        EXPECT_EQ(value, 1000000u);  // 1000 s in ms
    }
    // 9 is EV_RXCHAR (1) combined with EV_CTS (8), the mask that OpenPort passes by default.
    EXPECT_EQ(device->EventMask(), 9u);
    const SerialSettings settings = device->Settings();
    EXPECT_EQ(settings.baudRate, 115200);
    EXPECT_EQ(settings.parity, SerialParity::None);
    EXPECT_EQ(settings.dataBits, 8);
    EXPECT_EQ(settings.stopBits, SerialStopBits::One);
    // The event character and the RTS mode below are not arguments of OpenPort; the device must
    // have these values after an ordinary open.
    EXPECT_EQ(settings.eventChar, 'q');
    EXPECT_EQ(settings.rtsControl, RtsControl::Enable);
    EXPECT_TRUE(presenter.Messages().empty());
}

struct ParityCase {
    char letter;
    SerialParity parity;
};

class ParityMappingTest : public ::testing::TestWithParam<ParityCase> {};

TEST_P(ParityMappingTest, MapsTheLetterInEitherCase) {
    EXPECT_EQ(MapParity(GetParam().letter), GetParam().parity);
}

// 'x' and the null character name no parity and map to None, so an unknown letter is not an error.
INSTANTIATE_TEST_SUITE_P(
    Letters, ParityMappingTest,
    ::testing::Values(ParityCase{'E', SerialParity::Even}, ParityCase{'e', SerialParity::Even},
                      ParityCase{'M', SerialParity::Mark}, ParityCase{'m', SerialParity::Mark},
                      ParityCase{'N', SerialParity::None}, ParityCase{'O', SerialParity::Odd},
                      ParityCase{'o', SerialParity::Odd}, ParityCase{'S', SerialParity::Space},
                      ParityCase{'s', SerialParity::Space}, ParityCase{'x', SerialParity::None},
                      ParityCase{'\0', SerialParity::None}));

struct StopBitCase {
    // A code, not a number of stop bits: 0 means one, 1 means one and a half, 2 means two.
    int code;
    SerialStopBits stopBits;
};

class StopBitMappingTest : public ::testing::TestWithParam<StopBitCase> {};

TEST_P(StopBitMappingTest, MapsTheCodeAndFallsBackToOne) {
    EXPECT_EQ(MapStopBits(GetParam().code), GetParam().stopBits);
}

// 3 and -1 lie just outside the known codes and give One, the same as code 0.
INSTANTIATE_TEST_SUITE_P(Codes, StopBitMappingTest,
                         ::testing::Values(StopBitCase{0, SerialStopBits::One},
                                           StopBitCase{1, SerialStopBits::OneAndHalf},
                                           StopBitCase{2, SerialStopBits::Two},
                                           StopBitCase{3, SerialStopBits::One},
                                           StopBitCase{-1, SerialStopBits::One}));

TEST_F(SerialPortTest, OpenPassesTheMappedParityAndStopBitsToTheDevice) {
    // Uses values that differ from the fixture's defaults 'N' and 0, so settings left at the
    // defaults would not pass.
    ASSERT_TRUE(OpenPort(kTestPort, 'o', 2));
    EXPECT_EQ(device->Settings().parity, SerialParity::Odd);
    EXPECT_EQ(device->Settings().stopBits, SerialStopBits::Two);
}

TEST_F(SerialPortTest, EveryReceivedByteGoesToTheSinkInOrderWithTheRecord) {
    OpenAndStart();
    // The length is given because the text contains a zero byte; built from the literal alone, the
    // string would end after "AB".
    device->FeedInput(std::string("AB\0C", 4));
    ASSERT_TRUE(sink.WaitForBytes(4));
    EXPECT_EQ(sink.Bytes(), Bytes(std::string("AB\0C", 4)));
    // The sink must get the very object handed to StartWorker, not a copy, since receivers keep
    // their progress in it.
    for (SerialPortInfo* delivered : sink.Records()) {
        EXPECT_EQ(delivered, &record);
    }
    // What the driver held was taken with one read, after a look at the
    // queue.
    const auto calls = device->Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Read 4"), 1);
    // The index i - 1 is valid because "Open" is the first recorded call, so no read stands at
    // index 0. The rfind with position 0 is a test for a prefix.
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].rfind("Read", 0) == 0) {
            EXPECT_EQ(calls[i - 1], "InputCount");
            EXPECT_EQ(calls[i], "Read 4");
        }
    }
}

// Gives bytes that reveal lost or swapped blocks. i * 31 alone repeats every 256 bytes; adding i /
// 256 shifts each block, so index 0 gives 0 and index 256 gives 7936 + 1, which is 1 as a byte.
std::vector<unsigned char> Pattern(size_t size) {
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>(i * 31 + i / 256);
    }
    return bytes;
}

// Keeps the reads in order with the size each one asked for, as in "Read 904".
std::vector<std::string> ReadCalls(const std::vector<std::string>& calls) {
    std::vector<std::string> reads;
    for (const std::string& call : calls) {
        if (call.rfind("Read", 0) == 0) {
            reads.push_back(call);
        }
    }
    return reads;
}

TEST_F(SerialPortTest, MoreInputThanOneBatchHoldsIsReadInBoundedBatchesInOrder) {
    device->HoldWaits();
    OpenAndStart();
    ASSERT_TRUE(device->WaitUntilParked());
    // 904 bytes over the limit makes exactly two reads: one of kReceiveBatchLimit and one for the
    // rest. The worker is parked, so its first look at the queue already sees the whole input.
    const std::vector<unsigned char> input = Pattern(kReceiveBatchLimit + 904);
    device->FeedInput(input);
    device->ReleaseWaits();
    ASSERT_TRUE(sink.WaitForBytes(input.size()));
    EXPECT_EQ(sink.Bytes(), input);
    EXPECT_EQ(ReadCalls(device->Calls()),
              (std::vector<std::string>{"Read " + std::to_string(kReceiveBatchLimit), "Read 904"}));
}

TEST_F(SerialPortTest, ADriverThatHandsOverLessThanItCountedIsReadAgainInOrder) {
    // The device gives at most 3 bytes per read: of 8 queued it hands over 3, then 3 of the
    // remaining 5, then the last 2.
    device->LimitReads(3);
    device->HoldWaits();
    OpenAndStart();
    ASSERT_TRUE(device->WaitUntilParked());
    device->FeedInput("ABCDEFGH");
    ::testing::internal::CaptureStdout();
    // The worker is released after the capture begins, so the trace of its receive step falls
    // inside it.
    device->ReleaseWaits();
    ASSERT_TRUE(sink.WaitForBytes(8));
    // The last byte's arrival does not show that the step is over; the second arm does, and the
    // capture is taken after it.
    ASSERT_TRUE(WaitForArms(2));
    const std::string trace = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(sink.Bytes(), Bytes("ABCDEFGH"));
    // Each read asks for what the queue holds; all within one receive step.
    EXPECT_EQ(ReadCalls(device->Calls()), (std::vector<std::string>{"Read 8", "Read 5", "Read 2"}));
    // regex_match must cover the whole capture, so three reads may leave just one trace line.
    EXPECT_TRUE(std::regex_match(
        trace, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\[BeginReceive\]\r\n)")))
        << trace;
}

// Recognises frames in the bytes it is handed, as the sequencer does.
class FrameSink : public IReceiveSink {
  public:
    // Runs on the worker. UartReviceAnalysis gathers bytes in the record's buffer and reports when
    // a frame is complete; the frame is copied out at its rxLength, because the buffer is used
    // again for the next one.
    void OnReceiveByte(unsigned char byte, SerialPortInfo& record) override {
        std::lock_guard<std::mutex> guard(mutex);
        ++bytesSeen;
        pendingLength = record.rxLength;
        if (UartReviceAnalysis(byte, record.rxBuffer, &record.rxLength)) {
            frames.emplace_back(record.rxBuffer, record.rxBuffer + record.rxLength);
            // Starts the next frame at the front of the buffer; without it, new bytes would be
            // added behind the finished frame.
            record.rxLength = 0;
        }
        // A copy of the length kept under the lock, so the test can ask for it without reading the
        // record while the worker changes it.
        pendingLength = record.rxLength;
    }
    size_t BytesSeen() {
        std::lock_guard<std::mutex> guard(mutex);
        return bytesSeen;
    }
    int PendingLength() {
        std::lock_guard<std::mutex> guard(mutex);
        return pendingLength;
    }

    std::mutex mutex;
    size_t bytesSeen = 0;
    int pendingLength = 0;
    // Read by the test without the lock, which is sound just because the worker has been stopped
    // by then.
    std::vector<std::vector<unsigned char>> frames;
};

// Builds the frame with the program's own helpers instead of spelling out its layout. The string
// serves as a byte container and is copied by its range, so zero bytes survive.
std::vector<unsigned char> FrameBytes(const std::string& code, const std::string& text) {
    const std::string bytes = ChangeCharstr2Hexstr(getMTKCmd(code, text));
    return {bytes.begin(), bytes.end()};
}

TEST_F(SerialPortTest, FramesSplitAcrossBatchesOrSharingOneComeOutWholeAndInOrder) {
    FrameSink frameSink;
    // MakePort hands this pointer to the port's constructor, so it must be set before the first
    // OpenAndStart; a later change would not reach that port.
    receiveSink = &frameSink;
    const std::vector<unsigned char> first = FrameBytes("0005", ";GET_PARAM.ITEMS_OK_&a+3+4");
    const std::vector<unsigned char> second = FrameBytes("0006", ";GET_PARAM.VALUE_OK_&a_4_abcd");
    const std::vector<unsigned char> third = FrameBytes("0008", ";SAVE_PARAM.VALUE_OK");

    // Batch 1: the first frame and the head of the second. Batch 2: the
    // rest of the second, the third whole.
    std::vector<unsigned char> batch1 = first;
    batch1.insert(batch1.end(), second.begin(), second.begin() + 5);
    std::vector<unsigned char> batch2(second.begin() + 5, second.end());
    batch2.insert(batch2.end(), third.begin(), third.end());

    device->HoldWaits();
    OpenAndStart();
    ASSERT_TRUE(device->WaitUntilParked());
    device->FeedInput(batch1);
    device->ReleaseWaits();
    // The count and the pending length change under one lock, so once the whole batch is counted
    // the length read next belongs to its last byte.
    ASSERT_TRUE(WaitUntilTrue([&] { return frameSink.BytesSeen() == batch1.size(); }));
    // The bytes after the first frame wait in the receive buffer.
    EXPECT_EQ(frameSink.PendingLength(), 5);
    // Fed after the first batch has been handed on completely, so the two cannot merge into one
    // read.
    device->FeedInput(batch2);
    ASSERT_TRUE(
        WaitUntilTrue([&] { return frameSink.BytesSeen() == batch1.size() + batch2.size(); }));
    // The sink is a local while the port lives until TearDown, so the worker must end before the
    // test returns. It also makes the frames and the record free to read.
    port->StopWorker();
    EXPECT_EQ(frameSink.frames, (std::vector<std::vector<unsigned char>>{first, second, third}));
    EXPECT_EQ(record.rxLength, 0);
}

TEST_F(SerialPortTest, APortEventWithAnEmptyQueueTracesOneReceiveStepAndDeliversNothing) {
    OpenAndStart();
    ASSERT_TRUE(WaitForArms(1));
    ::testing::internal::CaptureStdout();
    device->RaisePortEvent();
    // The second arm marks the end of the step, so its trace is complete and an unexpected byte
    // would already be in the sink.
    ASSERT_TRUE(WaitForArms(2));
    const std::string trace = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(
        trace, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\[BeginReceive\]\r\n)")))
        << trace;
    EXPECT_TRUE(sink.Bytes().empty());
}

TEST_F(SerialPortTest, ASendIsWrittenAndTraced) {
    OpenAndStart();
    ASSERT_TRUE(WaitForArms(1));
    ::testing::internal::CaptureStdout();
    // The explicit length keeps the zero byte and what follows it; the request must reach the
    // device as one write of four bytes.
    Queue(std::string("\x51\x4B\0\x01", 4));
    ASSERT_TRUE(WaitForArms(2));
    const std::string trace = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(device->Writes(),
              std::vector<std::vector<unsigned char>>{Bytes(std::string("\x51\x4B\0\x01", 4))});
    EXPECT_TRUE(std::regex_match(
        trace, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\[Send Finish\]\r\n)")))
        << trace;
}

TEST_F(SerialPortTest, TheMailboxKeepsOnlyTheLastRequest) {
    // The worker is parked so that both requests arrive before it can take one. "second" is also
    // shorter than the request it replaces, so leftover bytes of the longer one would show.
    device->HoldWaits();
    OpenAndStart();
    ASSERT_TRUE(device->WaitUntilParked());
    Queue("first request");
    Queue("second");
    device->ReleaseWaits();
    ASSERT_TRUE(WaitForArms(2));
    EXPECT_EQ(device->Writes(), std::vector<std::vector<unsigned char>>{Bytes("second")});
}

TEST_F(SerialPortTest, EverySendIsPrecededByAPurge) {
    OpenAndStart();
    Queue("one");
    // Waits for the first write to finish; queued sooner, "two" could replace "one" in the mailbox
    // and leave a single write.
    ASSERT_TRUE(WaitForArms(2));
    Queue("two");
    ASSERT_TRUE(WaitForArms(3));
    const auto calls = device->Calls();
    int writes = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].rfind("Write ", 0) == 0) {
            ++writes;
            // The neighbouring call is checked instead of the number of purges, because opening
            // and the worker's start purge too.
            EXPECT_EQ(calls[i - 1], "Purge") << "before " << calls[i];
        }
    }
    EXPECT_EQ(writes, 2);
}

// With input and a send both pending, the send is answered first, and its purge empties the queue
// before "stale" can be read. The device ends with one write and no input, and the sink gets
// nothing.
TEST_F(SerialPortTest, InputNotReadBeforeASendIsDiscardedByItsPurge) {
    device->HoldWaits();
    OpenAndStart();
    ASSERT_TRUE(device->WaitUntilParked());
    device->FeedInput("stale");
    Queue("cmd");
    device->ReleaseWaits();
    ASSERT_TRUE(WaitForArms(2));
    EXPECT_EQ(WaitResults().front(), "Wait:Send");
    EXPECT_EQ(device->PendingInput(), 0u);
    EXPECT_EQ(device->Writes().size(), 1u);
    EXPECT_TRUE(sink.Bytes().empty());
}

struct PortPriorityCase {
    bool input;
    bool send;
    bool stop;
    const char* first;  // what the wait answers
};

class WaitPriorityTest : public SerialPortTest,
                         public ::testing::WithParamInterface<PortPriorityCase> {};

TEST_P(WaitPriorityTest, StopGoesBeforeSendAndSendBeforeInput) {
    const PortPriorityCase& c = GetParam();
    // All the row's events must be pending before the wait answers; with a free worker, the first
    // one raised would win whatever its priority.
    device->HoldWaits();
    OpenAndStart();
    ASSERT_TRUE(device->WaitUntilParked());
    if (c.input) {
        device->FeedInput("in");
    }
    if (c.send) {
        Queue("out");
    }
    if (c.stop) {
        // RequestStop just leaves the request. StopWorker also waits for the worker's end, which
        // cannot come while the wait is held.
        port->RequestStop();
    }
    device->ReleaseWaits();
    // Waits for the first recorded answer instead of a second arm, because a worker that is
    // stopped does not arm again.
    ASSERT_TRUE(device->WaitUntil([](const CScriptedDevice& d) {
        for (const std::string& call : d.CallsLocked()) {
            if (call.rfind("Wait:", 0) == 0) {
                return true;
            }
        }
        return false;
    }));
    EXPECT_EQ(WaitResults().front(), c.first);
    if (c.stop) {
        // Waits for the worker's end, so the exit code is final and the empty lists show that the
        // pending send and input were dropped, not just late.
        port->StopWorker();
        EXPECT_EQ(port->GetWorkerExitCode(), CSerialPort::kExitStopped);
        EXPECT_TRUE(device->Writes().empty());
        EXPECT_TRUE(sink.Bytes().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Events, WaitPriorityTest,
                         ::testing::Values(PortPriorityCase{true, false, false, "Wait:PortEvent"},
                                           PortPriorityCase{true, true, false, "Wait:Send"},
                                           PortPriorityCase{false, true, true, "Wait:Stop"},
                                           PortPriorityCase{true, false, true, "Wait:Stop"},
                                           PortPriorityCase{true, true, true, "Wait:Stop"}));

TEST_F(SerialPortTest, AStopEndsTheWorkerWithCode100AndClosesTheDevice) {
    OpenAndStart();
    ASSERT_TRUE(WaitForArms(1));
    // StopWorker returns after the worker has ended and the device is closed, so the checks follow
    // without waiting.
    port->StopWorker();
    EXPECT_EQ(port->GetWorkerExitCode(), CSerialPort::kExitStopped);
    EXPECT_FALSE(port->IsWorkerRunning());
    EXPECT_EQ(port->GetCommState(), CSerialPort::CommState::None);
    EXPECT_FALSE(port->IsOpen());
    EXPECT_FALSE(device->IsOpen());
}

TEST_F(SerialPortTest, AStoppedPortOpensAndRunsAgainOnTheSameObject) {
    OpenAndStart();
    port->StopWorker();
    // The arm count is taken again before this start, so the wait is for the new worker's first
    // arm and not for the old one's.
    OpenAndStart();
    device->FeedInput("x");
    ASSERT_TRUE(sink.WaitForBytes(1));
    EXPECT_EQ(device->OpenCount(), 2);
}

TEST_F(SerialPortTest, OpenStopsAWorkerThatStillRuns) {
    OpenAndStart();
    ASSERT_TRUE(WaitForArms(1));
    // OpenPort alone starts no new worker, so the exit code read next is still that of the worker
    // this open had to stop.
    ASSERT_TRUE(OpenPort());
    EXPECT_EQ(port->GetWorkerExitCode(), CSerialPort::kExitStopped);
    EXPECT_TRUE(port->IsOpen());
    EXPECT_TRUE(device->IsOpen());
}

TEST_F(SerialPortTest, DestroyingAPortStopsItsWorkerAndClosesTheDevice) {
    OpenAndStart();
    ASSERT_TRUE(WaitForArms(1));
    // The destructor must finish the stop before it returns, as the device is checked straight
    // away. TearDown's own reset then meets an empty pointer, which is harmless.
    port.reset();
    EXPECT_FALSE(device->IsOpen());
}

TEST_F(SerialPortTest, AWriteOnAPortThatIsNotOpenIsDropped) {
    // Queue uses the port directly, so the object must exist first; elsewhere OpenPort makes it.
    MakePort();
    Queue("never opened");
    // 150 is within the accepted range, so the attempt reaches the device and leaves Failed, where
    // a refused number would leave None.
    EXPECT_FALSE(OpenPort(150));  // no device behind COM150
    Queue("failed open");
    EXPECT_EQ(port->GetCommState(), CSerialPort::CommState::Failed);
    EXPECT_TRUE(device->Writes().empty());
}

TEST_F(SerialPortTest, ARequestLongerThanTheSendBufferIsDroppedWhole) {
    // The send buffer is set to 4 bytes: "12345" is one too long and is dropped, "1234" fits
    // exactly. OpenAndStart cannot be used because it opens with the default size.
    ASSERT_TRUE(OpenPort(kTestPort, 'N', 0, EV_RXCHAR | EV_CTS, 4));
    ASSERT_TRUE(port->StartWorker(&record));
    ASSERT_TRUE(WaitForArms(1));
    Queue("12345");
    Queue("1234");
    ASSERT_TRUE(WaitForArms(2));
    EXPECT_EQ(device->Writes(), std::vector<std::vector<unsigned char>>{Bytes("1234")});
}

TEST_F(SerialPortTest, TheReceiveSinkMaySendFromTheWorker) {
    // The action runs on the worker inside its receive step, so QueueWrite may do no more than
    // leave the request there. Waiting for the write at this point would hang, since the same
    // thread has to carry it out.
    sink.SetAction([this](unsigned char byte, SerialPortInfo&) {
        if (byte == '?') {
            Queue("answer");
        }
    });
    OpenAndStart();
    device->FeedInput("?");
    ASSERT_TRUE(
        device->WaitUntil([](const CScriptedDevice& d) { return !d.WritesLocked().empty(); }));
    EXPECT_EQ(device->Writes().front(), Bytes("answer"));
}

class RecordingOwner : public IPortOwner {
  public:
    // Called while the worker handles an event, as the test's thread may be reading the list,
    // hence the lock.
    void OnPortNotification(int message, int portNumber) override {
        std::lock_guard<std::mutex> guard(mutex);
        notifications.emplace_back(message, portNumber);
    }
    // Returns a copy, so the caller can compare it after the lock is released.
    std::vector<std::pair<int, int>> Notifications() {
        std::lock_guard<std::mutex> guard(mutex);
        return notifications;
    }

  private:
    std::mutex mutex;
    std::vector<std::pair<int, int>> notifications;
};

TEST_F(SerialPortTest, AnOwnerHearsOfEachConfiguredEventBitInOrder) {
    RecordingOwner owner;
    ASSERT_TRUE(OpenPort(kTestPort, 'N', 0, EV_RXCHAR | EV_RING | EV_CTS | EV_ERR, 102400, &owner));
    ASSERT_TRUE(port->StartWorker(&record));
    ASSERT_TRUE(WaitForArms(1));
    device->RaisePortEvent();
    ASSERT_TRUE(WaitForArms(2));
    // One raised event reports the configured bits in a fixed order, CTS, line error, ring,
    // whatever their order in the mask above. EV_RXCHAR is configured too but gives the owner no
    // notification.
    const std::vector<std::pair<int, int>> expected = {
        {kNotifyCtsChanged, kTestPort}, {kNotifyLineError, kTestPort}, {kNotifyRing, kTestPort}};
    EXPECT_EQ(owner.Notifications(), expected);
}

// Checks just the shape, digits and separators, because the time itself changes from run to run.
TEST(FormatTimestampTest, GivesTheLocalDateAndTime) {
    EXPECT_TRUE(
        std::regex_match(FormatTimestamp(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
}

struct ErrnoCase {
    int code;
    SerialError error;
};

class ErrnoClassificationTest : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(ErrnoClassificationTest, NamesTheFailureRuleOfEachErrno) {
    EXPECT_EQ(ClassifyErrno(GetParam().code), GetParam().error);
}

// EBUSY falls in the same class as EACCES and EPERM although its opening text lacks the dialout
// advice, so that advice cannot be chosen by the class alone. Codes without a rule of their own,
// such as EPROTO and ETIMEDOUT, become Other.
INSTANTIATE_TEST_SUITE_P(Codes, ErrnoClassificationTest,
                         ::testing::Values(ErrnoCase{0, SerialError::None},
                                           ErrnoCase{ENOENT, SerialError::FileNotFound},
                                           ErrnoCase{EACCES, SerialError::AccessDenied},
                                           ErrnoCase{EPERM, SerialError::AccessDenied},
                                           ErrnoCase{EBUSY, SerialError::AccessDenied},
                                           ErrnoCase{EBADF, SerialError::InvalidHandle},
                                           ErrnoCase{EIO, SerialError::BadCommand},
                                           ErrnoCase{ENXIO, SerialError::BadCommand},
                                           ErrnoCase{ENODEV, SerialError::BadCommand},
                                           ErrnoCase{EINVAL, SerialError::InvalidParameter},
                                           ErrnoCase{ECANCELED, SerialError::Cancelled},
                                           ErrnoCase{EPROTO, SerialError::Other},
                                           ErrnoCase{ETIMEDOUT, SerialError::Other}));

}  // namespace
