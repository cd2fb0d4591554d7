// The window's writes on record: a submit and an import each leave one
// journal record with what was written, before and after; a write the
// device refuses leaves "fail" with the reason the window showed; a window
// killed mid-submit leaves "interrupted"; a journal that cannot be opened
// refuses the write and nothing is sent.
#include <signal.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

#include "app/edit_browse_ctrl.h"
#include "journal/journal_location.h"
#include "params/exchange_messages.h"
#include "tests/app/window_fixture.h"

namespace {

constexpr char kJournalProfile[] =
    "volume 3 2 0060\n"
    "mode   3 1 01\n"
    "serial 1 4 deadbeef\n";

// What the child tells its parent once its submit has gone out.
constexpr char kSubmittedLine[] = "submit sent";
// Set in the child run of the kill test: the parent's directories and port.
constexpr char kChildHome[] = "VARNEL_TEST_WINDOW_CHILD_HOME";
constexpr char kChildCom[] = "VARNEL_TEST_WINDOW_CHILD_COM";

std::map<std::string, JournalParam> ParamsOf(const JournalRecord& record) {
    std::map<std::string, JournalParam> params;
    for (const JournalParam& param : record.params) params[param.name] = param;
    return params;
}

}  // namespace

class WindowJournalTest : public WindowTest {
  protected:
    // The device with three parameters; the window with its port chosen.
    void RunWithDevice(const QStringList& extraArgs, const std::function<void()>& whileOpen) {
        ASSERT_TRUE(StartDeviceWithProfile(kJournalProfile, extraArgs))
            << device.Output().toStdString();
        RunWindow([&]() {
            ASSERT_TRUE(ChoosePort(comNumber));
            whileOpen();
        });
    }
    // The records of the journal `selector` names (empty: the default file
    // under the test's state directory).
    std::vector<JournalRecord> Records(const std::string& selector = std::string()) {
        std::string error;
        std::unique_ptr<IJournalStore> store = OpenJournal(selector, error);
        EXPECT_NE(store, nullptr) << error;
        std::vector<JournalRecord> records;
        if (store) {
            EXPECT_TRUE(store->List({}, records, error)) << error;
        }
        return records;
    }
    std::string StateDir() const { return temp->filePath(QStringLiteral("state")).toStdString(); }
};

TEST_F(WindowJournalTest, ASubmitLeavesOnePassRecordWithBeforeAndAfter) {
    RunWithDevice({}, [&]() {
        ASSERT_TRUE(ReadParameters()) << device.Output().toStdString();
        SetValue("volume", QStringLiteral("0099"));
        Click(IDC_SUBMIT_PARAMS);
        ASSERT_TRUE(WaitForMessage(kSubmittedMessage)) << device.Output().toStdString();
    });
    std::vector<JournalRecord> records = Records();
    ASSERT_EQ(records.size(), 1u);
    const JournalRecord& record = records[0];
    EXPECT_EQ(record.result, kResultPass);
    EXPECT_EQ(record.reason, "");
    EXPECT_EQ(record.reasonCode, "");
    EXPECT_EQ(record.operation, "submit");
    EXPECT_EQ(record.port, DevicePortText());
    EXPECT_EQ(record.devicePath, device.DevicePath());
    EXPECT_EQ(record.unitId, "-");  // a pseudo-terminal has no USB serial
    EXPECT_EQ(record.verify, kResultPass);
    EXPECT_FALSE(record.host.empty());
    EXPECT_FALSE(record.user.empty());
    EXPECT_FALSE(record.ended.empty());
    EXPECT_GE(record.durationMs, 0);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(record.backupPath))) << record.backupPath;
    ASSERT_EQ(record.params.size(), 1u);
    EXPECT_EQ(record.params[0].name, "volume");
    EXPECT_EQ(record.params[0].before, "0060");
    EXPECT_EQ(record.params[0].written, "0099");
    EXPECT_EQ(record.params[0].after, "0099");
}

