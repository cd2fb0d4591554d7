// The description of each exchange: the record's integer states stay those
// the device's tools know, each maps to its kind and back, and only a
// command that went out awaits a reply; any other integer awaits nothing.
#include "params/exchange_kind.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol/commands.h"
#include "serial/port_record.h"

namespace {

// The rows below fill this by position, and command and reply are both strings, so swapping those
// two still compiles and only shows up as a failed comparison.
struct KindCase {
    ExchangeKind kind;
    int32_t state;
    bool awaitsReply;
    std::string command;
    // Compared as the unfilled pattern: the Set row expects ";SET_%s_OK" with the %s still in it,
    // not a parameter's name.
    std::string reply;
};

class ExchangeKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(ExchangeKindTest, DescribesTheExchangeAndMapsItsStateBack) {
    const KindCase& c = GetParam();
    const ExchangeDescription exchange = DescribeExchange(c.kind);
    EXPECT_EQ(exchange.state, c.state);
    EXPECT_EQ(exchange.awaitsReply, c.awaitsReply);
    EXPECT_EQ(exchange.command, c.command);
    EXPECT_EQ(exchange.reply, c.reply);
    EXPECT_EQ(ExchangeKindOfState(c.state), c.kind);
    EXPECT_EQ(AwaitsReply(c.state), c.awaitsReply);
    // Only the state is set, so the kind has to follow from that field with the rest of the record
    // at its defaults.
    SerialPortInfo record;
    record.exchangeState = c.state;
    EXPECT_EQ(AwaitedExchange(record), c.kind);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ExchangeKindTest,
    ::testing::Values(
        KindCase{ExchangeKind::None, 0, false, "", ""},
        KindCase{ExchangeKind::Values, 4, true, "#GET_PARAM.VALUE", ";GET_PARAM.VALUE_OK_"},
        KindCase{ExchangeKind::Items, 5, true, "#GET_PARAM.ITEMS", ";GET_PARAM.ITEMS_OK_"},
        KindCase{ExchangeKind::Set, 6, true, "#SET_", ";SET_%s_OK"},
        KindCase{ExchangeKind::Save, 8, true, "#SAVE_PARAM.VALUE", ";SAVE_PARAM.VALUE_OK"}));

TEST(ExchangeKind, OtherIntegersAwaitNothing) {
    // The gaps around the states in use (0, 4, 5, 6 and 8) and both ends of the range; 7, for one,
    // lies between Set and Save.
    for (int32_t state : {-1, 1, 2, 3, 7, 9, 100, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(ExchangeKindOfState(state), ExchangeKind::None) << state;
        EXPECT_FALSE(AwaitsReply(state)) << state;
    }
}

TEST(ExchangeKind, CodesAreTheCommandsOwn) {
    EXPECT_STREQ(DescribeExchange(ExchangeKind::Items).code, varnel::kItemsCode);
    EXPECT_STREQ(DescribeExchange(ExchangeKind::Values).code, varnel::kValuesCode);
    EXPECT_STREQ(DescribeExchange(ExchangeKind::Set).code, varnel::kSetCode);
    EXPECT_STREQ(DescribeExchange(ExchangeKind::Save).code, varnel::kSaveCode);
    // EXPECT_STREQ tells a null pointer from any string, so None needs a real string here too.
    EXPECT_STREQ(DescribeExchange(ExchangeKind::None).code, "");
}

}  // namespace
