// The window keeps one device's truth while the user moves between devices:
// the table, the backup and the status line hold what the device read last
// sent, writes go only to the port the table came from, a click does not
// start a second chain over a running one, waiting changes are not dropped
// without a word, and the port boxes, the value box, the window's size and
// the port tooltip behave for a user going from one device to another.
// Two simulated devices with different parameter lists play the devices.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <cstdio>

#include "app/dialog_templates.h"
#include "app/edit_browse_ctrl.h"
#include "app/status_line.h"
#include "editing/param_file.h"
#include "editing/value_editor.h"
#include "params/exchange_messages.h"
#include "serial/port_messages.h"
#include "serial/serial_link.h"
#include "serial/serialport.h"
#include "tests/app/window_fixture.h"

namespace {

// Two devices that have no parameter in common.
constexpr char kProfileA[] =
    "alpha  3 4 01020304\n"
    "beta   3 2 0a0b\n"
    "gamma  1 4 11223344\n"
    "delta  3 1 05\n";
constexpr char kProfileB[] =
    "mode   3 1 01\n"
    "volume 3 2 0060\n"
    "serial 1 4 deadbeef\n";
const std::vector<std::string> kNamesA{"alpha", "beta", "gamma", "delta"};
const std::vector<std::string> kNamesB{"mode", "volume", "serial"};

std::string ReadText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::string();
    return file.readAll().toStdString();
}

}  // namespace

class OneDeviceTest : public WindowTest {
  protected:
    // Device A (four parameters) as the fixture's device, device B (three
    // others) beside it.
    void StartTwoDevices(const QStringList& extraA = {}, const QStringList& extraB = {}) {
        profileA = WriteProfile(QStringLiteral("a.profile"), kProfileA);
        profileB = WriteProfile(QStringLiteral("b.profile"), kProfileB);
        ASSERT_TRUE(StartDevice(QStringList{QStringLiteral("--profile"), profileA} + extraA))
            << device.Output().toStdString();
        secondCom = TakeComNumber();
        ASSERT_TRUE(second.Start(secondCom, configHome, temp->path(),
                                 QStringList{QStringLiteral("--profile"), profileB} + extraB))
            << second.Output().toStdString();
    }
    std::string PortText(int number) const { return "COM" + std::to_string(number); }
    void Choose(int number) {
        const QString text = QString::fromStdString(PortText(number));
        ASSERT_TRUE(WaitFor([&]() { return dlg->portCombo->findText(text) > 0; }))
            << PortText(number);
        dlg->portCombo->setCurrentIndex(dlg->portCombo->findText(text));
    }
    std::vector<std::string> TreeNames() const {
        std::vector<std::string> names;
        if (dlg->rootItem == nullptr) return names;
        for (int i = 0; i < dlg->rootItem->childCount(); ++i) {
            names.push_back(dlg->rootItem->child(i)->text(0).toStdString());
        }
        return names;
    }
    std::vector<std::string> TableNames() const {
        std::vector<std::string> names;
        for (const ParamItem& item : dlg->paramTable) {
            if (!item.name.empty()) names.push_back(item.name);
        }
        return names;
    }
    // Clicks read and waits until the tree shows exactly `names`.
    bool ReadUntilTree(const std::vector<std::string>& names) {
        Click(IDC_GET_PARAM_LIST);
        return WaitFor([&]() { return TreeNames() == names; });
    }
    // No reply is awaited, or the port it was awaited on has failed.
    bool ReadMayStart() const {
        const SerialPortInfo* record = dlg->Sequencer().CurrentRecord();
        return record == nullptr || record->exchangeState == 0 || record->serialPort == nullptr ||
               !record->serialPort->IsOpen();
    }
    int Count(const std::string& text) const {
        const std::vector<std::string> texts = MessageTexts();
        return static_cast<int>(std::count(texts.begin(), texts.end(), text));
    }

    QString profileA;
    QString profileB;
    CDevsimProcess second;
    int secondCom = 0;
};

// --- the table belongs to one device ----------------------------------------

