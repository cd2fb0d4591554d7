/*
 * Runs the sequencer against a device held in memory and checks the commands sent, the table, the
 * window's events and the state left in the port's record. A read sends the items command, whose
 * reply leads to the values command, whose reply fills the table and rebuilds the tree. A submit
 * sends a set command for one pending entry at a time, then the save command, and then reads
 * again. Received bytes collect in the record, and a whole frame is posted to a queue, so the
 * tests call Settle, or run the queue, before they look at what a reply did.
 */
#include "params/sequencer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "params/exchange_messages.h"
#include "protocol/commands.h"
#include "protocol/protocol.h"
#include "tests/params/case_name.h"
#include "tests/params/exchange_rig.h"

namespace {

using Delivery = CMemoryDevice::Delivery;
using Commands = std::vector<std::string>;

const std::string kItems = varnel::kItemsCommand;
const std::string kValues = varnel::kValuesCommand;
const std::string kSave = varnel::kSaveCommand;

// The values are given with their lengths, because b starts with a zero byte and would otherwise
// be empty. Its "&" is also the separator between segments of a values reply, so a read that
// returns b whole has relied on the stated length.
std::vector<DeviceParam> ThreeParamsWithZeroByte() {
    return {{"a", 3, 4, std::string("\x01\x02", 2)},
            {"b", 2, 2, std::string("\x00\x26\x10", 3)},  // zero byte and '&' in the value
            {"c", 1, 8, "AB"}};
}

// Gives the bytes of a reply as they come over the port. The tests use code "0005" for items
// replies and "0006" for values replies. A text with a zero byte must come in as a std::string
// built with its length.
std::vector<unsigned char> Frame(const std::string& code, const std::string& text) {
    std::string bytes = ChangeCharstr2Hexstr(getMTKCmd(code, text));
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

// Runs its tests twice, with replies delivered from a worker thread and synchronously, since the
// outcome must not depend on which it is.
class SequencerChain : public ::testing::TestWithParam<Delivery> {
  protected:
    SequencerChain() : rig(GetParam()) { rig.device.SetParams(ThreeParamsWithZeroByte()); }

    // Brings the table to the device's values and forgets what the window showed meanwhile. The
    // device's list of commands is not cleared, so the lists expected after this begin with the
    // items and values commands.
    void ReadOnce() {
        rig.sequencer.OnGetParamList();
        // A failed ASSERT leaves this helper but not the test that called it, which goes on with
        // its next line.
        ASSERT_TRUE(rig.Settle());
        rig.window.events.clear();
        rig.window.messages.clear();
        rig.window.highlights.clear();
        rig.window.treeRebuilds = 0;
    }

    ExchangeRig rig;
};

TEST_P(SequencerChain, ReadEntersItemsThenValuesAndRebuildsTheTree) {
    rig.sequencer.OnGetParamList();
    ASSERT_TRUE(rig.Settle());

    EXPECT_EQ(rig.device.Commands(), (Commands{kItems, kValues}));
    // One opening serves both commands of the read.
    EXPECT_EQ(rig.device.OpenCalls(), (std::vector<std::pair<int, int>>{{kRigPort, 115200}}));
    ASSERT_EQ(rig.device.Listed().size(), 1u);

    EXPECT_EQ(rig.table[0].name, "a");
    EXPECT_EQ(rig.table[0].flags, 3);
    EXPECT_EQ(rig.table[0].maxLength, 4);
    // The two raw bytes 01 02 are kept as four hex digits.
    EXPECT_EQ(rig.table[0].value, "0102");
    // b's value is read whole, its zero byte and '&' included.
    EXPECT_EQ(rig.table[1].value, "002610");
    EXPECT_EQ(rig.table[2].value, "4142");
    EXPECT_TRUE(rig.table[3].name.empty());

    // Events are listed in the order they happened: the highlight is set before the tree is
    // rebuilt.
    EXPECT_EQ(rig.window.events, (Commands{"highlight:-1", "tree"}));
    EXPECT_EQ(rig.window.tree, (Commands{"a", "b", "c"}));
    EXPECT_TRUE(rig.window.messages.empty());
    EXPECT_EQ(rig.Record().exchangeState, EXCH_IDLE);
    // The bytes of a finished frame must be gone, or the next reply would be appended to them.
    EXPECT_EQ(rig.Record().rxLength, 0);
    EXPECT_EQ(rig.sequencer.FileActionAfterRead(), 0);
}

TEST_P(SequencerChain, SubmitWritesPendingEntriesInTableOrderThenSavesThenReadsAgain) {
    ReadOnce();
    // c is marked before a, so the commands expected below show that the place in the table
    // decides, not the order of the edits.
    rig.table[2].value = "4344";  // c, index 2
    rig.table[2].pending = 1;
    rig.table[0].value = "0a0b";  // a, index 0
    rig.table[0].pending = 1;
    size_t commandsAtSubmitted = 0;
    // Notes how many commands had gone out at the moment the message appeared. Five are two for
    // the first read, two writes and the save; seven would mean that the new read had already
    // started.
    rig.window.onMessage = [&](const std::string& text) {
        if (text == kSubmittedMessage) commandsAtSubmitted = rig.device.CommandCount();
    };

    rig.sequencer.OnSubmitParams();
    ASSERT_TRUE(rig.Settle());

    // The hex text of the table is sent as raw bytes: "0a0b" as two bytes and "4344" as "CD".
    Commands expected = {kItems, kValues, "#SET_a_\x0a\x0b", "#SET_c_CD", kSave, kItems, kValues};
    EXPECT_EQ(rig.device.Commands(), expected);
    // The read starts only once "参数已提交" is closed.
    EXPECT_EQ(commandsAtSubmitted, 5u);
    EXPECT_EQ(rig.window.events,
              (Commands{"highlight:-1", std::string("message:") + kSubmittedMessage, "highlight:-1",
                        "tree"}));
    EXPECT_EQ(rig.device.SavedParams()[0].value, "\x0a\x0b");
    EXPECT_EQ(rig.device.SavedParams()[2].value, "CD");
    // These values have made the round trip: written, saved, and read back by the second read.
    EXPECT_EQ(rig.table[0].value, "0a0b");
    EXPECT_EQ(rig.table[2].value, "4344");
    EXPECT_EQ(rig.table[0].pending, 0);
    EXPECT_EQ(rig.table[2].pending, 0);
    EXPECT_EQ(rig.Record().exchangeState, EXCH_IDLE);
}

TEST_P(SequencerChain, AValueTooLongForOneFrameFailsWithoutBeingSent) {
    ReadOnce();
    // "#SET_a_" and 4081 value bytes make 4088 payload bytes: one more than
    // a frame carries.
    rig.table[0].value = std::string(2 * 4081, '5');
    rig.table[0].pending = 1;
    rig.table[2].value = "4344";
    rig.table[2].pending = 1;
    rig.sequencer.OnSubmitParams();
    ASSERT_TRUE(rig.Settle());
    // Neither "a" nor the save was sent, and "c", though short enough, was not tried either.
    EXPECT_EQ(rig.device.Commands(), (Commands{kItems, kValues}));
    EXPECT_EQ(rig.window.messages, (Commands{"参数;SET_a_设置失败"}));
    EXPECT_EQ(rig.table[0].pending, 1);  // not written: still pending, as after a refusal
    EXPECT_EQ(rig.table[2].pending, 1);  // the chain stops, as after a refused write
    EXPECT_EQ(rig.Record().exchangeState, EXCH_IDLE);

    rig.window.messages.clear();
    // "#SET_a_" is 7 bytes, and 7 + 4080 = 4087 is the largest payload a frame carries.
    rig.table[0].value = std::string(2 * 4080, '5');  // fits exactly
    rig.table[0].pending = 1;
    rig.sequencer.OnSubmitParams();
    ASSERT_TRUE(rig.Settle());
    // Index 2 is the first command after those of ReadOnce. 8160 digits "5" make 4080 bytes of
    // 0x55.
    EXPECT_EQ(rig.device.Commands().at(2), "#SET_a_" + std::string(4080, '\x55'));
}

// With no entry marked, the save goes out without a set command, and the message and the new read
// follow as usual.
TEST_P(SequencerChain, SubmitWithNothingPendingSavesAtOnce) {
    ReadOnce();
    rig.sequencer.OnSubmitParams();
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(rig.device.Commands(), (Commands{kItems, kValues, kSave, kItems, kValues}));
    EXPECT_EQ(rig.window.messages, (Commands{kSubmittedMessage}));
}

TEST_P(SequencerChain, NoiseBeforeAReplyIsSkipped) {
    rig.device.SetFault(kItems, DeviceFault::Noise);
    rig.sequencer.OnGetParamList();
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(rig.device.Commands(), (Commands{kItems, kValues}));
    // c is the last parameter, so its value shows that the chain went on to the end after the
    // noise.
    EXPECT_EQ(rig.table[2].value, "4142");
}

INSTANTIATE_TEST_SUITE_P(Deliveries, SequencerChain,
                         ::testing::Values(Delivery::Worker, Delivery::Synchronous),
                         [](const auto& info) {
                             return info.param == Delivery::Worker ? "FromAWorkerThread"
                                                                   : "Synchronously";
                         });

// --- failures and what they leave ------------------------------------------

struct FailureCase {
    const char* what;
    // Matched against the start of a command, so "#SET_b_" hits the write of b whatever its value,
    // and "#SAVE" is enough for the save command.
    const char* faultPrefix;
    DeviceFault fault;
    bool submit;             // else read
    Commands commandsAfter;  // after the first read
    Commands messages;
    // The state after the queue has settled: idle after a reported failure, still waiting when no
    // acceptable reply came.
    int32_t state;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.what;
}

class SequencerFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SequencerFailure, ShowsItsMessageAndLeavesItsState) {
    const FailureCase& c = GetParam();
    ExchangeRig rig;
    rig.device.SetParams(ThreeParamsWithZeroByte());
    rig.sequencer.OnGetParamList();
    ASSERT_TRUE(rig.Settle());
    // With a, b and c marked, a submit has to send them one by one, so a fault on b shows both
    // what went before it and what no longer follows.
    for (ParamItem& item : rig.table) {
        if (!item.name.empty()) item.pending = 1;
    }
    // Marks where the first, faultless read ends in the device's list of commands.
    size_t before = rig.device.CommandCount();

