// The serial link when the device goes away and comes back, and the port
// notices for its link in the port directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "devsim/profile.h"
#include "devsim/reply_builder.h"
#include "protocol/commands.h"
#include "serial/discovery/port_notices.h"
#include "serial/serialport.h"
#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

using HangUpTest = DeviceExchangeTest;

TEST_F(HangUpTest, MidReplyFailsThePortAndItOpensAgainOnceTheDeviceIsBack) {
    devsim::ProfileLoad profile = devsim::LoadProfileFile(VARNEL_DEVSIM_DEFAULT_PROFILE);
    const int itemsFrameSize =
        static_cast<int>(devsim::ItemsReplyText(profile.params).size()) + varnel::kFrameOverhead;
    const int cutAfter = 60;
    ASSERT_GT(itemsFrameSize, cutAfter);
    auto device =
        StartDevice({"--hangup-after", std::to_string(cutAfter), "--reopen-after-ms", "300"});
    sequencer.OnGetParamList();
    SerialPortInfo* record = sequencer.CurrentRecord();
    ASSERT_NE(record, nullptr);
    CSerialPort* port = record->serialPort;
    ASSERT_NE(port, nullptr);

    // The worker meets the hang-up, closes the device and ends as failed.
    ASSERT_TRUE(RunUntil([&] {
        return !port->IsWorkerRunning() && port->GetWorkerExitCode() == CSerialPort::kExitFailed;
    })) << device->ErrorOutput();
    EXPECT_FALSE(port->IsOpen());
    EXPECT_FALSE(presenter.Titles().empty());  // the user was told
    EXPECT_LE(counting.Bytes(), cutAfter);
    EXPECT_EQ(window.treeBuilds, 0);

    ASSERT_TRUE(device->WaitReady()) << device->ErrorOutput();
    SerialPortInfo* reopened = link.OpenSerialPort(kDeviceCom, kParamBaudRate);
    ASSERT_EQ(reopened, record);  // the same record, its port open again
    EXPECT_TRUE(port->IsOpen());
    EXPECT_TRUE(RunUntil([&] { return port->IsWorkerRunning(); }));

    // The frame cut off by the hang-up is gone, so the first request after
    // the device is back reads the whole table.
    sequencer.OnGetParamList();
    ASSERT_TRUE(RunUntil([&] { return window.treeBuilds > 0; })) << device->ErrorOutput();
    EXPECT_EQ(window.treeBuilds, 1);
    EXPECT_EQ(table[0].name, "baud");
    EXPECT_EQ(table[0].value, "0001c200");
    EXPECT_TRUE(window.messages.empty());
}

class PortNoticeTest : public DeviceExchangeTest {
  protected:
    using Notice = std::pair<bool, int>;
    bool WaitFor(Notice notice) {
        return RunUntil([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return std::find(notices.begin(), notices.end(), notice) != notices.end();
        });
    }
    void Record(bool arrived, int number) {
        std::lock_guard<std::mutex> lock(mutex);
        notices.emplace_back(arrived, number);
    }
    std::mutex mutex;
    std::vector<Notice> notices;
};

TEST_F(PortNoticeTest, ReportTheDeviceLinkAppearingAndLeaving) {
    CPortNotices::Sources linksOnly;
    linksOnly.udev = false;
    CPortNotices watcher([this](bool arrived, int number) { Record(arrived, number); }, linksOnly);
    ASSERT_TRUE(watcher.WatchesLinks());

    auto device = StartDevice();
    EXPECT_TRUE(WaitFor({true, kDeviceCom}));
    EXPECT_EQ(device->Stop(), 0);
    EXPECT_TRUE(WaitFor({false, kDeviceCom}));
}

}  // namespace
}  // namespace e2e
