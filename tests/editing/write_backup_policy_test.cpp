// The one backup policy on the write path: the sequencer takes it just
// before the first write of each submit or import chain, with the values of
// the last values reply as they came, and a backup that must exist and
// cannot be written stops the chain before anything is sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editing/write_backup.h"
#include "params/sequencer.h"
#include "tests/params/exchange_rig.h"

namespace {

struct TakenBackup {
    int comNumber;
    ParamTable table;
    size_t commandsBefore;  // what the device had received when it was taken
};

class WriteBackupPolicyTest : public ::testing::Test {
  protected:
    WriteBackupPolicyTest()
        : backup(rig.table, [this](int comNumber, const ParamTable& table, std::time_t,
                                   std::string& path, std::string& errorText) {
              if (!writerWorks) {
                  errorText = "no room";
                  return false;
              }
              taken.push_back({comNumber, table, rig.device.CommandCount()});
              path = "/backups/COM" + std::to_string(comNumber) + "-" +
                     std::to_string(taken.size()) + ".ini";
              return true;
          }) {
        rig.device.SetParams({{"a", 3, 4, "\x01\x02"}, {"b", 3, 2, "\x03"}, {"c", 3, 8, "AB"}});
        rig.sequencer.SetWriteGuard(&backup);
        backup.SetOutcomeSink(
            [this](const BackupOutcome& outcome) { outcomes.push_back(outcome); });
    }

    void Read() {
        rig.sequencer.OnGetParamList();
        ASSERT_TRUE(rig.Settle());
    }
    void Mark(size_t index, const std::string& value) {
        rig.table[index].value = value;
        rig.table[index].pending = 1;
    }
    size_t SetCommandsSent() const {
        size_t count = 0;
        for (const std::string& command : rig.device.Commands()) {
            if (command.rfind("#SET_", 0) == 0) ++count;
        }
        return count;
    }

    ExchangeRig rig{CMemoryDevice::Delivery::Synchronous};
    CWriteBackup backup;
    std::vector<TakenBackup> taken;
    std::vector<BackupOutcome> outcomes;
    bool writerWorks = true;
};

}  // namespace

TEST_F(WriteBackupPolicyTest, ASubmitTakesOneBackupJustBeforeItsFirstWriteWithTheValuesAsRead) {
    Read();
    const size_t afterRead = rig.device.CommandCount();
    EXPECT_TRUE(taken.empty()) << "a read alone writes nothing and backs up nothing";
    Mark(0, "0a0b");
    Mark(2, "4344");
    rig.sequencer.OnSubmitParams();
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(SetCommandsSent(), 2u);
    ASSERT_EQ(taken.size(), 1u) << "one backup for the chain, not one per write";
    EXPECT_EQ(taken[0].commandsBefore, afterRead) << "taken before the first write left";
    EXPECT_EQ(taken[0].comNumber, kRigPort);
    EXPECT_EQ(taken[0].table[0].value, "0102");
    EXPECT_EQ(taken[0].table[0].pending, 0);
    EXPECT_EQ(taken[0].table[2].value, "4142");
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].written);
    EXPECT_EQ(backup.LastOutcome().path, "/backups/COM7-1.ini");

    // The next chain takes its own, of the values read back after the store.
    Mark(1, "09");
    rig.sequencer.OnSubmitParams();
    ASSERT_TRUE(rig.Settle());
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[1].table[0].value, "0a0b");
    EXPECT_EQ(taken[1].table[1].value, "03");
}

TEST_F(WriteBackupPolicyTest, AnImportChainTakesItsBackupBeforeTheFileMarkedAnything) {
    rig.window.onImport = [this] { Mark(1, "7f"); };
    rig.sequencer.OnGetParamList();
    rig.sequencer.SetFileActionAfterRead(kFileActionImport);
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(SetCommandsSent(), 1u);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].table[1].value, "03");
    EXPECT_EQ(taken[0].table[1].pending, 0);
}

TEST_F(WriteBackupPolicyTest, AChainWithoutWritesTakesNoBackup) {
    Read();
    rig.sequencer.OnSubmitParams();  // nothing marked: store only
    ASSERT_TRUE(rig.Settle());
    EXPECT_TRUE(taken.empty());
    EXPECT_TRUE(outcomes.empty());
}

// The window's choice: the failure is reported and the writes go ahead.
TEST_F(WriteBackupPolicyTest, AFailedBackupThatIsNotRequiredLetsTheWritesGo) {
    Read();
    writerWorks = false;
    Mark(0, "0a0b");
    rig.sequencer.OnSubmitParams();
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(SetCommandsSent(), 1u);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].written);
    EXPECT_EQ(outcomes[0].errorText, "no room");
}

// The command-line tool's: nothing reaches the device, the entry stays
// marked, and the chain ends.
TEST_F(WriteBackupPolicyTest, AFailedBackupThatIsRequiredStopsTheChainWithNothingSent) {
    backup.SetRequired(true);
    Read();
    const size_t afterRead = rig.device.CommandCount();
    writerWorks = false;
    Mark(0, "0a0b");
    rig.sequencer.OnSubmitParams();
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(rig.device.CommandCount(), afterRead);
    EXPECT_FALSE(rig.sequencer.ChainRunning());
    EXPECT_EQ(rig.table[0].pending, 1);
    EXPECT_EQ(rig.device.Params()[0].value, "\x01\x02");
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].written);

    // Once a backup can be written the same marks go out.
    writerWorks = true;
    rig.sequencer.OnSubmitParams();
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(SetCommandsSent(), 1u);
    EXPECT_EQ(rig.device.Params()[0].value, "\x0a\x0b");
}
