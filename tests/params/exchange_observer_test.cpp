// What an observer of the sequencer is told: every command as it leaves,
// with the place of each write in its chain, values entered, the store
// confirmed and each frame handled; and that watching changes nothing the
// device or the window sees.
#include "params/exchange_observer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "params/exchange_messages.h"
#include "params/sequencer.h"
#include "protocol/commands.h"
#include "tests/params/exchange_rig.h"

namespace {

using Events = std::vector<std::string>;

// Records each call as one line: "sent #SET_a_ 1/2 chain", "values",
// "stored", "frame 4" (the state the record awaits after the frame). A
// frame is reported once it has been handled, so after the command its
// reply led to.
class CRecordingObserver : public IExchangeObserver {
  public:
    void OnCommandSent(const ExchangeCommand& sent) override {
        std::string line = "sent " + sent.command;
        if (sent.writeIndex > 0) {
            line += " " + std::to_string(sent.writeIndex) + "/" + std::to_string(sent.writeCount);
        }
        if (sent.startsChain) line += " chain";
        events.push_back(line);
        records.push_back(sent.record);
        ports.push_back(sent.comNumber);
    }
    void OnValuesEntered(const SerialPortInfo& record) override {
        events.push_back("values");
        records.push_back(&record);
    }
    void OnStoreConfirmed() override { events.push_back("stored"); }
    void OnFrameHandled(const SerialPortInfo& record) override {
        events.push_back("frame " + std::to_string(record.exchangeState));
    }

    Events events;
    std::vector<const SerialPortInfo*> records;
    std::vector<int> ports;
};

std::vector<DeviceParam> ThreeParams() {
    return {{"a", 3, 4, "\x01\x02"}, {"b", 3, 2, "\x03"}, {"c", 3, 8, "AB"}};
}

class ExchangeObserverTest : public ::testing::Test {
  protected:
    ExchangeObserverTest() { rig.device.SetParams(ThreeParams()); }

    ExchangeRig rig{CMemoryDevice::Delivery::Synchronous};
    CRecordingObserver observer;
};

}  // namespace

TEST_F(ExchangeObserverTest, ReadIsOneChainOfItemsThenValues) {
    rig.sequencer.SetObserver(&observer);
    rig.sequencer.OnGetParamList();
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(observer.events, (Events{"sent #GET_PARAM.ITEMS chain", "sent #GET_PARAM.VALUE",
                                       "frame 4", "values", "frame 0"}));
    EXPECT_EQ(observer.ports, (std::vector<int>{kRigPort, kRigPort}));
    EXPECT_EQ(observer.records, (std::vector<const SerialPortInfo*>(3, &rig.Record())));
    // The tree is rebuilt before the observer hears of the values.
    EXPECT_EQ(rig.window.events, (Events{"highlight:-1", "tree"}));
}

TEST_F(ExchangeObserverTest, SubmitCountsEachWriteOfItsChainThenStoresAndReadsAgain) {
    rig.sequencer.SetObserver(&observer);
    rig.sequencer.OnGetParamList();
    ASSERT_TRUE(rig.Settle());
    observer.events.clear();
    rig.table[2].value = "4344";
    rig.table[2].pending = 1;
    rig.table[0].value = "0a0b";
    rig.table[0].pending = 1;

    rig.sequencer.OnSubmitParams();
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(observer.events,
              (Events{"sent #SET_a_ 1/2 chain", "sent #SET_c_ 2/2", "frame 6",
                      "sent #SAVE_PARAM.VALUE", "frame 8", "stored", "sent #GET_PARAM.ITEMS",
                      "frame 5", "sent #GET_PARAM.VALUE", "frame 4", "values", "frame 0"}));

    // A second submit counts from one again.
    observer.events.clear();
    rig.table[1].value = "09";
    rig.table[1].pending = 1;
    rig.sequencer.OnSubmitParams();
    ASSERT_TRUE(rig.Settle());
    ASSERT_FALSE(observer.events.empty());
    EXPECT_EQ(observer.events.front(), "sent #SET_b_ 1/1 chain");
}

TEST_F(ExchangeObserverTest, ImportWritesContinueTheReadingChain) {
    rig.sequencer.SetObserver(&observer);
    rig.window.onImport = [this]() {
        rig.table[1].value = "07";
        rig.table[1].pending = 1;
    };
    rig.sequencer.OnGetParamList();
    rig.sequencer.SetFileActionAfterRead(kFileActionImport);
    ASSERT_TRUE(rig.Settle());
    ASSERT_GE(observer.events.size(), 5u);
    EXPECT_EQ(Events(observer.events.begin(), observer.events.begin() + 5),
              (Events{"sent #GET_PARAM.ITEMS chain", "sent #GET_PARAM.VALUE", "frame 4", "values",
                      "sent #SET_b_ 1/1"}));
}

TEST_F(ExchangeObserverTest, AnIgnoredFrameLeavesTheWaitAsItWas) {
    rig.sequencer.SetObserver(&observer);
    rig.device.SetFault(varnel::kItemsCommand, DeviceFault::WrongCode);
    rig.sequencer.OnGetParamList();
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(observer.events, (Events{"sent #GET_PARAM.ITEMS chain", "frame 5"}));
    EXPECT_EQ(rig.Record().exchangeState, EXCH_WAIT_ITEMS);
}

// The same chains with and without an observer: the device gets the same
// commands and the window the same calls.
TEST_F(ExchangeObserverTest, WatchingChangesNothingTheDeviceOrTheWindowSees) {
    auto run = [this](IExchangeObserver* watcher) {
        rig.sequencer.SetObserver(watcher);
        rig.device.SetParams(ThreeParams());
        rig.device.SetFault("#SET_c_", DeviceFault::ErrorText);
        const size_t commandsBefore = rig.device.Commands().size();
        rig.window.events.clear();
        rig.sequencer.OnGetParamList();
        EXPECT_TRUE(rig.Settle());
        rig.table[0].value = "0a0b";
        rig.table[0].pending = 1;
        rig.table[2].value = "4344";
        rig.table[2].pending = 1;
        rig.sequencer.OnSubmitParams();
        EXPECT_TRUE(rig.Settle());
        const Events all = rig.device.Commands();
        return std::make_pair(Events(all.begin() + static_cast<long>(commandsBefore), all.end()),
                              rig.window.events);
    };
    const auto unwatched = run(nullptr);
    const auto watched = run(&observer);
    EXPECT_EQ(watched, unwatched);
    EXPECT_EQ(watched.second.back(), "message:参数;SET_c_设置失败");
    EXPECT_EQ(observer.events.back(), "frame 0");
}
