// One unit unplugged and another plugged in under the same COM number: the
// table belongs to the unit that sent it. Once its port goes away the tree
// says so, and a submit reads the port first: another unit gets nothing
// written and no journal record, and the Set changes wait for their own
// unit, which gets them once it is read again.
#include <QComboBox>
#include <QDir>
#include <algorithm>

#include "journal/journal_location.h"
#include "params/exchange_messages.h"
#include "tests/app/window_fixture.h"

namespace {

constexpr char kFirstUnit[] =
    "volume 3 2 0077\n"
    "mode   3 1 01\n"
    "serial 1 4 0000aaaa\n";
// Another unit: another parameter list, its own values.
constexpr char kSecondUnit[] =
    "volume 3 2 0011\n"
    "level  3 1 05\n"
    "serial 1 4 0000bbbb\n";

int SetFramesReceived(const QString& deviceTrace) {
    int count = 0;
    for (const QString& line : deviceTrace.split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("rx ")) && line.contains(QLatin1String("#SET_"))) ++count;
    }
    return count;
}

}  // namespace

class UnitSwapTest : public WindowTest {
  protected:
    bool PortListed() const {
        return dlg->portCombo->findText(QString::fromStdString(DevicePortText())) >= 0;
    }
    // Stops `unit` and waits until the window has seen its port go.
    void Unplug(CDevsimProcess& unit) {
        unit.Stop();
        ASSERT_TRUE(WaitFor([&]() { return !PortListed(); }));
    }
    // Starts a unit of `profile` under the test's COM number, with a state
    // directory of its own.
    void PlugIn(CDevsimProcess& unit, const char* profile, const QString& name) {
        const QString path = WriteProfile(name + QStringLiteral(".profile"), profile);
        const QString stateDir = temp->filePath(name);
        ASSERT_TRUE(QDir().mkpath(stateDir));
        ASSERT_TRUE(unit.Start(comNumber, configHome, stateDir,
                               {QStringLiteral("--profile"), path, QStringLiteral("--trace")}))
            << unit.Output().toStdString();
        ASSERT_TRUE(ChoosePort(comNumber));
    }
    std::vector<JournalRecord> Records() {
        std::string error;
        std::unique_ptr<IJournalStore> store = OpenJournal(std::string(), error);
        std::vector<JournalRecord> records;
        if (store) {
            EXPECT_TRUE(store->List({}, records, error)) << error;
        }
        return records;
    }
    std::string RootText() const {
        return dlg->rootItem == nullptr ? std::string() : dlg->rootItem->text(0).toStdString();
    }
};