    rig.device.SetFault(c.faultPrefix, c.fault);
    if (c.submit) {
        rig.sequencer.OnSubmitParams();
    } else {
        rig.sequencer.OnGetParamList();
    }
    ASSERT_TRUE(rig.Settle());

    // Taken into one vector, because both iterators of the slice below must belong to the same
    // one.
    Commands all = rig.device.Commands();
    EXPECT_EQ(Commands(all.begin() + static_cast<long>(before), all.end()), c.commandsAfter)
        << c.what;
    EXPECT_EQ(rig.window.messages, c.messages) << c.what;
    EXPECT_EQ(rig.Record().exchangeState, c.state) << c.what;
}

// An error text ends the exchange with its message and the idle state. A wrong code, silence or a
// damaged checksum shows nothing and leaves the state waiting, with the exception of the values
// reply, whose code does not matter. A refused write of b is the last command: neither c nor the
// save follows. The texts for b are built with length 10, 7 bytes of "#SET_b_" and 3 of value,
// since the value begins with a zero byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, SequencerFailure,
    ::testing::Values(FailureCase{"items error text",
                                  "#GET_PARAM.ITEMS",
                                  DeviceFault::ErrorText,
                                  false,
                                  {"#GET_PARAM.ITEMS"},
                                  {"获取参数列表失败"},
                                  EXCH_IDLE},
                      FailureCase{"values error text",
                                  "#GET_PARAM.VALUE",
                                  DeviceFault::ErrorText,
                                  false,
                                  {"#GET_PARAM.ITEMS", "#GET_PARAM.VALUE"},
                                  {"获取参数信息失败"},
                                  EXCH_IDLE},
                      FailureCase{"set error text",
                                  "#SET_b_",
                                  DeviceFault::ErrorText,
                                  true,
                                  {"#SET_a_\x01\x02", std::string("#SET_b_\x00\x26\x10", 10)},
                                  {"参数;SET_b_设置失败"},
                                  EXCH_IDLE},
                      FailureCase{"save error text",
                                  "#SAVE_PARAM.VALUE",
                                  DeviceFault::ErrorText,
                                  true,
                                  {"#SET_a_\x01\x02", std::string("#SET_b_\x00\x26\x10", 10),
                                   "#SET_c_AB", "#SAVE_PARAM.VALUE"},
                                  {"保存参数失败"},
                                  EXCH_IDLE},
                      FailureCase{"items wrong code: ignored, still waiting",
                                  "#GET_PARAM.ITEMS",
                                  DeviceFault::WrongCode,
                                  false,
                                  {"#GET_PARAM.ITEMS"},
                                  {},
                                  EXCH_WAIT_ITEMS},
                      FailureCase{"set wrong code: ignored, still waiting",
                                  "#SET_a_",
                                  DeviceFault::WrongCode,
                                  true,
                                  {"#SET_a_\x01\x02"},
                                  {},
                                  EXCH_WAIT_SET},
                      FailureCase{"save wrong code: ignored, still waiting",
                                  "#SAVE",
                                  DeviceFault::WrongCode,
                                  true,
                                  {"#SET_a_\x01\x02", std::string("#SET_b_\x00\x26\x10", 10),
                                   "#SET_c_AB", "#SAVE_PARAM.VALUE"},
                                  {},
                                  EXCH_WAIT_SAVE},
                      FailureCase{"values wrong code: the code is not tested",
                                  "#GET_PARAM.VALUE",
                                  DeviceFault::WrongCode,
                                  false,
                                  {"#GET_PARAM.ITEMS", "#GET_PARAM.VALUE"},
                                  {},
                                  EXCH_IDLE},
                      FailureCase{"silent device: no time-out",
                                  "#GET_PARAM.ITEMS",
                                  DeviceFault::Silent,
                                  false,
                                  {"#GET_PARAM.ITEMS"},
                                  {},
                                  EXCH_WAIT_ITEMS},
                      FailureCase{"damaged checksum: dropped",
                                  "#GET_PARAM.VALUE",
                                  DeviceFault::BadChecksum,
                                  false,
                                  {"#GET_PARAM.ITEMS", "#GET_PARAM.VALUE"},
                                  {},
                                  EXCH_WAIT_VALUES}),
    NameByWhat());

