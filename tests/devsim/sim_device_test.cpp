// The device's answers to each command, its refusals and its faults, driven
// through the same byte-by-byte receiver the program uses.
#include "devsim/sim_device.h"

#include <gtest/gtest.h>

#include "devsim/reply_builder.h"
#include "protocol/commands.h"
#include "protocol/frame_hex.h"
#include "protocol/protocol.h"
#include "tests/devsim/devsim_process.h"

namespace {

using devsim::DeviceCommand;
using devsim::DeviceFaults;
using devsim::DeviceParam;
using devsim::DeviceParams;
using devsim::SimDevice;
using devsim_test::CommandFrame;
using devsim_test::FrameCode;
using devsim_test::FrameText;

// Tests pick entries by position, so the order counts: 0 is baud, 4 is dev and 5 is dev_name. The
// name dev is a prefix of dev_name, to try the name lookup, and map holds a zero byte and 0x26,
// the & that starts each entry of a values reply.
DeviceParams SampleParams() {
    return {
        {"baud", 3, 4, std::string("\x00\x01\xc2\x00", 4)},
        {"fwver", 1, 8, "V1.0"},
        {"factory", 0, 2, std::string("\xa5\x5a", 2)},
        {"map", 3, 4, std::string("\x01\x26\x00\x02", 4)},
        {"dev", 3, 4, "ab"},
        {"dev_name", 3, 8, "RTU"},
    };
}

// The frame the device answers with, checked by the host's own receiver.
struct Reply {
    bool present = false;
    bool intact = false;
    std::string code;
    std::string text;
};

// Feeds the frame to the device one byte at a time and keeps the last reply it gives. The reply
// then goes through UartReviceAnalysis, starting from a zeroed buffer and a count of 0, and is
// intact once that accepts it. The code and text are cut out even from a reply that was not
// accepted, so they do not prove a good frame; intact has to be checked for that.
Reply Send(SimDevice& device, const std::string& frame) {
    Reply reply;
    std::optional<std::string> bytes;
    for (unsigned char byte : frame) {
        std::optional<std::string> out = device.OnByte(byte);
        if (out) bytes = out;
    }
    if (!bytes) return reply;
    reply.present = true;
    EXPECT_LE(bytes->size(), static_cast<size_t>(varnel::kRxBufferSize));
    unsigned char buffer[varnel::kRxBufferSize] = {};
    int32_t count = 0;
    for (unsigned char byte : *bytes) {
        if (UartReviceAnalysis(byte, buffer, &count)) reply.intact = true;
    }
    reply.code = FrameCode(*bytes);
    reply.text = FrameText(*bytes);
    return reply;
}

// The value goes in as raw bytes, zeros included, not as hex text. The second underscore is what
// separates it from the name.
std::string SetCommand(const std::string& name, const std::string& bytes) {
    return CommandFrame(varnel::kSetCode, "#SET_" + name + "_" + bytes);
}

class SimDeviceTest : public ::testing::Test {
  protected:
    // The store callback captures the fixture, so a device must not outlive its test. It reads
    // storeWorks when a save arrives, and it counts the call and keeps a copy of the values even
    // when it then reports failure.
    SimDevice MakeDevice(DeviceFaults faults = {}) {
        return SimDevice(SampleParams(), std::move(faults),
                         [this](const DeviceParams& params, std::string& error) {
                             ++stores;
                             stored = params;
                             if (!storeWorks) error = "disk full";
                             return storeWorks;
                         });
    }
    int stores = 0;
    bool storeWorks = true;
    DeviceParams stored;
};

TEST_F(SimDeviceTest, ItemsReplyListsEveryParameterUnderTheItemsCode) {
    // Entries come in the order of the parameter list, each as &name+flags+max-length. The hidden
    // factory, with flags 0, is listed too.
    SimDevice device = MakeDevice();
    Reply reply = Send(device, CommandFrame(varnel::kItemsCode, varnel::kItemsCommand));
    ASSERT_TRUE(reply.present);
    EXPECT_TRUE(reply.intact);
    EXPECT_EQ(reply.code, "0005");
    EXPECT_EQ(reply.text,
              ";GET_PARAM.ITEMS_OK_&baud+3+4&fwver+1+8&factory+0+2&map+3+4&dev+3+4"
              "&dev_name+3+8");
}

TEST_F(SimDeviceTest, ValuesReplyCarriesRawBytesIncludingZeroAndAmpersand) {
    SimDevice device = MakeDevice();
    Reply reply = Send(device, CommandFrame(varnel::kValuesCode, varnel::kValuesCommand));
    ASSERT_TRUE(reply.present);
    EXPECT_TRUE(reply.intact);
    EXPECT_EQ(reply.code, "0006");
    // Each entry is &name_length_ followed by the raw bytes. Literals with zero bytes need their
    // size spelled out: &baud_4_ is 8 characters plus 4 bytes, so 12, and &map_4_ is 7 plus 4, so
    // 11.
    std::string expected = ";GET_PARAM.VALUE_OK_";
    expected += std::string("&baud_4_\x00\x01\xc2\x00", 12);
    expected += "&fwver_4_V1.0";
    expected += "&factory_2_\xa5\x5a";
    expected += std::string("&map_4_\x01\x26\x00\x02", 11);
    expected += "&dev_2_ab&dev_name_3_RTU";
    EXPECT_EQ(reply.text, expected);
}

TEST_F(SimDeviceTest, AcceptedWriteChangesTheValueAndShowsInTheNextValuesReply) {
    SimDevice device = MakeDevice();
    // The four bytes are 0x00002580, which is 9600 as a big-endian number.
    Reply reply = Send(device, SetCommand("baud", std::string("\x00\x00\x25\x80", 4)));
    EXPECT_TRUE(reply.intact);
    EXPECT_EQ(reply.code, "0007");
    EXPECT_EQ(reply.text, ";SET_baud_OK");
    EXPECT_EQ(device.Params()[0].value, std::string("\x00\x00\x25\x80", 4));
    Reply values = Send(device, CommandFrame(varnel::kValuesCode, varnel::kValuesCommand));
    EXPECT_NE(values.text.find(std::string("&baud_4_\x00\x00\x25\x80", 12)), std::string::npos);
}

TEST_F(SimDeviceTest, WriteBuiltLikeTheHostBuildsItIsAccepted) {
    SimDevice device = MakeDevice();
    // The host sends the name as hex digits and the value's hex text as is.
    std::string frame = ChangeCharstr2Hexstr(BuildFrameFromHex(varnel::kSetCode,
                                                               "235345545f6465765f"
                                                               "00ff26"));
    // The digits 235345545f6465765f spell #SET_dev_, and 00ff26 adds three value bytes, within
    // dev's max-length of 4.
    Reply reply = Send(device, frame);
    EXPECT_EQ(reply.text, ";SET_dev_OK");
    EXPECT_EQ(device.Params()[4].value, std::string("\x00\xff\x26", 3));
}

TEST_F(SimDeviceTest, WriteToANameWithUnderscoreFindsTheLongestKnownName) {
    SimDevice device = MakeDevice();
    // The text #SET_dev_name_PLC could also be read as dev with the value name_PLC, so the longer
    // known name has to win. In #SET_dev_n_x the longest name that fits is dev, and the later
    // underscore belongs to the value.
    EXPECT_EQ(Send(device, SetCommand("dev_name", "PLC")).text, ";SET_dev_name_OK");
    EXPECT_EQ(device.Params()[5].value, "PLC");
    EXPECT_EQ(device.Params()[4].value, "ab");
    EXPECT_EQ(Send(device, SetCommand("dev", "n_x")).text, ";SET_dev_OK");
    EXPECT_EQ(device.Params()[4].value, "n_x");
}

TEST_F(SimDeviceTest, EmptyWriteOfASettableParameterIsAccepted) {
    SimDevice device = MakeDevice();
    // The command is #SET_dev_ with nothing after the second underscore, which sets an empty
    // value. Leaving out that underscore as well is refused, as the test with #SET_baud shows.
    EXPECT_EQ(Send(device, SetCommand("dev", "")).text, ";SET_dev_OK");
    EXPECT_EQ(device.Params()[4].value, "");
}

struct RefusedWrite {
    const char* what;
    std::string name;
    std::string bytes;
    std::string reply;
};

// WithParamInterface is added to the fixture instead of TestWithParam, because TestWithParam
// derives from ::testing::Test itself and would bring in that base twice.
class RefusedWriteTest : public SimDeviceTest,
                         public ::testing::WithParamInterface<RefusedWrite> {};

TEST_P(RefusedWriteTest, IsAnsweredWithAnErrorUnderTheSetCodeAndChangesNothing) {
    SimDevice device = MakeDevice();
    DeviceParams before = device.Params();
    Reply reply = Send(device, SetCommand(GetParam().name, GetParam().bytes));
    ASSERT_TRUE(reply.present);
    EXPECT_TRUE(reply.intact);
    EXPECT_EQ(reply.code, "0007");
    EXPECT_EQ(reply.text, GetParam().reply);
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(device.Params()[i].value, before[i].value) << before[i].name;
    }
}