TEST_F(UnitSwapTest, AnotherUnitUnderTheSameNumberGetsNothingAndTheChangesWaitForTheirUnit) {
    comNumber = TakeComNumber();
    CDevsimProcess second;
    RunWindow([&]() {
        ASSERT_NO_FATAL_FAILURE(PlugIn(device, kFirstUnit, QStringLiteral("first")));
        ASSERT_TRUE(ReadParameters()) << device.Output().toStdString();
        SetValue("volume", QStringLiteral("0055"));
        EXPECT_EQ(RootText(), "参数列表");

        ASSERT_NO_FATAL_FAILURE(Unplug(device));
        EXPECT_EQ(RootText(), "参数列表 (来自已断开的设备)");
        ASSERT_NO_FATAL_FAILURE(PlugIn(second, kSecondUnit, QStringLiteral("second")));
        Click(IDC_SUBMIT_PARAMS);
        ASSERT_TRUE(WaitForMessage(CVarnelDlg::kUnitChangedMessage))
            << testing::PrintToString(MessageTexts()) << second.Output().toStdString();
        // The table is the second unit's now, with nothing waiting.
        EXPECT_EQ(RootText(), "参数列表");
        EXPECT_NE(TreeNode("level"), nullptr);
        EXPECT_EQ(TreeNode("mode"), nullptr);
        ASSERT_NE(Entry("volume"), nullptr);
        EXPECT_EQ(Entry("volume")->value, "0011");
        EXPECT_EQ(Entry("volume")->pending, 0);
        EXPECT_FALSE(dlg->submitButton->isEnabled());
        EXPECT_EQ(SetFramesReceived(second.Output()), 0) << second.Output().toStdString();
        EXPECT_EQ(second.StoredValue("volume"), "");
        EXPECT_EQ(Records().size(), 0u);

        // The first unit comes back: once read, its change is offered again
        // and a submit writes it.
        ASSERT_NO_FATAL_FAILURE(Unplug(second));
        ASSERT_NO_FATAL_FAILURE(PlugIn(device, kFirstUnit, QStringLiteral("first")));
        Click(IDC_GET_PARAM_LIST);
        ASSERT_TRUE(WaitFor([&]() { return TreeNode("mode") != nullptr; }))
            << device.Output().toStdString();
        EXPECT_EQ(Entry("volume")->value, "0055");
        EXPECT_EQ(Entry("volume")->pending, 1);
        EXPECT_TRUE(dlg->submitButton->isEnabled());
        Click(IDC_SUBMIT_PARAMS);
        ASSERT_TRUE(WaitForMessage(kSubmittedMessage)) << testing::PrintToString(MessageTexts());
    });
    EXPECT_EQ(device.StoredValue("volume"), "0055");
    const std::vector<JournalRecord> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result, kResultPass);
    ASSERT_EQ(records[0].params.size(), 1u);
    EXPECT_EQ(records[0].params[0].before, "0077");
    EXPECT_EQ(records[0].params[0].after, "0055");
}

// The same unit plugged in again: the submit reads it first and then
// writes, without another click.
TEST_F(UnitSwapTest, TheSameUnitPluggedInAgainIsReadFirstAndThenWritten) {
    comNumber = TakeComNumber();
    RunWindow([&]() {
        ASSERT_NO_FATAL_FAILURE(PlugIn(device, kFirstUnit, QStringLiteral("first")));
        ASSERT_TRUE(ReadParameters()) << device.Output().toStdString();
        SetValue("volume", QStringLiteral("0055"));
        ASSERT_NO_FATAL_FAILURE(Unplug(device));
        ASSERT_NO_FATAL_FAILURE(PlugIn(device, kFirstUnit, QStringLiteral("again")));
        const int chains = dlg->Sequencer().ChainsStarted();
        Click(IDC_SUBMIT_PARAMS);
        ASSERT_TRUE(WaitForMessage(kSubmittedMessage)) << testing::PrintToString(MessageTexts());
        EXPECT_EQ(dlg->Sequencer().ChainsStarted(), chains + 2);
    });
    EXPECT_EQ(device.StoredValue("volume"), "0055");
}

// An export after the swap reads the port first too: another unit's values
// are not written into the file meant for the first one's.
TEST_F(UnitSwapTest, AnExportAfterTheSwapWritesNoFileForAnotherUnit) {
    comNumber = TakeComNumber();
    CDevsimProcess second;
    RunWindow([&]() {
        ASSERT_NO_FATAL_FAILURE(PlugIn(device, kFirstUnit, QStringLiteral("first")));
        ASSERT_TRUE(ReadParameters()) << device.Output().toStdString();
        ASSERT_NO_FATAL_FAILURE(Unplug(device));
        ASSERT_NO_FATAL_FAILURE(PlugIn(second, kSecondUnit, QStringLiteral("second")));
        Click(IDC_EXPORT_FILE);
        ASSERT_TRUE(WaitForMessage(CVarnelDlg::kUnitChangedMessage))
            << testing::PrintToString(MessageTexts());
        ASSERT_TRUE(WaitFor([&]() { return !dlg->Sequencer().ChainRunning(); }));
        const std::vector<std::string> texts = MessageTexts();
        EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string(kExportDoneMessage)), 0);
        EXPECT_NE(TreeNode("level"), nullptr);
    });
}