TEST_F(OneDeviceTest, ReadingAnotherPortEmptiesTheTableFirst) {
    StartTwoDevices();
    RunWindow([&]() {
        Choose(comNumber);
        ASSERT_TRUE(ReadUntilTree(kNamesA)) << device.Output().toStdString();
        Select("alpha");
        Choose(secondCom);
        ASSERT_TRUE(ReadUntilTree(kNamesB)) << second.Output().toStdString();
        EXPECT_EQ(TableNames(), kNamesB);
        EXPECT_EQ(dlg->paramTree->currentItem(), nullptr);
        EXPECT_TRUE(messages.empty());

        // The same port again keeps the rule of today: the entries stay.
        ASSERT_TRUE(WaitFor([&]() { return !dlg->Sequencer().CurrentRecord()->exchangeState; }));
        Click(IDC_GET_PARAM_LIST);
        ASSERT_TRUE(WaitFor([&]() { return Status().find("已读取") != std::string::npos; }));
        EXPECT_EQ(TableNames(), kNamesB);
    });
}

TEST_F(OneDeviceTest, PendingChangesOfOneDeviceAreNotSentToAnother) {
    StartTwoDevices();
    RunWindow([&]() {
        Choose(comNumber);
        ASSERT_TRUE(ReadUntilTree(kNamesA));
        SetValue("beta", QStringLiteral("0c0d"));
        ASSERT_TRUE(Button(IDC_SUBMIT_PARAMS)->isEnabled());

        // Submit with the box on the other device: refused, nothing sent.
        Choose(secondCom);
        Click(IDC_SUBMIT_PARAMS);
        const std::string refusal =
            "参数来自 " + PortText(comNumber) + ",请先读取 " + PortText(secondCom);
        ASSERT_TRUE(WaitForMessage(refusal)) << ::testing::PrintToString(MessageTexts());
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{refusal});
        EXPECT_EQ(dlg->SerialLink().FindSerialPort(secondCom), nullptr);  // not even opened
        EXPECT_EQ(Entry("beta")->pending, 1);

        // Back on the device the change came from, it goes through.
        messages.clear();
        Choose(comNumber);
        Click(IDC_SUBMIT_PARAMS);
        ASSERT_TRUE(WaitForMessage(kSubmittedMessage)) << ::testing::PrintToString(MessageTexts());
        EXPECT_EQ(device.StoredValue("beta"), "0c0d");
        EXPECT_TRUE(second.StoredValue("beta").empty());
    });
}

TEST_F(OneDeviceTest, BackupHoldsOnlyWhatTheDeviceSentInItsLastReply) {
    // Device A, then under the same COM number device B: reading the same
    // port keeps the entries A gave, but they are not B's.
    profileA = WriteProfile(QStringLiteral("a.profile"), kProfileA);
    profileB = WriteProfile(QStringLiteral("b.profile"), kProfileB);
    ASSERT_TRUE(StartDevice({QStringLiteral("--profile"), profileA}));
    RunWindow([&]() {
        Choose(comNumber);
        ASSERT_TRUE(ReadUntilTree(kNamesA)) << device.Output().toStdString();
        device.Stop();
        ASSERT_TRUE(device.Start(comNumber, configHome, temp->path(),
                                 {QStringLiteral("--profile"), profileB}))
            << device.Output().toStdString();
        // The old line's failure box, if the worker met one, is answered.
        Choose(comNumber);
        std::vector<std::string> both = kNamesA;
        both.insert(both.end(), kNamesB.begin(), kNamesB.end());
        ASSERT_TRUE(WaitFor([&]() {
            for (QMessageBox* box : VisibleBoxes()) box->done(QMessageBox::Ok);
            if (ReadMayStart() && TreeNames() != both) {
                Click(IDC_GET_PARAM_LIST);
            }
            return TreeNames() == both;
        }));
        SetValue("volume", QStringLiteral("0042"));
        Click(IDC_SUBMIT_PARAMS);
        ASSERT_TRUE(WaitFor([&]() { return Status().find("备份: ") != std::string::npos; }))
            << Status();
        const size_t start = Status().find("备份: ") + std::string("备份: ").size();
        const size_t end = Status().find(kStatusSeparator, start);
        const std::string backup =
            ReadText(QString::fromStdString(Status().substr(start, end - start)));
        for (const std::string& name : kNamesB) {
            EXPECT_NE(backup.find(name + "="), std::string::npos) << name << "\n" << backup;
        }
        for (const std::string& name : kNamesA) {
            EXPECT_EQ(backup.find(name + "="), std::string::npos) << name << "\n" << backup;
        }
        EXPECT_NE(backup.find("volume=0060"), std::string::npos) << backup;
    });
}

