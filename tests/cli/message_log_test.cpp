// The message log's own lines carry the printing program's name and keep
// their form in the user's language; the exit status varnel-cli makes of
// each session result.
#include "session/message_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/exit_status.h"

namespace {

// Returns everything the stream holds. fgets stops at a newline or after 255 characters, so a
// longer line arrives in pieces that the loop joins.
std::string Written(std::FILE* stream) {
    std::fflush(stream);
    std::rewind(stream);
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, stream) != nullptr) text += buffer;
    return text;
}

TEST(MessageLogOwnLines, CarryTheProgramsNameAndKeepTheShownForm) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    {
        // The log lives in an inner block, so it is destroyed while the stream it writes to is
        // still open; fclose comes after.
        CMessageLog log(stream, "varnel");
        log.SetPrefix("COM3: ");
        log.WriteOwnLine({"written to the device: addr", "已写入设备: addr"}, LineKind::Progress);
        log.WriteLine("设备无应答: #GET_PARAM.ITEMS");
        // The own line reaches the stream in its first form, with the prefix and then the
        // program's name; the plain line gets the prefix alone.
        EXPECT_EQ(
            Written(stream),
            "COM3: varnel: written to the device: addr\nCOM3: 设备无应答: #GET_PARAM.ITEMS\n");
        // The kept lines lack the "COM3: " prefix but hold the program's name.
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{"varnel: written to the device: addr",
                                                         "设备无应答: #GET_PARAM.ITEMS"}));
        const std::vector<LogEntry> entries = log.Entries();
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].shown, "已写入设备: addr");
        EXPECT_EQ(entries[0].kind, LineKind::Progress);
        EXPECT_EQ(entries[1].shown, "设备无应答: #GET_PARAM.ITEMS");
        EXPECT_EQ(entries[1].kind, LineKind::Message);
        // Only the exact start "varnel: " comes off: "varnel-cli: x" begins with the same letters
        // and stays whole.
        EXPECT_EQ(log.WithoutProgramPrefix(entries[0].line), "written to the device: addr");
        EXPECT_EQ(log.WithoutProgramPrefix("varnel-cli: x"), "varnel-cli: x");
    }
    std::fclose(stream);
}

TEST(MessageLogOwnLines, WithoutAProgramHaveNoPrefix) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    {
        // An empty name must drop the separator too, or the line would begin with ": ".
        CMessageLog log(stream, "");
        log.WriteOwnLine({"no file given", "没有给出文件"});
        EXPECT_EQ(Written(stream), "no file given\n");
    }
    std::fclose(stream);
}

TEST(MessageLogOwnLines, FillFieldsInOrderAndLeaveAnExtraMarkAsItIs) {
    EXPECT_EQ(FillFields("%s=%s: not taken", {"addr", "0x"}), "addr=0x: not taken");
    EXPECT_EQ(FillFields("%s and %s", {"one"}), "one and %s");
    // A lone % is not a mark, so the value has no place to go and is dropped.
    EXPECT_EQ(FillFields("100%", {"x"}), "100%");
}

struct ResultCase {
    SessionResult result;
    int signal;
    int status;
};

class SessionExitStatus : public ::testing::TestWithParam<ResultCase> {};

TEST_P(SessionExitStatus, IsTheOneScriptsKnow) {
    EXPECT_EQ(ToExitCode(ExitStatusOf(GetParam().result, GetParam().signal)), GetParam().status);
}

// Some results share a status: NoReply and Unsettled give 3, DeviceRefused and NotKept give 4.
// Stopped adds the signal's number to 128, so 15 gives 143.
INSTANTIATE_TEST_SUITE_P(Cases, SessionExitStatus,
                         ::testing::Values(ResultCase{SessionResult::Ok, 0, 0},
                                           ResultCase{SessionResult::BadInput, 0, 1},
                                           ResultCase{SessionResult::PortUnavailable, 0, 2},
                                           ResultCase{SessionResult::NoReply, 0, 3},
                                           ResultCase{SessionResult::Unsettled, 0, 3},
                                           ResultCase{SessionResult::DeviceRefused, 0, 4},
                                           ResultCase{SessionResult::NotKept, 0, 4},
                                           ResultCase{SessionResult::Differs, 0, 5},
                                           ResultCase{SessionResult::Stopped, 15, 143}));

}  // namespace