TEST(SequencerFailure, FailedSetStopsTheChainAndLeavesLaterEntriesPending) {
    ExchangeRig rig;
    rig.device.SetParams(ThreeParamsWithZeroByte());
    rig.sequencer.OnGetParamList();
    ASSERT_TRUE(rig.Settle());
    for (ParamItem& item : rig.table) item.pending = item.name.empty() ? 0 : 1;
    rig.device.SetFault("#SET_b_", DeviceFault::ErrorText);
    rig.sequencer.OnSubmitParams();
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(rig.table[0].pending, 0);  // confirmed
    EXPECT_EQ(rig.table[1].pending, 1);  // refused: still to be written
    EXPECT_EQ(rig.table[2].pending, 1);
    // Calling back() on an empty list is undefined, so the test has to stop here if there was no
    // highlight.
    ASSERT_FALSE(rig.window.highlights.empty());
    EXPECT_EQ(rig.window.highlights.back(), kSubmitChangesWaiting);
}

// "参数已提交" only once every write and the store were confirmed: the next
// submit sends the refused write again.
TEST(SequencerFailure, ARefusedWriteIsSentAgainByTheNextSubmit) {
    ExchangeRig rig;
    rig.device.SetParams(ThreeParamsWithZeroByte());
    rig.sequencer.OnGetParamList();
    ASSERT_TRUE(rig.Settle());
    rig.table[1].value = "0102";
    rig.table[1].pending = 1;
    rig.device.SetFault("#SET_b_", DeviceFault::ErrorText);
    rig.sequencer.OnSubmitParams();
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(rig.window.messages, (Commands{"参数;SET_b_设置失败"}));

    // Lifts the refusal, so that the same write can succeed this time.
    rig.device.ClearFaults();
    rig.window.messages.clear();
    size_t before = rig.device.CommandCount();
    rig.sequencer.OnSubmitParams();
    ASSERT_TRUE(rig.Settle());
    Commands all = rig.device.Commands();
    Commands sent(all.begin() + static_cast<long>(before), all.end());
    // The mark on b, kept after the refusal, is what brings the write back. a and c were not
    // marked and are not sent.
    EXPECT_EQ(sent, (Commands{"#SET_b_\x01\x02", kSave, kItems, kValues}));
    EXPECT_EQ(rig.window.messages, (Commands{"参数已提交"}));
    // The second read took this from the device, so the write has arrived there.
    EXPECT_EQ(rig.table[1].value, "0102");
    EXPECT_EQ(rig.table[1].pending, 0);
}

