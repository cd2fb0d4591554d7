// The session's reads of values that are kept (an export, a backup): they
// are taken only when two reads in a row agree, at most three reads. The
// device is the in-memory one, whose values can change between reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "params/sequencer.h"
#include "session/session.h"
#include "tests/params/memory_device.h"

namespace {

using namespace std::chrono_literals;

constexpr int kCom = 3;

// Forwards to the device; before each values command it lets the device's
// "volume" take the next of `values` (the last one stays).
class DriftingLink : public IPortLink {
  public:
    // The parameter hides the member and is already moved from here, hence `this->values`. The
    // list must hold at least one value: `front()` and the `size() - 1` in SendHexCommand both
    // rely on it.
    DriftingLink(CMemoryDevice& device, std::vector<std::string> values)
        : device(device), values(std::move(values)) {
        SetVolume(this->values.front());
    }

    SerialPortInfo* OpenSerialPort(int number, int baud) override {
        return device.OpenSerialPort(number, baud);
    }
    bool HasSerialPort(int number) override { return device.HasSerialPort(number); }
    void AppendSerialPort(SerialPortInfo* record) override { device.AppendSerialPort(record); }
    void SendHexCommand(SerialPortInfo& record, const std::string& hex) override {
        // Other commands pass through uncounted, so `valuesRead` is the number of values commands.
        // The volume changes before the command is forwarded, so the device answers with the new
        // one.
        if (record.exchangeState == EXCH_WAIT_VALUES) {
            // With two values, three reads take indexes 0, 1 and 1.
            SetVolume(values[std::min(valuesRead, values.size() - 1)]);
            ++valuesRead;
        }
        device.SendHexCommand(record, hex);
    }

    size_t valuesRead = 0;

  private:
    void SetVolume(const std::string& volume) {
        device.SetParams({{"addr", 3, 1, "\x07"}, {"volume", 3, 2, volume}});
    }

    CMemoryDevice& device;
    std::vector<std::string> values;
};

class StableRead : public ::testing::Test {
  protected:
    // The link and the session live only for this call while the device belongs to the fixture, so
    // the sink is cleared before they go, and the count is copied out of the link.
    void Run(std::vector<std::string> volumes) {
        DriftingLink link(device, std::move(volumes));
        device.AddPort(kCom);
        CExchangeSession session(link, log, noResults, 5s);
        device.SetSink(&session.Sink());
        status = session.Export(kCom, path);
        valuesRead = link.valuesRead;
        device.Stop();
        device.SetSink(nullptr);
    }
    // Tests in one process share this path, so a file left behind would make a later check that
    // nothing was kept fail. Removing a file that does not exist is no error.
    ~StableRead() override { std::filesystem::remove(path); }

    CMemoryDevice device{CMemoryDevice::Delivery::Synchronous};
    // Declared before `log`, which is constructed from it.
    std::FILE* logFile = std::tmpfile();
    CMessageLog log{logFile, "varnel-cli"};
    CNoSessionResults noResults;
    std::string path = std::filesystem::temp_directory_path() /
                       ("varnel-stable-" + std::to_string(::getpid()) + ".ini");
    SessionResult status = SessionResult::Ok;
    size_t valuesRead = 0;
};

TEST_F(StableRead, TwoEqualReadsAreTaken) {
    // The length is given because the first byte is zero: without it the string would end up
    // empty.
    Run({std::string("\x00\x32", 2)});
    EXPECT_EQ(status, SessionResult::Ok);
    EXPECT_EQ(valuesRead, 2u);
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(StableRead, AReadThatDiffersIsFollowedByAThirdAndThePairThatAgreesIsTaken) {
    // The reads give 33, 32, 32: the first pair differs, the second agrees.
    Run({std::string("\x00\x33", 2), std::string("\x00\x32", 2)});
    EXPECT_EQ(status, SessionResult::Ok);
    EXPECT_EQ(valuesRead, 3u);
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(StableRead, ThreeReadsWithoutTwoAlikeInARowEndWithNoReplyAndNothingKept) {
    // The first and third reads are equal but not adjacent, so they do not count as a pair.
    Run({std::string("\x00\x31", 2), std::string("\x00\x32", 2), std::string("\x00\x31", 2)});
    EXPECT_EQ(status, SessionResult::Unsettled);
    EXPECT_EQ(valuesRead, 3u);
    EXPECT_FALSE(std::filesystem::exists(path));
    std::vector<std::string> lines = log.Lines();
    // Stops the test here, since `back()` on an empty vector is undefined.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              "varnel-cli: the device's values did not read the same twice in 3 reads; they "
              "were not taken");
}

}  // namespace