// --- the status line tells this reply and this port -------------------------

TEST_F(OneDeviceTest, StatusLineCountsThisReplyAndNamesItsPort) {
    StartTwoDevices();
    RunWindow([&]() {
        Choose(comNumber);
        ASSERT_TRUE(ReadUntilTree(kNamesA));
        EXPECT_EQ(Status(), PortText(comNumber) + ": 已读取 4 个参数");
        Choose(secondCom);
        ASSERT_TRUE(ReadUntilTree(kNamesB));
        ASSERT_TRUE(WaitFor([&]() { return Status().find("已读取") != std::string::npos; }));
        EXPECT_EQ(Status(), PortText(secondCom) + ": 已读取 3 个参数");
    });
}

TEST_F(OneDeviceTest, FailedOpenReplacesTheStatusLine) {
    StartTwoDevices();
    RunWindow([&]() {
        Choose(comNumber);
        ASSERT_TRUE(ReadUntilTree(kNamesA));
        dlg->portCombo->setEditText(QStringLiteral("COM199"));
        Click(IDC_GET_PARAM_LIST);
        EXPECT_EQ(dlg->SerialLink().FindSerialPort(199), nullptr);
        EXPECT_EQ(Status().find("已读取"), std::string::npos) << Status();
        EXPECT_EQ(Status().rfind("COM199: ", 0), 0u) << Status();
    });
}

TEST_F(OneDeviceTest, StoreBoxAndStatusLineAgree) {
    StartTwoDevices();
    std::vector<std::string> statusAtBox;
    RunWindow([&]() {
        SetMessageBoxHook([&](const MessageBoxRequest& request) {
            messages.push_back(request);
            statusAtBox.push_back(Status());
        });
        Choose(secondCom);
        ASSERT_TRUE(ReadUntilTree(kNamesB));
        SetValue("volume", QStringLiteral("0099"));
        SetValue("mode", QStringLiteral("02"));
        Click(IDC_SUBMIT_PARAMS);
        ASSERT_TRUE(WaitForMessage(kSubmittedMessage)) << ::testing::PrintToString(MessageTexts());
        ASSERT_EQ(statusAtBox.size(), 1u);
        EXPECT_EQ(statusAtBox[0].find(kStatusStoring), std::string::npos) << statusAtBox[0];
        EXPECT_NE(statusAtBox[0].find("已保存 2 个参数"), std::string::npos) << statusAtBox[0];
    });
}

struct RefusedFileCase {
    const char* label;
    bool directory;  // else a file over the size limit
    const char* message;
};

class RefusedImportFileTest : public OneDeviceTest,
                              public ::testing::WithParamInterface<RefusedFileCase> {};

