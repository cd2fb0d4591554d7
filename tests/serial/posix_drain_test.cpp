// A write on the POSIX back end is done when its bytes have left the
// driver: the wait for an empty output queue, its time-out, a stop during
// it, and ttys that keep no count.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "pseudo_terminal.h"
#include "serial/event_fd.h"
#include "slow_line_backend.h"

namespace {

constexpr auto kDrainLimit = std::chrono::seconds(10);
const std::string kCommand = "QKTW-drain";

class DrainTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty.Valid());
        ASSERT_TRUE(backend.OpenDevice(pty.SlavePath()).Ok());
        SerialSettings settings;
        settings.baudRate = 115200;
        ASSERT_TRUE(backend.SetSettings(settings).Ok());
    }

    SerialStatus Write() {
        return backend.WriteAll(reinterpret_cast<const unsigned char*>(kCommand.data()),
                                static_cast<int>(kCommand.size()), stop.Fd());
    }

    PseudoTerminal pty;
    CSlowLineBackend backend;
    CEventFd stop;
};

TEST_F(DrainTest, AWriteReturnsOnlyOnceTheOutputQueueIsEmpty) {
    backend.HoldBytesFor(5);
    EXPECT_TRUE(Write().Ok());
    EXPECT_EQ(backend.Looks(), 6);  // five with bytes queued, one empty
    EXPECT_EQ(pty.Read(kCommand.size()), kCommand);
}

struct UncountedCase {
    int code;
    SerialError error;  // None: the write counts as done
};

class UncountedQueueTest : public DrainTest, public ::testing::WithParamInterface<UncountedCase> {};

TEST_P(UncountedQueueTest, ATtyThatKeepsNoCountNeedsNoWaitAndAGoneOneFails) {
    backend.FailCount(GetParam().code);
    EXPECT_EQ(Write().error, GetParam().error);
    EXPECT_EQ(backend.Looks(), 1);
}

INSTANTIATE_TEST_SUITE_P(Codes, UncountedQueueTest,
                         ::testing::Values(UncountedCase{ENOTTY, SerialError::None},
                                           UncountedCase{EINVAL, SerialError::None},
                                           UncountedCase{EIO, SerialError::BadCommand}));

TEST_F(DrainTest, ALineThatNeverDrainsEndsOnTheWriteTimeout) {
    SerialTimeouts timeouts;
    timeouts.writeTotalTimeoutConstant = 30;
    ASSERT_TRUE(backend.SetTimeouts(timeouts).Ok());
    backend.HoldBytesFor(CSlowLineBackend::kForever);
    const SerialStatus status = Write();
    EXPECT_EQ(status.code, ETIMEDOUT);
    EXPECT_EQ(pty.Read(kCommand.size()), kCommand);  // written, not yet gone
}

TEST_F(DrainTest, AStopEndsTheWaitForTheQueueToEmpty) {
    backend.HoldBytesFor(CSlowLineBackend::kForever);  // and no time-out
    auto written = std::async(std::launch::async, [this] { return Write(); });
    ASSERT_EQ(pty.Read(kCommand.size()), kCommand);
    const int looks = backend.Looks();
    const auto deadline = std::chrono::steady_clock::now() + kDrainLimit;
    while (backend.Looks() <= looks + 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GT(backend.Looks(), looks + 1);  // still waiting for the queue
    stop.Set();
    ASSERT_EQ(written.wait_for(kDrainLimit), std::future_status::ready);
    EXPECT_EQ(written.get().error, SerialError::Cancelled);
}

}  // namespace
