#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/watched_link.h"

namespace {

struct ProgressCase {
    const char* name;
    WriteProgress progress;
    // Tells a refused set from an unanswered one; the progress record is the same for both. A
    // refused value is known not to be written, while an unanswered one may have been.
    bool setRefused;
    std::vector<std::string> lines;
};

// Keeps GoogleTest from dumping the structure when a case fails.
void PrintTo(const ProgressCase& c, std::ostream* out) {
    *out << c.name;
}

class WriteProgressReport : public ::testing::TestWithParam<ProgressCase> {};

// The command line's words, as varnel-cli prints them after its prefix.
std::vector<std::string> Words(const std::vector<OwnLine>& lines) {
    std::vector<std::string> words;
    for (const OwnLine& line : lines) words.push_back("varnel-cli: " + line.text);
    return words;
}

TEST_P(WriteProgressReport, NamesWhatTheDeviceWasGiven) {
    const ProgressCase& c = GetParam();
    EXPECT_EQ(Words(DescribeWriteProgress(c.progress, c.setRefused)), c.lines);
}

// A station shows each line in the user's language: every one has that
// form too, with the same names in it.
TEST_P(WriteProgressReport, EachLineHasItsFormInTheUsersLanguage) {
    const ProgressCase& c = GetParam();
    for (const OwnLine& line : DescribeWriteProgress(c.progress, c.setRefused)) {
        EXPECT_FALSE(line.shown.empty()) << line.text;
        for (const std::string& name : c.progress.written) {
            if (line.text.find(name) != std::string::npos) {
                EXPECT_NE(line.shown.find(name), std::string::npos) << line.shown;
            }
        }
    }
}

// The arguments follow a write in time: the sets confirmed, the one still waiting for its answer
// (empty for none), whether the store command was sent and whether it was confirmed.
WriteProgress Progress(std::vector<std::string> written, std::string awaited, bool saveSent,
                       bool stored) {
    WriteProgress progress;
    progress.written = std::move(written);
    progress.awaitedSet = std::move(awaited);
    progress.saveSent = saveSent;
    progress.stored = stored;
    return progress;
}

// Names must be unique and made of letters and digits, since they become the test names. The cases
// walk through a write from nothing sent to stored. With addr and ip confirmed and volume refused,
// volume is left out altogether; with volume unanswered it gets a line of its own. A store with no
// set before it says that no value was changed.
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