// A value changed again while its write was on the way stays pending and
// is written once more before the store.
TEST(SequencerChainWrites, AValueChangedDuringItsWriteIsWrittenAgain) {
    ExchangeRig rig(CMemoryDevice::Delivery::Worker);
    rig.device.SetParams(ThreeParamsWithZeroByte());
    rig.sequencer.OnGetParamList();
    ASSERT_TRUE(rig.Settle());
    rig.table[0].value = "0a0b";
    rig.table[0].pending = 1;
    size_t before = rig.device.CommandCount();
    rig.sequencer.OnSubmitParams();
    // The command with 0a0b is already on its way. Its confirmation must not clear the mark,
    // because the table now holds a value the device has not been given.
    rig.table[0].value = "0c0d";  // before the reply is handled
    ASSERT_TRUE(rig.Settle());
    Commands all = rig.device.Commands();
    // Compares the first three commands of the submit: both writes of a and the save. The read
    // that follows is left out.
    Commands sent(all.begin() + static_cast<long>(before),
                  all.begin() + static_cast<long>(before) + 3);
    EXPECT_EQ(sent, (Commands{"#SET_a_\x0a\x0b", "#SET_a_\x0c\x0d", kSave}));
}

TEST(SequencerFailure, FailedValuesReplyKeepsTheRecordedFileAction) {
    ExchangeRig rig;
    rig.device.SetParams(ThreeParamsWithZeroByte());
    rig.device.SetFault(kValues, DeviceFault::ErrorText);
    rig.sequencer.OnGetParamList();
    // Has to come after OnGetParamList, which sets the action back to 0 when it starts, and before
    // Settle, which handles the replies.
    rig.sequencer.SetFileActionAfterRead(1);
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(rig.sequencer.FileActionAfterRead(), 1);
    EXPECT_EQ(rig.window.events, (Commands{std::string("message:") + kReadValuesFailedMessage}));

    // A later successful read still exports.
    rig.device.ClearFaults();
    rig.sequencer.HandleFrame(rig.Record(), {});  // too short: ignored
    // Puts the record back to waiting for values by hand. Both the state and the expected text are
    // needed for the next frame to be taken.
    rig.Record().exchangeState = EXCH_WAIT_VALUES;
    rig.Record().expectedReply = varnel::kValuesReply;
    rig.device.Inject(rig.Record(), Frame("0006", ";GET_PARAM.VALUE_OK_&a_1_\x05"));
    ASSERT_TRUE(rig.Settle());
    // The action outlived the failed read and is carried out by this reply, which then uses it up.
    EXPECT_EQ(rig.window.events.back(), "export");
    EXPECT_EQ(rig.sequencer.FileActionAfterRead(), 0);
}