TEST_F(WindowJournalTest, ARefusedWriteLeavesFailWithTheReasonShown) {
    const std::string refusal = "参数;SET_volume_设置失败";
    RunWithDevice({QStringLiteral("--fail-command"), QStringLiteral("SET:volume")}, [&]() {
        ASSERT_TRUE(ReadParameters()) << device.Output().toStdString();
        SetValue("volume", QStringLiteral("0099"));
        Click(IDC_SUBMIT_PARAMS);
        ASSERT_TRUE(WaitForMessage(refusal)) << device.Output().toStdString();
    });
    std::vector<JournalRecord> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result, kResultFail);
    EXPECT_EQ(records[0].reason, refusal);
    EXPECT_EQ(records[0].reasonCode, "write-refused");
    EXPECT_EQ(records[0].verify, "");
    std::map<std::string, JournalParam> params = ParamsOf(records[0]);
    ASSERT_EQ(params.count("volume"), 1u);
    EXPECT_EQ(params["volume"].before, "0060");
    EXPECT_EQ(params["volume"].written, "0099");
    EXPECT_EQ(params["volume"].after, "");
}

// A submit to another port than the table's is refused before anything
// is sent, and a write that never happened leaves no record.
TEST_F(WindowJournalTest, ASubmitRefusedForAnotherPortLeavesNoRecord) {
    RunWithDevice({}, [&]() {
        ASSERT_TRUE(ReadParameters()) << device.Output().toStdString();
        SetValue("volume", QStringLiteral("0099"));
        const std::string otherPort = "COM" + std::to_string(TakeComNumber());
        dlg->portCombo->setEditText(QString::fromStdString(otherPort));
        Click(IDC_SUBMIT_PARAMS);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(MessageTexts()[0].rfind("参数来自 " + DevicePortText(), 0), 0u)
            << MessageTexts()[0];
        EXPECT_EQ(Entry("volume")->pending, 1);
    });
    EXPECT_EQ(Records().size(), 0u);
    EXPECT_EQ(device.StoredValue("volume"), "");
}

// The --journal option names the store; the import's record holds what
// its review let through.
TEST_F(WindowJournalTest, AnImportLeavesOneRecordInTheJournalNamed) {
    const std::string journal = temp->filePath(QStringLiteral("named.sqlite")).toStdString();
    RunWithDevice({}, [&]() {
        dlg->SetJournal(journal);
        QFile import(temp->filePath(QStringLiteral("import.ini")));
        ASSERT_TRUE(import.open(QIODevice::WriteOnly));
        import.write("[PARAM]\r\nvolume=0077\r\nmode=02\r\n");
        import.close();
        dlg->fileBrowse->setText(import.fileName());
        Click(IDC_IMPORT_FILE);
        ASSERT_TRUE(WaitForMessage(kSubmittedMessage)) << device.Output().toStdString();
    });
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(DefaultJournalPath())));
    std::vector<JournalRecord> records = Records(journal);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result, kResultPass);
    EXPECT_EQ(records[0].operation, "import");
    EXPECT_EQ(records[0].port, DevicePortText());
    std::map<std::string, JournalParam> params = ParamsOf(records[0]);
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(params["volume"].before, "0060");
    EXPECT_EQ(params["volume"].after, "0077");
    EXPECT_EQ(params["mode"].before, "01");
    EXPECT_EQ(params["mode"].after, "02");
}