TEST_P(RefusedImportFileTest, RefusedFileIsRefusedOnceBeforeTheDeviceIsRead) {
    StartTwoDevices();
    QString path = temp->filePath(QStringLiteral("import-here"));
    if (GetParam().directory) {
        ASSERT_TRUE(QDir().mkpath(path));
    } else {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(static_cast<qint64>(kParamFileSizeLimit) + 1));
    }
    RunWindow([&]() {
        Choose(secondCom);
        ASSERT_TRUE(ReadUntilTree(kNamesB));
        const std::string before = Status();
        dlg->fileBrowse->setText(path);
        Click(IDC_IMPORT_FILE);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text.toStdString().rfind(GetParam().message, 0), 0u)
            << messages[0].text.toStdString();
        EXPECT_EQ(dlg->Sequencer().CurrentRecord()->exchangeState, 0);  // nothing sent
        EXPECT_EQ(Status(), before);
        EXPECT_EQ(Status().find("导入"), std::string::npos);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedImportFileTest,
    ::testing::Values(RefusedFileCase{"Directory", true, kImportFileUnreadableMessage},
                      RefusedFileCase{"TooLarge", false, kImportFileTooLargeMessage}),
    [](const ::testing::TestParamInfo<RefusedFileCase>& info) {
        return std::string(info.param.label);
    });

// --- one chain at a time; waiting changes are asked about ------------------

TEST_F(OneDeviceTest, SecondSubmitWhileOneRunsIsIgnored) {
    // Paced replies: the second click comes while the first write is out.
    StartTwoDevices({}, {QStringLiteral("--baud"), QStringLiteral("9600")});
    RunWindow([&]() {
        Choose(secondCom);
        ASSERT_TRUE(ReadUntilTree(kNamesB));
        SetValue("mode", QStringLiteral("02"));
        SetValue("volume", QStringLiteral("0099"));
        Click(IDC_SUBMIT_PARAMS);
        Click(IDC_SUBMIT_PARAMS);
        Click(IDC_GET_PARAM_LIST);
        ASSERT_TRUE(WaitForMessage(kSubmittedMessage)) << ::testing::PrintToString(MessageTexts());
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{kSubmittedMessage});
        EXPECT_EQ(second.StoredValue("mode"), "02");
        EXPECT_EQ(second.StoredValue("volume"), "0099");
    });
}

TEST_F(OneDeviceTest, ReadExportAndImportAskBeforeDroppingWaitingChanges) {
    StartTwoDevices();
    const QString importPath = temp->filePath(QStringLiteral("import.ini"));
    {
        QFile file(importPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[PARAM]\r\nvolume=0077\r\n");
    }
    RunWindow([&]() {
        Choose(secondCom);
        ASSERT_TRUE(ReadUntilTree(kNamesB));
        dlg->fileBrowse->setText(importPath);
        SetValue("mode", QStringLiteral("03"));
        for (int id : {IDC_GET_PARAM_LIST, IDC_EXPORT_FILE, IDC_IMPORT_FILE}) {
            SCOPED_TRACE(id);
            questions.clear();
            questionAnswer = false;  // No: keep them, do nothing
            Click(id);
            ASSERT_EQ(questions.size(), 1u);
            EXPECT_EQ(questions[0].text.toStdString(), CVarnelDlg::kDiscardUnsubmittedQuestion);
            EXPECT_EQ(Entry("mode")->value, "03");
            EXPECT_EQ(Entry("mode")->pending, 1);
            EXPECT_EQ(dlg->Sequencer().CurrentRecord()->exchangeState, 0);
            EXPECT_TRUE(Button(IDC_SUBMIT_PARAMS)->isEnabled());
        }
        // Yes: the read replaces them with the device's values.
        questions.clear();
        questionAnswer = true;
        Click(IDC_GET_PARAM_LIST);
        EXPECT_EQ(questions.size(), 1u);
        ASSERT_TRUE(
            WaitFor([&]() { return dlg->Sequencer().CurrentRecord()->exchangeState == 0; }));
        EXPECT_EQ(Entry("mode")->value, "01");
        EXPECT_EQ(Entry("mode")->pending, 0);
        EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(MessageTexts());
    });
}

// --- port boxes -------------------------------------------------------------

TEST_F(OneDeviceTest, SameFailureIsShownOnceAndGoesWhenThePortOpensAgain) {
    // The line drops at the first reply and comes back, as a cable pulled
    // and plugged in again.
    ASSERT_TRUE(StartDevice({QStringLiteral("--hangup-after"), QStringLiteral("0"),
                             QStringLiteral("--reopen-after-ms"), QStringLiteral("300")}))
        << device.Output().toStdString();
    RunWindow([&]() {
        Choose(comNumber);
        Click(IDC_GET_PARAM_LIST);
        ASSERT_TRUE(WaitFor([]() { return !VisibleBoxes().empty(); }));
        QMessageBox* box = VisibleBoxes().front();
        const std::string text = box->text().toStdString();
        const std::string title = box->windowTitle().toStdString();
        // The worker meets the same failure again: no second box.
        bool released = false;
        dlg->PortMessages().Post(text, title, MessageIcon::Error,
                                 [&released]() { released = true; });
        QTest::qWait(100);  // the post is a queued call; let it be handled
        EXPECT_TRUE(released);
        EXPECT_EQ(VisibleBoxes().size(), 1u);

        // The device is back; a read opens the port again and the old,
        // unanswered box goes.
        Choose(comNumber);
        ASSERT_TRUE(WaitFor([&]() {
            if (TreeNames().empty() && ReadMayStart()) {
                Click(IDC_GET_PARAM_LIST);
            }
            return !TreeNames().empty();
        })) << device.Output().toStdString();
        EXPECT_TRUE(VisibleBoxes().empty());
    });
}

// --- value box, size, tooltip ---------------------------------------------

TEST_F(OneDeviceTest, CaretStaysWhereTheRejectedCharacterWas) {
    StartTwoDevices();
    RunWindow([&]() {
        Choose(secondCom);
        ASSERT_TRUE(ReadUntilTree(kNamesB));
        Select("volume");
        TypeInto(dlg->valueEdit, QStringLiteral("12g"));
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{kHexInputInvalid});
        EXPECT_EQ(dlg->valueEdit->toPlainText(), QStringLiteral("12"));
        EXPECT_EQ(dlg->valueEdit->textCursor().position(), 2);
        QTest::keyClicks(dlg->valueEdit, QStringLiteral("34"));
        EXPECT_EQ(dlg->valueEdit->toPlainText(), QStringLiteral("1234"));
    });
}