// --- port choice -----------------------------------------------------------

struct PortCase {
    const char* portText;
    // The number handed to the device, whether or not opening succeeds: COM9 is tried and expected
    // here although nothing is sent.
    int openedNumber;  // -1: nothing opened
    bool sent;
    Commands messages;
};

void PrintTo(const PortCase& c, std::ostream* out) {
    *out << '"' << c.portText << '"';
}

class SequencerPortChoice : public ::testing::TestWithParam<PortCase> {};

TEST_P(SequencerPortChoice, OpensThePortAfterCom) {
    const PortCase& c = GetParam();
    // Reading and submitting choose the port by the same rule, so both are run, with a new rig so
    // that no opening is left over from the round before.
    for (bool submit : {false, true}) {
        ExchangeRig rig;
        rig.device.AddPort(12);
        rig.device.AddPort(0);
        // The commands begin with "#", so this silences the device for each of them and the chain
        // stops after its first command.
        rig.device.SetFault("#", DeviceFault::Silent);
        rig.window.portText = c.portText;
        rig.sequencer.SetFileActionAfterRead(2);
        if (submit) {
            rig.sequencer.OnSubmitParams();
        } else {
            rig.sequencer.OnGetParamList();
        }
        // Starting either action forgets the file action recorded before, even when there is no
        // port to open.
        EXPECT_EQ(rig.sequencer.FileActionAfterRead(), 0);
        ASSERT_TRUE(rig.Settle());
        std::vector<std::pair<int, int>> opened;
        if (c.openedNumber >= 0) opened.emplace_back(c.openedNumber, kParamBaudRate);
        EXPECT_EQ(rig.device.OpenCalls(), opened) << c.portText;
        EXPECT_EQ(rig.device.CommandCount() > 0, c.sent) << c.portText;
        EXPECT_EQ(rig.window.messages, c.messages) << c.portText;
    }
}