// TooLong has 5 bytes for a max-length of 4. The values for fwver and factory do fit, so those two
// writes are refused for their flags, 1 and 0. BAUD shows that names are case-sensitive and that
// the reply repeats the name as it was sent.
INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusedWriteTest,
    ::testing::Values(RefusedWrite{"ReadOnly", "fwver", "V2.0", ";SET_fwver_ERR"},
                      RefusedWrite{"Hidden", "factory", "xy", ";SET_factory_ERR"},
                      RefusedWrite{"TooLong", "baud", "12345", ";SET_baud_ERR"},
                      RefusedWrite{"Unknown", "volume", "1", ";SET_volume_ERR"},
                      RefusedWrite{"NameCaseDiffers", "BAUD", "1234", ";SET_BAUD_ERR"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(SimDeviceTest, WriteWithoutSeparatorAfterTheNameIsRefused) {
    SimDevice device = MakeDevice();
    EXPECT_EQ(Send(device, CommandFrame(varnel::kSetCode, "#SET_baud")).text, ";SET_baud_ERR");
}

TEST_F(SimDeviceTest, StoreHandsTheCurrentValuesToTheStateAndConfirms) {
    SimDevice device = MakeDevice();
    Send(device, SetCommand("dev", "zz"));
    Reply reply = Send(device, CommandFrame(varnel::kSaveCode, varnel::kSaveCommand));
    EXPECT_TRUE(reply.intact);
    EXPECT_EQ(reply.code, "0008");
    EXPECT_EQ(reply.text, ";SAVE_PARAM.VALUE_OK");
    // This has to stop the test on failure, because stored stays empty and cannot be indexed if
    // the callback did not run.
    ASSERT_EQ(stores, 1);
    EXPECT_EQ(stored[4].value, "zz");
}

TEST_F(SimDeviceTest, StoreThatCannotBeWrittenIsAnsweredWithAnError) {
    storeWorks = false;
    SimDevice device = MakeDevice();
    // The callback's reason, disk full, does not reach the host; the reply is just the ERR form.
    Reply reply = Send(device, CommandFrame(varnel::kSaveCode, varnel::kSaveCommand));
    EXPECT_EQ(reply.code, "0008");
    EXPECT_EQ(reply.text, ";SAVE_PARAM.VALUE_ERR");
}

TEST_F(SimDeviceTest, KnownCommandUnderAnotherCodeIsRefusedUnderTheCodeItCameWith) {
    SimDevice device = MakeDevice();
    // 0006 belongs to the values command, and 0008 further down to the save command. Both command
    // texts are known, so the device answers with ERR instead of staying silent, and the write is
    // not applied.
    Reply reply = Send(device, CommandFrame("0006", varnel::kItemsCommand));
    EXPECT_EQ(reply.code, "0006");
    EXPECT_EQ(reply.text, ";GET_PARAM.ITEMS_ERR");
    Reply write = Send(device, CommandFrame("0008", "#SET_dev_qq"));
    EXPECT_EQ(write.code, "0008");
    EXPECT_EQ(write.text, ";SET_dev_ERR");
    EXPECT_EQ(device.Params()[4].value, "ab");
}

TEST_F(SimDeviceTest, UnknownCommandGetsNoReply) {
    SimDevice device = MakeDevice();
    EXPECT_FALSE(Send(device, CommandFrame("0009", "#REBOOT")).present);
    // A single trailing space makes the text unknown, so commands are matched in full. Text the
    // device does not know gets silence, not an ERR reply.
    EXPECT_FALSE(Send(device, CommandFrame(varnel::kItemsCode, "#GET_PARAM.ITEMS ")).present);
}

TEST_F(SimDeviceTest, FramesSplitByNoiseAndBackToBackAreEachAnswered) {
    SimDevice device = MakeDevice();
    // The bytes go straight to OnByte because Send keeps just the last reply. Noise stands before
    // the first frame and zz before the second, while the third follows the second with no gap.
    std::string stream = "\x01\x02" + CommandFrame(varnel::kItemsCode, varnel::kItemsCommand) +
                         "zz" + CommandFrame(varnel::kSaveCode, varnel::kSaveCommand) +
                         CommandFrame(varnel::kValuesCode, varnel::kValuesCommand);
    std::vector<std::string> codes;
    for (unsigned char byte : stream) {
        if (std::optional<std::string> out = device.OnByte(byte)) codes.push_back(FrameCode(*out));
    }
    EXPECT_EQ(codes, (std::vector<std::string>{"0005", "0008", "0006"}));
}

TEST_F(SimDeviceTest, FrameWithWrongChecksumIsNotAnswered) {
    SimDevice device = MakeDevice();
    std::string frame = CommandFrame(varnel::kItemsCode, varnel::kItemsCommand);
    // Flipping one bit of the last byte is enough to spoil the frame. The good frame sent
    // afterwards shows that a rejected one does not block the next.
    frame.back() ^= 0x01;
    EXPECT_FALSE(Send(device, frame).present);
    EXPECT_TRUE(Send(device, CommandFrame(varnel::kItemsCode, varnel::kItemsCommand)).present);
}

TEST_F(SimDeviceTest, ResetReceiverDropsAPartFrame) {
    SimDevice device = MakeDevice();
    std::string frame = CommandFrame(varnel::kItemsCode, varnel::kItemsCommand);
    // Ten bytes end inside the frame, since the command text alone is 16 characters. After the
    // reset the same frame is sent again from its first byte.
    for (size_t i = 0; i < 10; ++i) device.OnByte(static_cast<unsigned char>(frame[i]));
    device.ResetReceiver();
    EXPECT_TRUE(Send(device, frame).present);
}

// Faults on request.

TEST_F(SimDeviceTest, SilentDeviceNeitherAnswersNorActs) {
    DeviceFaults faults;
    faults.silent = true;
    SimDevice device = MakeDevice(faults);
    EXPECT_FALSE(Send(device, CommandFrame(varnel::kItemsCode, varnel::kItemsCommand)).present);
    EXPECT_FALSE(Send(device, SetCommand("dev", "zz")).present);
    EXPECT_FALSE(Send(device, CommandFrame(varnel::kSaveCode, varnel::kSaveCommand)).present);
    // Missing replies alone would not prove that the commands were ignored, so the value and the
    // store count are checked too.
    EXPECT_EQ(device.Params()[4].value, "ab");
    EXPECT_EQ(stores, 0);
}

// One command with its normal frame and the error it must get. The codes and texts are written out
// instead of taken from the varnel constants, so the table also pins what goes over the line.
struct FailedCommand {
    const char* what;
    DeviceCommand command;
    std::string code;
    std::string text;
    std::string reply;
};

class FailCommandTest : public SimDeviceTest,
                        public ::testing::WithParamInterface<FailedCommand> {};

TEST_P(FailCommandTest, AnswersWithTheRightCodeAndAnErrorText) {
    DeviceFaults faults;
    faults.failCommands.insert(GetParam().command);
    SimDevice device = MakeDevice(faults);
    Reply reply = Send(device, CommandFrame(GetParam().code, GetParam().text));
    EXPECT_TRUE(reply.intact);
    EXPECT_EQ(reply.code, GetParam().code);
    EXPECT_EQ(reply.text, GetParam().reply);
    // A failing save must not reach the store, and a failing set must leave dev at ab.
    EXPECT_EQ(stores, 0);
    EXPECT_EQ(device.Params()[4].value, "ab");
}

INSTANTIATE_TEST_SUITE_P(
    Commands, FailCommandTest,
    ::testing::Values(FailedCommand{"Items", DeviceCommand::Items, "0005", "#GET_PARAM.ITEMS",
                                    ";GET_PARAM.ITEMS_ERR"},
                      FailedCommand{"Values", DeviceCommand::Values, "0006", "#GET_PARAM.VALUE",
                                    ";GET_PARAM.VALUE_ERR"},
                      FailedCommand{"Set", DeviceCommand::Set, "0007", "#SET_dev_zz",
                                    ";SET_dev_ERR"},
                      FailedCommand{"Save", DeviceCommand::Save, "0008", "#SAVE_PARAM.VALUE",
                                    ";SAVE_PARAM.VALUE_ERR"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(SimDeviceTest, FailingOneNameRefusesOnlyWritesToThatName) {
    DeviceFaults faults;
    faults.failSetNames.insert("dev");
    SimDevice device = MakeDevice(faults);
    EXPECT_EQ(Send(device, SetCommand("dev", "zz")).text, ";SET_dev_ERR");
    EXPECT_EQ(Send(device, SetCommand("baud", "1234")).text, ";SET_baud_OK");
}

TEST_F(SimDeviceTest, IgnoredWriteIsConfirmedButKeepsTheOldValue) {
    DeviceFaults faults;
    // The name is compared whole, so ignoring dev does not touch writes to dev_name. The reply is
    // the normal OK, and a host finds out by reading the values again.
    faults.ignoreSetNames.insert("dev");
    SimDevice device = MakeDevice(faults);
    EXPECT_EQ(Send(device, SetCommand("dev", "zz")).text, ";SET_dev_OK");
    EXPECT_EQ(device.Params()[4].value, "ab");
    EXPECT_EQ(Send(device, SetCommand("dev_name", "PLC")).text, ";SET_dev_name_OK");
    EXPECT_EQ(device.Params()[5].value, "PLC");
}

TEST_F(SimDeviceTest, IgnoringAllWritesKeepsEveryValue) {
    DeviceFaults faults;
    faults.ignoreAllSets = true;
    SimDevice device = MakeDevice(faults);
    EXPECT_EQ(Send(device, SetCommand("baud", "1234")).text, ";SET_baud_OK");
    EXPECT_EQ(device.Params()[0].value, std::string("\x00\x01\xc2\x00", 4));
}

TEST_F(SimDeviceTest, BadChecksumFaultSpoilsOnlyTheChosenReplies) {
    DeviceFaults faults;
    faults.badLrcCommands.insert(DeviceCommand::Values);
    SimDevice device = MakeDevice(faults);
    Reply values = Send(device, CommandFrame(varnel::kValuesCode, varnel::kValuesCommand));
    // A damaged reply has to be told apart from a missing one: bytes do come back, and the host's
    // receiver then rejects them.
    ASSERT_TRUE(values.present);
    EXPECT_FALSE(values.intact);
    EXPECT_TRUE(Send(device, CommandFrame(varnel::kItemsCode, varnel::kItemsCommand)).intact);
}

TEST_F(SimDeviceTest, TraceNamesEachFrameAndEachDecision) {
    std::vector<std::string> lines;
    // The store callback is null, which is fine here because no save command is sent. One write
    // leaves three lines in order: the frame received, the reason for the decision and the frame
    // sent.
    SimDevice device(SampleParams(), {}, nullptr,
                     [&lines](const std::string& line) { lines.push_back(line); });
    Send(device, SetCommand("fwver", "x"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "rx 0007 #SET_fwver_x");
    EXPECT_EQ(lines[1], "fwver is read-only");
    EXPECT_EQ(lines[2], "tx 0007 ;SET_fwver_ERR");
}

// Reply size.

TEST(ReplySizeTest, ValuesReplyKeepsWholeEntriesWithinTheHostBuffer) {
    DeviceParams params;
    for (int i = 0; i < 5; ++i) {
        params.push_back({"blob" + std::to_string(i), 3, 1000, std::string(1000, 'x')});
    }
    SimDevice device(params, {}, nullptr);
    Reply reply = Send(device, CommandFrame(varnel::kValuesCode, varnel::kValuesCommand));
    ASSERT_TRUE(reply.intact);
    EXPECT_LE(reply.text.size(), static_cast<size_t>(varnel::kMaxReplyText));
    EXPECT_NE(reply.text.find("&blob3_1000_"), std::string::npos);
    EXPECT_EQ(reply.text.find("&blob4"), std::string::npos);
    // Each entry is 12 characters such as &blob0_1000_ plus 1000 bytes. Four give 20 + 4 * 1012 =
    // 4068, and a fifth would reach 5080, past the limit of 4087, so it is left out whole.
    EXPECT_EQ(reply.text.size(), 20 + 4 * (12 + 1000));
}

TEST(ReplySizeTest, ValuesReplyOfExactlyTheLimitStillGoesOut) {
    // prefix 20 + "&big_4057_" 10 + 4057 bytes = 4087.
    DeviceParams params = {{"big", 3, 4096, std::string(4057, 'y')}};
    EXPECT_EQ(devsim::ValuesReplyText(params).size(), 4087u);
    // With 4058 bytes the reply would be 4088, one too many. The entry is dropped and not
    // shortened, which leaves the bare prefix.
    params[0].value += 'y';
    EXPECT_EQ(devsim::ValuesReplyText(params), ";GET_PARAM.VALUE_OK_");
}

TEST(ReplySizeTest, ItemsReplyKeepsWholeEntriesWithinTheHostBuffer) {
    DeviceParams params;
    for (int i = 0; i < 200; ++i) {
        params.push_back({"parameter" + std::to_string(i), 3, 4096, ""});
    }
    std::string text = devsim::ItemsReplyText(params);
    EXPECT_LE(text.size(), static_cast<size_t>(varnel::kMaxReplyText));
    EXPECT_EQ(text.back(), '6');  // ends with a whole "+4096"
}

}  // namespace
