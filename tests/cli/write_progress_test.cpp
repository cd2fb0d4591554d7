#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/watched_link.h"

namespace {

struct ProgressCase {
    const char* name;
    WriteProgress progress;
    bool setRefused;
    std::vector<std::string> lines;
};

void PrintTo(const ProgressCase& c, std::ostream* out) {
    *out << c.name;
}

class WriteProgressReport : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(WriteProgressReport, NamesWhatTheDeviceWasGiven) {
    const ProgressCase& c = GetParam();
    EXPECT_EQ(DescribeWriteProgress(c.progress, c.setRefused), c.lines);
}

// A summary of why a port failed leaves these lines out, and only these.
TEST_P(WriteProgressReport, EachLineIsKnownAsAProgressLine) {
    const ProgressCase& c = GetParam();
    for (const std::string& line : DescribeWriteProgress(c.progress, c.setRefused)) {
        EXPECT_TRUE(IsWriteProgressLine(line)) << line;
    }
}

TEST(WriteProgressLine, IsNotAnyOtherMessage) {
    for (const char* line : {"参数;SET_addr_设置失败", "设备无应答: #SET_addr_",
                             "varnel-cli: volume: written 0064, read back 0032",
                             "varnel-cli: COM9: no device is known under this number",
                             "nothing was written to the device"}) {
        EXPECT_FALSE(IsWriteProgressLine(line)) << line;
    }
}

WriteProgress Progress(std::vector<std::string> written, std::string awaited, bool saveSent,
                       bool stored) {
    WriteProgress progress;
    progress.written = std::move(written);
    progress.awaitedSet = std::move(awaited);
    progress.saveSent = saveSent;
    progress.stored = stored;
    return progress;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteProgressReport,
    ::testing::Values(ProgressCase{"NothingSent",
                                   Progress({}, "", false, false),
                                   false,
                                   {"varnel-cli: nothing was written to the device"}},
                      ProgressCase{"FirstSetRefused",
                                   Progress({}, "addr", false, false),
                                   true,
                                   {"varnel-cli: nothing was written to the device"}},
                      ProgressCase{"FirstSetUnanswered",
                                   Progress({}, "addr", false, false),
                                   false,
                                   {"varnel-cli: sent but not confirmed: addr",
                                    "varnel-cli: not stored: the store command was not sent"}},
                      ProgressCase{"LaterSetRefused",
                                   Progress({"addr", "ip"}, "volume", false, false),
                                   true,
                                   {"varnel-cli: written to the device: addr, ip",
                                    "varnel-cli: not stored: the store command was not sent"}},
                      ProgressCase{"LaterSetUnanswered",
                                   Progress({"addr"}, "volume", false, false),
                                   false,
                                   {"varnel-cli: written to the device: addr",
                                    "varnel-cli: sent but not confirmed: volume",
                                    "varnel-cli: not stored: the store command was not sent"}},
                      ProgressCase{"StoreUnconfirmed",
                                   Progress({"volume"}, "", true, false),
                                   false,
                                   {"varnel-cli: written to the device: volume",
                                    "varnel-cli: the store command was not confirmed"}},
                      ProgressCase{"StoredThenReadFailed",
                                   Progress({"volume"}, "", true, true),
                                   false,
                                   {"varnel-cli: written to the device and stored: volume"}},
                      ProgressCase{"OnlyStoreUnconfirmed",
                                   Progress({}, "", true, false),
                                   false,
                                   {"varnel-cli: no value was changed",
                                    "varnel-cli: the store command was not confirmed"}},
                      ProgressCase{"OnlyStoreConfirmed",
                                   Progress({}, "", true, true),
                                   false,
                                   {"varnel-cli: no value was changed",
                                    "varnel-cli: the device confirmed the store"}}),
    [](const ::testing::TestParamInfo<ProgressCase>& info) { return info.param.name; });

}  // namespace