// The number is read from what follows the first three characters: "COM12" gives 12, while "COMx"
// and the too short "CO" give 0, a port the test has added. COM9 was not added, so opening fails,
// nothing is sent and this window shows no message. An empty text opens nothing and says that no
// port is available.
INSTANTIATE_TEST_SUITE_P(
    Texts, SequencerPortChoice,
    ::testing::Values(PortCase{"", -1, false, {"没有可用的串口"}}, PortCase{"COM7", 7, true, {}},
                      PortCase{"COM12", 12, true, {}}, PortCase{"COM9", 9, false, {}},
                      PortCase{"COMx", 0, true, {}}, PortCase{"CO", 0, true, {}}),
    [](const auto& info) { return CaseName(info.index, info.param.portText); });

TEST(SequencerPortChoice, ListsARecordOnlyOnce) {
    ExchangeRig rig;
    rig.sequencer.OnGetParamList();
    rig.sequencer.OnGetParamList();
    ASSERT_TRUE(rig.Settle());
    // The port is opened again by the second press, but its record is reused and must not be
    // listed a second time.
    EXPECT_EQ(rig.device.Listed().size(), 1u);
    EXPECT_EQ(rig.device.OpenCalls().size(), 2u);
}

TEST(SequencerPortChoice, PressingReadTwiceOnASilentDeviceSendsTwiceAndWaitsOnce) {
    ExchangeRig rig;
    rig.device.SetFault(kItems, DeviceFault::Silent);
    rig.sequencer.OnGetParamList();
    rig.sequencer.OnGetParamList();
    ASSERT_TRUE(rig.Settle());
    // The second press is not held back by the first one still waiting. Both share one record, so
    // there is one state and one reply to wait for.
    EXPECT_EQ(rig.device.Commands(), (Commands{kItems, kItems}));
    EXPECT_EQ(rig.Record().exchangeState, EXCH_WAIT_ITEMS);
    EXPECT_TRUE(rig.window.messages.empty());
}

// --- frames handed in by hand ---------------------------------------------

class SequencerFrames : public ::testing::Test {
  protected:
    // The device is silenced before the read starts, so no reply of its own can mix with the
    // frames the tests hand in.
    SequencerFrames() : rig(Delivery::Synchronous) {
        rig.device.SetFault("#", DeviceFault::Silent);
        rig.sequencer.OnGetParamList();  // opens the record, waits for items
    }
    // Delivers a reply and lets it be handled. The record must be in the matching waiting state
    // for it to have an effect.
    void Receive(const std::string& code, const std::string& text) {
        rig.device.Inject(rig.Record(), Frame(code, text));
        ASSERT_TRUE(rig.Settle());
    }
    ExchangeRig rig;
};

TEST_F(SequencerFrames, ItemsReplySkipsItsFirstPiece) {
    // The list is split at "&" and its first piece is dropped. A usual list starts with "&", so
    // that piece is empty; here it is "a+1+4", which is lost, and b becomes the first entry.
    Receive("0005", ";GET_PARAM.ITEMS_OK_a+1+4&b+3+8");
    EXPECT_EQ(rig.table[0].name, "b");
    EXPECT_TRUE(rig.table[1].name.empty());
    EXPECT_EQ(rig.Record().exchangeState, EXCH_WAIT_VALUES);
    EXPECT_EQ(rig.Record().expectedReply, varnel::kValuesReply);
}