// The state directory is a file: no journal can be made there. The submit
// and the import are refused with one box each, and nothing reaches the
// device.
TEST_F(WindowJournalTest, AnUnopenableJournalRefusesTheWriteAndSendsNothing) {
    QFile blocker(temp->filePath(QStringLiteral("state")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    RunWithDevice({}, [&]() {
        ASSERT_TRUE(ReadParameters()) << device.Output().toStdString();
        SetValue("volume", QStringLiteral("0099"));
        const int chains = dlg->Sequencer().ChainsStarted();
        Click(IDC_SUBMIT_PARAMS);
        ASSERT_EQ(messages.size(), 1u);
        const std::string prefix = "无法写入日志，未发送参数: ";
        EXPECT_EQ(MessageTexts()[0].rfind(prefix, 0), 0u) << MessageTexts()[0];
        EXPECT_NE(MessageTexts()[0].find(StateDir()), std::string::npos) << MessageTexts()[0];
        EXPECT_EQ(dlg->Sequencer().ChainsStarted(), chains);
        EXPECT_EQ(Entry("volume")->pending, 1);
        EXPECT_TRUE(dlg->submitButton->isEnabled());

        QFile import(temp->filePath(QStringLiteral("import.ini")));
        ASSERT_TRUE(import.open(QIODevice::WriteOnly));
        import.write("[PARAM]\r\nmode=02\r\n");
        import.close();
        dlg->fileBrowse->setText(import.fileName());
        Click(IDC_IMPORT_FILE);
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(MessageTexts()[1], MessageTexts()[0]);
        EXPECT_EQ(dlg->Sequencer().ChainsStarted(), chains);
        EXPECT_EQ(questions.size(), 0u);
    });
    // No store reached the device: it never wrote its state file.
    EXPECT_EQ(device.StoredValue("volume"), "");
    EXPECT_EQ(device.StoredValue("mode"), "");
}

// The child half of the kill test below: the window of this same test
// program, in a process of its own, submits and then stops taking events,
// as a window frozen mid-submit; its parent kills it there.
TEST_F(WindowJournalTest, ChildSubmitsThenWaitsToBeKilled) {
    if (!qEnvironmentVariableIsSet(kChildHome)) GTEST_SKIP() << "run by the kill test only";
    const QString home = qEnvironmentVariable(kChildHome);
    configHomeEnv->Set((home + QStringLiteral("/config")).toUtf8().constData());
    stateHomeEnv->Set((home + QStringLiteral("/state")).toUtf8().constData());
    lockDirEnv->Set((home + QStringLiteral("/locks")).toUtf8().constData());
    const int port = qEnvironmentVariableIntValue(kChildCom);
    RunWindow([&]() {
        ASSERT_TRUE(ChoosePort(port));
        ASSERT_TRUE(ReadParameters());
        SetValue("volume", QStringLiteral("0099"));
        Click(IDC_SUBMIT_PARAMS);
        std::printf("%s\n", kSubmittedLine);
        std::fflush(stdout);
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    });
}

TEST_F(WindowJournalTest, AWindowKilledMidSubmitLeavesInterrupted) {
    ASSERT_TRUE(StartDeviceWithProfile(kJournalProfile)) << device.Output().toStdString();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildHome), temp->path());
    environment.insert(QString::fromLatin1(kChildCom), QString::number(comNumber));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // What the killed child leaves in its temporary directory goes with the test's.
    environment.insert(QStringLiteral("TMPDIR"), temp->path());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=WindowJournalTest.ChildSubmitsThenWaitsToBeKilled")});
    ASSERT_TRUE(child.waitForStarted(kGenerousWaitMs));
    QByteArray output;
    ASSERT_TRUE(WaitFor(
        [&]() {
            child.waitForReadyRead(50);
            output += child.readAllStandardOutput();
            return output.contains(kSubmittedLine) || child.state() == QProcess::NotRunning;
        },
        60000));
    ASSERT_TRUE(output.contains(kSubmittedLine))
        << output.toStdString() << child.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(kGenerousWaitMs));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    std::vector<JournalRecord> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result, kResultInterrupted);
    EXPECT_EQ(records[0].ended, "");
    EXPECT_EQ(records[0].operation, "submit");
    std::map<std::string, JournalParam> params = ParamsOf(records[0]);
    ASSERT_EQ(params.count("volume"), 1u);
    EXPECT_EQ(params["volume"].before, "0060");
    EXPECT_EQ(params["volume"].written, "0099");
}
