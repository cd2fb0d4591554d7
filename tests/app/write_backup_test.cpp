// The backup the window takes before a write: the values of the last read
// of the same port, whatever was marked or changed since.
#include "app/write_backup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/port_record.h"

namespace {

struct WrittenBackup {
    int comNumber;
    ParamTable table;
};

class WriteBackupTest : public ::testing::Test {
  protected:
    WriteBackupTest()
        : backup(table, [this](int comNumber, const ParamTable& written, std::time_t,
                               std::string& path, std::string& errorText) {
              if (!writerWorks) {
                  errorText = "no room";
                  return false;
              }
              backups.push_back({comNumber, written});
              path = "/backups/COM" + std::to_string(comNumber) + ".ini";
              return true;
          }) {
        table[0] = {"volume", "0032", 3, 2, 0};
        table[1] = {"addr", "01", 3, 1, 0};
        table[0].valueReceived = table[1].valueReceived = true;  // both were in the reply
    }

    ParamTable table;
    CWriteBackup backup;
    std::vector<WrittenBackup> backups;
    bool writerWorks = true;
    SerialPortInfo com9;
    SerialPortInfo com10;
};

}  // namespace

TEST_F(WriteBackupTest, WritesTheValuesAsReadNotAsEditedSince) {
    backup.TakeSnapshot(&com9, 9);
    table[0].value = "0064";  // Set, then submit
    table[0].pending = 1;
    const BackupOutcome outcome = backup.Write(&com9, 9);
    EXPECT_TRUE(outcome.written);
    EXPECT_EQ(outcome.path, "/backups/COM9.ini");
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(backups[0].comNumber, 9);
    EXPECT_EQ(backups[0].table[0].value, "0032");
    EXPECT_EQ(backups[0].table[0].pending, 0);
    EXPECT_EQ(backups[0].table[1].value, "01");
}

TEST_F(WriteBackupTest, APortNotReadHasNoBackup) {
    EXPECT_EQ(backup.Write(&com9, 9).errorText, "COM9 的参数尚未读取");
    backup.TakeSnapshot(&com9, 9);
    const BackupOutcome outcome = backup.Write(&com10, 10);
    EXPECT_FALSE(outcome.written);
    EXPECT_TRUE(outcome.path.empty());
    EXPECT_EQ(outcome.errorText, "COM10 的参数尚未读取");
    EXPECT_TRUE(backups.empty());
}

TEST_F(WriteBackupTest, AFailedWriteGivesTheWritersReason) {
    backup.TakeSnapshot(&com9, 9);
    writerWorks = false;
    const BackupOutcome outcome = backup.Write(&com9, 9);
    EXPECT_FALSE(outcome.written);
    EXPECT_TRUE(outcome.path.empty());
    EXPECT_EQ(outcome.errorText, "no room");
}

// An entry kept in the table from an earlier reply (another device under
// the same number, or a value left out of this reply) is not this device's.
TEST_F(WriteBackupTest, TakesOnlyTheEntriesOfTheLastReply) {
    table[2] = {"gone", "77", 3, 1, 0};  // not in the last reply
    table[2].valueReceived = false;
    table[0].valueReceived = false;
    backup.TakeSnapshot(&com9, 9);
    ASSERT_TRUE(backup.Write(&com9, 9).written);
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(backups[0].table[0].name, "addr");
    EXPECT_TRUE(backups[0].table[1].name.empty());
    EXPECT_TRUE(backups[0].table[2].name.empty());
}