TEST_F(OneDeviceTest, WindowDoesNotShrinkBelowWhereTheStatusLineMeetsAControl) {
    RunWindow([&]() {
        dlg->resize(200, 150);
        QTest::qWait(50);
        const QRect status = dlg->StatusLine()->Label()->geometry();
        for (const ControlTemplate& control : kVarnelDialogControls) {
            if (control.id == IDC_STATIC) continue;
            SCOPED_TRACE(control.id);
            EXPECT_FALSE(dlg->GetDlgItem(control.id)->geometry().intersects(status));
        }
        // The value box, moved up with the height, stays below the radios.
        EXPECT_GE(dlg->valueEdit->y(), Button(IDC_HEX_RADIO)->geometry().bottom());
    });
}

TEST_F(OneDeviceTest, PortTooltipFollowsTheDeviceThatTakesTheNumber) {
    StartTwoDevices();
    RunWindow([&]() {
        Choose(comNumber);
        const int entry = dlg->portCombo->findText(QString::fromStdString(DevicePortText()));
        ASSERT_EQ(dlg->portCombo->itemData(entry, Qt::ToolTipRole).toString().toStdString(),
                  device.DevicePath());
        // Another device takes the number: its link replaces the old one
        // in one step, as a new device node under a kept name does.
        const QString ports = configHome + QStringLiteral("/varnel/ports");
        const QString link = ports + QStringLiteral("/com%1").arg(comNumber);
        const QString fresh = ports + QStringLiteral("/.new-link");
        ASSERT_TRUE(QFile::link(QString::fromStdString(second.DevicePath()), fresh));
        ASSERT_EQ(::rename(fresh.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
        EXPECT_TRUE(WaitFor([&]() {
            const int index = dlg->portCombo->findText(QString::fromStdString(DevicePortText()));
            return dlg->portCombo->itemData(index, Qt::ToolTipRole).toString().toStdString() ==
                   second.DevicePath();
        }));
        EXPECT_EQ(dlg->portCombo->toolTip().toStdString(), second.DevicePath());
    });
}