TEST_F(SequencerFrames, ExpectedTextMayStandAnywhereBeforeTheFirstZeroByte) {
    Receive("0005", "xx;GET_PARAM.ITEMS_OK_&a+1+4");
    EXPECT_EQ(rig.table[0].name, "a");
    // The first reply moved the record on to waiting for values, so the wait for items is set up
    // again by hand.
    rig.Record().exchangeState = EXCH_WAIT_ITEMS;
    rig.Record().expectedReply = varnel::kItemsReply;
    rig.window.messages.clear();
    // The length covers the whole text: 2 bytes up to the zero byte, 20 of ";GET_PARAM.ITEMS_OK_"
    // and 6 of "&b+1+4". The search ends at the zero byte, does not find the expected text, and
    // the reply counts as a failure.
    Receive("0005", std::string("x\0;GET_PARAM.ITEMS_OK_&b+1+4", 28));
    EXPECT_EQ(rig.window.messages, (Commands{kReadItemsFailedMessage}));
}

TEST_F(SequencerFrames, FramesInOtherStatesAreIgnored) {
    // In none of these states is a reply awaited, so even well-formed replies must leave the
    // state, the table and the window as they were.
    for (int32_t state : {0, 1, 7, 9}) {
        rig.Record().exchangeState = state;
        Receive("0005", ";GET_PARAM.ITEMS_OK_&a+1+4");
        Receive("0006", ";GET_PARAM.VALUE_OK_&a_1_\x05");
        EXPECT_EQ(rig.Record().exchangeState, state);
        EXPECT_TRUE(rig.table[0].name.empty());
        EXPECT_TRUE(rig.window.messages.empty());
    }
}

TEST_F(SequencerFrames, ReceiveByteOnlyCollectsAndPostsWholeFrames) {
    std::vector<unsigned char> frame = Frame("0005", ";GET_PARAM.ITEMS_OK_&a+1+4");
    // Holds back the last byte, so the frame stays unfinished. Writing i + 1 on the left avoids
    // subtracting from an unsigned size.
    for (size_t i = 0; i + 1 < frame.size(); ++i)
        rig.sequencer.OnReceiveByte(frame[i], rig.Record());
    EXPECT_EQ(rig.Record().rxLength, static_cast<int32_t>(frame.size() - 1));
    EXPECT_EQ(rig.queue.Size(), 0u);
    // The last byte completes the frame, which empties the receive buffer and puts one task in the
    // queue.
    rig.sequencer.OnReceiveByte(frame.back(), rig.Record());
    EXPECT_EQ(rig.Record().rxLength, 0);
    EXPECT_EQ(rig.queue.Size(), 1u);
    EXPECT_TRUE(rig.table[0].name.empty());  // nothing happens off the UI thread
    // Handling the frame, with its changes to the table, happens here, on the thread that runs the
    // queue.
    rig.queue.RunPending();
    EXPECT_EQ(rig.table[0].name, "a");
}

TEST_F(SequencerFrames, AnUnfinishedFrameIsCompletedAcrossANewCommand) {
    std::vector<unsigned char> frame = Frame("0005", ";GET_PARAM.ITEMS_OK_&a+1+4");
    std::vector<unsigned char> head(frame.begin(), frame.begin() + 10);
    std::vector<unsigned char> tail(frame.begin() + 10, frame.end());
    // Ten bytes wait in the receive buffer while the next command goes out. Were they dropped
    // then, the tail alone would not make a frame and "a" would not be entered.
    rig.device.Inject(rig.Record(), head);
    rig.sequencer.OnGetParamList();  // rxBuffer is not reset
    rig.device.Inject(rig.Record(), tail);
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(rig.table[0].name, "a");
}

TEST_F(SequencerFrames, ExportFollowsTheValuesReplyWhenRecorded) {
    int exports = 0;
    rig.window.onExport = [&] { ++exports; };
    Receive("0005", ";GET_PARAM.ITEMS_OK_&a+3+1");
    // Recorded while the values reply is still awaited; the read was started in the constructor,
    // so nothing resets it any more.
    rig.sequencer.SetFileActionAfterRead(1);
    size_t sent = rig.device.CommandCount();
    Receive("0006", ";GET_PARAM.VALUE_OK_&a_1_\x05");
    EXPECT_EQ(exports, 1);
    // The export comes after the tree, when the table already holds the values of this reply.
    EXPECT_EQ(rig.window.events, (Commands{"highlight:-1", "tree", "export"}));
    EXPECT_EQ(rig.device.CommandCount(), sent);  // nothing more is sent
    EXPECT_EQ(rig.sequencer.FileActionAfterRead(), 0);
}

TEST_F(SequencerFrames, ImportWithNothingMarkedSaysSo) {
    Receive("0005", ";GET_PARAM.ITEMS_OK_&a+3+1");
    rig.sequencer.SetFileActionAfterRead(2);
    size_t sent = rig.device.CommandCount();
    Receive("0006", ";GET_PARAM.VALUE_OK_&a_1_\x05");
    // No import callback is set, so the import marks no entry. The window then shows the message,
    // and neither a write nor a save is sent.
    EXPECT_EQ(rig.window.events, (Commands{"highlight:-1", "tree", "import",
                                           std::string("message:") + kNothingToImportMessage}));
    EXPECT_EQ(rig.device.CommandCount(), sent);
    EXPECT_EQ(rig.Record().exchangeState, EXCH_IDLE);
    EXPECT_EQ(rig.sequencer.FileActionAfterRead(), 0);
}

TEST_F(SequencerFrames, ImportWithAMarkedEntryStartsTheWrites) {
    // Stands in for an import that changes one entry. It runs after the reply's values are in the
    // table, so its mark is not cleared by them.
    rig.window.onImport = [&] {
        rig.table[0].value = "0607";
        rig.table[0].pending = 1;
    };
    Receive("0005", ";GET_PARAM.ITEMS_OK_&a+3+1");
    rig.sequencer.SetFileActionAfterRead(2);
    Receive("0006", ";GET_PARAM.VALUE_OK_&a_1_\x05");
    EXPECT_EQ(rig.device.Commands().back(), "#SET_a_\x06\x07");
    // The device stays silent, so the exchange rests at the first write, waiting for the
    // confirmation of exactly that name.
    EXPECT_EQ(rig.Record().exchangeState, EXCH_WAIT_SET);
    EXPECT_EQ(rig.Record().expectedReply, ";SET_a_OK");
    EXPECT_EQ(rig.sequencer.FileActionAfterRead(), 0);
}

// --- set command -------------------------------------------------------------

TEST(BuildNextSetCommand, TakesTheFirstPendingEntryWithNameAndValue) {
    ExchangeRig rig;
    // No value: skipped.
    rig.table[0] = ParamItem{.name = "a", .value = "", .flags = 2, .maxLength = 1, .pending = 1};
    // Not pending.
    rig.table[1] = ParamItem{.name = "b", .value = "01", .flags = 2, .maxLength = 1};
    // The value mixes upper and lower case to show whether its digits are rewritten on the way
    // into the command.
    rig.table[2] =
        ParamItem{.name = "vol", .value = "0A0b", .flags = 2, .maxLength = 2, .pending = 1};
    // A marker text that shows whether the call wrote to its argument.
    std::string expected = "unchanged";
    std::string command = rig.sequencer.BuildNextSetCommand(expected);
    // The name part is turned into hex, "#" to 23 and "S" to 53, and the value, already hex, is
    // appended as it stands: "0A0b" keeps its capital A.
    EXPECT_EQ(command, "235345545f766f6c5f0A0b");  // "#SET_vol_" in lower-case digits
    EXPECT_EQ(expected, ";SET_vol_OK");
    EXPECT_EQ(rig.table[2].pending, 1);  // until the device confirms the write

    // Plays the part of the confirmation. What remains is "a", marked but without a value, and
    // "b", which is not marked.
    rig.table[2].pending = 0;
    expected = "unchanged";
    // An empty command means that nothing is left to write, and the expected reply must then stay
    // as it was.
    EXPECT_EQ(rig.sequencer.BuildNextSetCommand(expected), "");
    EXPECT_EQ(expected, "unchanged");
    // An entry skipped for want of a value keeps its mark.
    EXPECT_EQ(rig.table[0].pending, 1);
}

}  // namespace
