// The status line at the bottom of the main window against the simulated
// device: what it says while reading, writing and storing, what it keeps
// afterwards, and the silent-device note, which leaves the exchange waiting
// and goes away when the late reply is handled.
#include "app/status_line.h"

#include <QComboBox>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>

#include "app/dialog_templates.h"
#include "app/edit_browse_ctrl.h"
#include "editing/param_file.h"
#include "params/exchange_messages.h"
#include "protocol/commands.h"
#include "protocol/protocol.h"
#include "tests/app/program_param_file.h"
#include "tests/app/window_fixture.h"

namespace {

// The default profile shows 13 parameters in the tree; the line names the
// port before them.
const std::string kReadDoneAfterPort = ": 已读取 13 个参数";
// Set through SetSilenceDelay, so an overdue reply is named after 150 ms instead of the default
// 5000. Checks that a text stays as it is then wait several delays: 3 * 150 = 450 ms or 4 * 150 =
// 600 ms.
constexpr int kShortSilenceMs = 150;

// Builds a reply as raw bytes for Sequencer().HandleFrame, so a test can decide itself when a
// reply comes and what it says. The copy runs from begin() to end(), so a zero byte inside the
// frame does not cut it short.
std::vector<unsigned char> ReplyFrame(const std::string& code, const std::string& text) {
    const std::string bytes = ChangeCharstr2Hexstr(getMTKCmd(code, text));
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

}  // namespace

// Adds to the window fixture a run with the device's port already chosen and a record of the texts
// the status line takes. The record matters because writing and storing pass quickly: a look at
// the current text could miss them.
class StatusLineTest : public WindowTest {
  protected:
    // Starts the device before the window opens, picks its port and begins recording, then runs
    // the test's steps. A failed ASSERT inside the lambda returns from the lambda alone, so
    // whileOpen is skipped and the window run still ends in its usual way.
    void RunWithDevice(const QStringList& extraArgs, const std::function<void()>& whileOpen) {
        ASSERT_TRUE(StartDevice(extraArgs)) << device.Output().toStdString();
        RunWindow([&]() {
            const int entry = dlg->portCombo->findText(QString::fromStdString(DevicePortText()));
            // findText gives -1 for a port that is not listed. Entry 0 is refused as well, so the
            // device has to be found further down the list.
            ASSERT_GT(entry, 0);
            dlg->portCombo->setCurrentIndex(entry);
            ASSERT_NE(dlg->StatusLine(), nullptr);
            // Connected after the port is chosen, so the record starts with what the test's own
            // steps cause. With the dialog as context object, the connection ends when the dialog
            // is destroyed.
            QObject::connect(dlg->StatusLine(), &CStatusLine::textChanged, dlg.get(),
                             [this](const QString& text) { shown.push_back(text.toStdString()); });
            whileOpen();
        });
    }
    void RunWithDevice(const std::function<void()>& whileOpen) { RunWithDevice({}, whileOpen); }
    std::string ReadDone() const { return DevicePortText() + kReadDoneAfterPort; }
    // Compares the whole text. Where the line carries further parts behind kStatusSeparator, the
    // tests check its beginning with rfind(text, 0) == 0 instead.
    bool WaitForStatus(const std::string& text) {
        return WaitFor([&]() { return Status() == text; });
    }
    // Edits as a user would: select the node, type the hex digits, press the set button. Sending
    // the value to the device is a separate step, started by IDC_SUBMIT_PARAMS.
    void SetValue(const std::string& name, const QString& hex) {
        Select(name);
        dlg->valueEdit->setPlainText(hex);
        Click(IDC_SET_PARAM);
    }

    // A file that cannot be opened reads as empty, so a contains() check on a missing backup fails
    // as an ordinary expectation.
    QByteArray FileText(const std::string& path) const {
        QFile file(QString::fromStdString(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Keeps the slash at its end, so a caller can append the port text and a dash to get the
    // beginning of a backup's full path.
    std::string BackupDirectory() const {
        return temp->filePath(QStringLiteral("state/varnel/backups/")).toStdString();
    }

    std::vector<std::string> shown;  // every text the line took, in order
};

TEST_F(StatusLineTest, LiesInTheFreeBandBelowEveryControlAndFollowsTheBottomEdge) {
    RunWindow([&]() {
        QLabel* line = dlg->StatusLine()->Label();
        ASSERT_NE(line, nullptr);
        EXPECT_TRUE(line->isVisible());
        EXPECT_TRUE(dlg->rect().contains(line->geometry()));
        for (const ControlTemplate& control : kVarnelDialogControls) {
            // Labels share the id IDC_STATIC, so GetDlgItem could not tell which of them is meant.
            if (control.id == IDC_STATIC) continue;
            SCOPED_TRACE(control.id);
            EXPECT_FALSE(line->geometry().intersects(dlg->GetDlgItem(control.id)->geometry()));
        }
        EXPECT_TRUE(dlg->StatusLine()->Text().isEmpty());

        // QRect::bottom() is top + height - 1, so this is one more than the free pixels below the
        // label: in a dialog 400 high, a label at 380 with height 15 has bottom 394 and gap 6. The
        // same formula is used after the resize, so the extra one cancels out.
        const int gap = dlg->height() - line->geometry().bottom();
        const int growth = dlg->Units().Y(40);
        dlg->resize(dlg->width(), dlg->height() + growth);
        // The label may be moved only once the resize is handled by the event loop, hence a wait
        // instead of a direct comparison.
        ASSERT_TRUE(WaitFor([&]() { return dlg->height() - line->geometry().bottom() == gap; }));
        EXPECT_FALSE(line->geometry().intersects(dlg->valueEdit->geometry()));
    });
}

TEST_F(StatusLineTest, ReadingShowsReadingThenHowManyParametersWereRead) {
    RunWithDevice([&]() {
        EXPECT_EQ(dlg->StatusLine()->SilenceDelay(), CStatusLine::kSilenceDelayMs);
        EXPECT_EQ(CStatusLine::kSilenceDelayMs, 5000);
        ASSERT_TRUE(ReadParameters());
        ASSERT_TRUE(WaitForStatus(ReadDone())) << Status();
        // The record must hold something before front() is called on it. Its first entry shows
        // that reading was announced before the count, and the empty message list that a
        // successful read opens no box.
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.front(), kStatusReading);
        EXPECT_TRUE(messages.empty());
    });
}

TEST_F(StatusLineTest, SubmitShowsEachWriteOfTheChainThenStoringThenTheStore) {
    RunWithDevice([&]() {
        ASSERT_TRUE(ReadParameters());
        SetValue("volume", QStringLiteral("0064"));
        SetValue("addr", QStringLiteral("0a"));
        // Drops the texts of the first read, so the record begins with the first write of the
        // submit.
        shown.clear();
        Click(IDC_SUBMIT_PARAMS);
        ASSERT_TRUE(WaitForMessage(kSubmittedMessage)) << device.Output().toStdString();
        // The submit ends with a fresh read, so the line begins with the read count again and
        // carries the saved count and the backup behind it.
        ASSERT_TRUE(WaitFor([&]() { return Status().rfind(ReadDone(), 0) == 0; })) << Status();
        EXPECT_NE(Status().find("已保存 2 个参数"), std::string::npos) << Status();
        // The values read before the writes went to a backup first.
        const std::string backup = BackupPath();
        // The backup's name starts with the port and a dash; what follows is left open. Its
        // content must be the old value 0032 while the device already stores 0064, which shows
        // that the backup holds what was read before the writes.
        EXPECT_EQ(backup.rfind(BackupDirectory() + DevicePortText() + "-", 0), 0u) << Status();
        const QByteArray kept = FileText(backup);
        EXPECT_TRUE(kept.contains("volume=0032\r\n")) << kept.toStdString();
        EXPECT_EQ(device.StoredValue("volume"), "0064");

        // addr comes before volume in the table, so it is written first.
        const std::vector<std::string> expected{"正在写入参数 1/2", "正在写入参数 2/2",
                                                kStatusStoring, kStatusReading};
        // Reduces the record to its steps. The part before the first separator is the activity,
        // and a text without a separator counts whole, as find() then gives npos. Neighbours that
        // are equal merge, so "正在写入参数 1/2" taken twice with different notes behind it gives one
        // entry.
        std::vector<std::string> activities;
        for (const std::string& text : shown) {
            const std::string activity = text.substr(0, text.find(kStatusSeparator));
            if (activities.empty() || activities.back() != activity) activities.push_back(activity);
        }
        // Guards the begin() + 4 below, which would run past the end of a shorter list. Texts
        // after the fourth activity, such as the final read count, are not compared.
        ASSERT_GE(activities.size(), expected.size());
        EXPECT_EQ(std::vector<std::string>(activities.begin(), activities.begin() + 4), expected);
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{kSubmittedMessage});
    });
}

TEST_F(StatusLineTest, SilentDeviceIsNamedAfterTheDelayWhileTheExchangeKeepsWaiting) {
    // The device never answers here, so the test hands in each reply through HandleFrame and can
    // look at the exchange state between any two steps.
    RunWithDevice({QStringLiteral("--silent")}, [&]() {
        dlg->StatusLine()->SetSilenceDelay(kShortSilenceMs);
        Click(IDC_GET_PARAM_LIST);
        // Checked without a wait: the click itself has to set the text before it returns.
        EXPECT_EQ(Status(), kStatusReading);

        // Anchored at both ends, so nothing may stand before or after the note. The dot of the
        // command name is escaped, and the time is matched by its shape, as its value depends on
        // when the test runs.
        const QRegularExpression note(
            QStringLiteral("^设备无应答: #GET_PARAM\\.ITEMS, 自 \\d\\d:\\d\\d:\\d\\d$"));
        ASSERT_TRUE(WaitFor([&]() { return note.match(dlg->StatusLine()->Text()).hasMatch(); }))
            << Status();
        // The exchange itself goes on waiting for the items reply, silently.
        SerialPortInfo* record = dlg->Sequencer().CurrentRecord();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->exchangeState, EXCH_WAIT_ITEMS);
        EXPECT_EQ(record->expectedReply, varnel::kItemsReply);
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(dlg->rootItem, nullptr);

        // A frame the wait does not take leaves the note in place.
        dlg->Sequencer().HandleFrame(*record, ReplyFrame(varnel::kSaveCode, varnel::kSaveReply));
        EXPECT_EQ(record->exchangeState, EXCH_WAIT_ITEMS);
        EXPECT_TRUE(note.match(dlg->StatusLine()->Text()).hasMatch()) << Status();

        // The late reply is handled as ever: the values command follows, and
        // the line reads again until that reply is overdue too.
        dlg->Sequencer().HandleFrame(
            *record,
            ReplyFrame(varnel::kItemsCode, std::string(varnel::kItemsReply) + "&late+3+4"));
        EXPECT_EQ(record->exchangeState, EXCH_WAIT_VALUES);
        EXPECT_EQ(Status(), kStatusReading);
        ASSERT_TRUE(WaitFor([&]() {
            return Status().rfind("设备无应答: #GET_PARAM.VALUE, 自 ", 0) == 0;
        })) << Status();

        // The reply names the parameter announced by the items frame and carries two raw value
        // bytes. The explicit length 2 takes them as bytes, not as text that ends at a zero.
        std::string values = varnel::kValuesReply;
        values += "&late_2_";
        values += std::string("\x01\x02", 2);
        dlg->Sequencer().HandleFrame(*record, ReplyFrame(varnel::kValuesCode, values));
        EXPECT_EQ(record->exchangeState, EXCH_IDLE);
        ASSERT_NE(TreeNode("late"), nullptr);
        EXPECT_EQ(Status(), DevicePortText() + ": 已读取 1 个参数");
        // Three delays without any exchange under way: a timer left running after the values reply
        // would replace the count with the silence note by now.
        QTest::qWait(3 * kShortSilenceMs);
        EXPECT_EQ(Status(), DevicePortText() + ": 已读取 1 个参数");

        // An unanswered write is named with its parameter.
        SetValue("late", QStringLiteral("0304"));
        Click(IDC_SUBMIT_PARAMS);
        // The sequencer must be in the write's wait as soon as the click returns. Nothing answers
        // the write, so it stays there and the note can name the command.
        EXPECT_EQ(record->exchangeState, EXCH_WAIT_SET);
        EXPECT_EQ(Status().rfind("正在写入参数 1/1", 0), 0u) << Status();
        ASSERT_TRUE(WaitFor([&]() {
            return Status().rfind("设备无应答: #SET_late_, 自 ", 0) == 0;
        })) << Status();
        EXPECT_EQ(record->exchangeState, EXCH_WAIT_SET);
        EXPECT_TRUE(messages.empty());

        // A device silent past the delay no longer holds the buttons.
        const int chains = dlg->Sequencer().ChainsStarted();
        Click(IDC_GET_PARAM_LIST);
        EXPECT_EQ(dlg->Sequencer().ChainsStarted(), chains + 1);
    });
}

TEST_F(StatusLineTest, RefusedReplyLeavesItsMessageInTheLine) {
    RunWithDevice({QStringLiteral("--fail-command"), QStringLiteral("ITEMS")}, [&]() {
        // With the short delay, the wait of 450 ms at the end covers three chances for a silence
        // note to overwrite the refusal's message.
        dlg->StatusLine()->SetSilenceDelay(kShortSilenceMs);
        Click(IDC_GET_PARAM_LIST);
        ASSERT_TRUE(WaitForMessage(kReadItemsFailedMessage)) << device.Output().toStdString();
        ASSERT_TRUE(WaitForStatus(kReadItemsFailedMessage)) << Status();
        QTest::qWait(3 * kShortSilenceMs);
        EXPECT_EQ(Status(), kReadItemsFailedMessage);
    });
}

TEST_F(StatusLineTest, ExportNamesTheFileWritten) {
    // Declared outside the window run, so the lock is taken before the export can write and the
    // old file comes back after the window has closed.
    const CProgramParamFile programFile;

    RunWithDevice([&]() {
        Click(IDC_EXPORT_FILE);
        // An export reads the device first. Until that read is done the line names the file as a
        // plan, and the wording changes to a finished export afterwards.
        EXPECT_EQ(Status(), std::string(kStatusReading) + kStatusSeparator + "将导出到 " +
                                ParamFileExportPath());
        ASSERT_TRUE(WaitForMessage(kExportDoneMessage)) << device.Output().toStdString();
        EXPECT_TRUE(
            WaitForStatus(ReadDone() + kStatusSeparator + "已导出到 " + ParamFileExportPath()))
            << Status();
    });
}

TEST_F(StatusLineTest, ImportNamesTheFileAndCountsTheWrites) {
    RunWithDevice([&]() {
        QFile import(temp->filePath(QStringLiteral("import.ini")));
        ASSERT_TRUE(import.open(QIODevice::WriteOnly));
        import.write("[PARAM]\r\nvolume=0099\r\naddr=08\r\n");
        import.close();
        dlg->fileBrowse->setText(import.fileName());
        Click(IDC_IMPORT_FILE);
        // The file is named as soon as the click returns, while the read that comes before the
        // import is still running.
        EXPECT_EQ(Status(), std::string(kStatusReading) + kStatusSeparator + "将从 " +
                                import.fileName().toStdString() + " 导入");
        ASSERT_TRUE(WaitForMessage(kSubmittedMessage)) << device.Output().toStdString();
        ASSERT_TRUE(WaitFor([&]() { return Status().rfind(ReadDone(), 0) == 0; })) << Status();
        const std::string imported = "已从 " + import.fileName().toStdString() + " 导入 2 个参数";
        EXPECT_NE(Status().find(imported), std::string::npos) << Status();
        EXPECT_NE(Status().find("已保存 2 个参数"), std::string::npos) << Status();
        // The import's note stays behind the activity while the writes run. It is searched in the
        // record because the final read has replaced the write's text by the time the test looks.
        const std::string firstWrite =
            std::string("正在写入参数 1/2") + kStatusSeparator + imported;
        EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const std::string& text) {
            return text.rfind(firstWrite, 0) == 0;
        })) << Status();
        // The backup shows 0032, the device's value before the import, and not the 0099 from the
        // file.
        EXPECT_TRUE(FileText(BackupPath()).contains("volume=0032\r\n")) << Status();
    });
}

TEST_F(StatusLineTest, FileButtonThatStartsNoReadNamesNoFile) {
    RunWindow([&]() {
        // The port stays empty for both clicks. The export is refused for the missing port, the
        // import for the missing file, so the import checks its file before it looks at the port.
        dlg->portCombo->setEditText(QString());
        Click(IDC_EXPORT_FILE);
        dlg->fileBrowse->setText(temp->filePath(QStringLiteral("missing.ini")));
        Click(IDC_IMPORT_FILE);
        EXPECT_EQ(MessageTexts(),
                  (std::vector<std::string>{kNoSerialPortMessage, kImportFileMissingMessage}));
        EXPECT_TRUE(dlg->StatusLine()->Text().isEmpty()) << Status();
    });
}

TEST_F(StatusLineTest, BackupThatCannotBeWrittenIsSaidAndTheWritesGoAhead) {
    RunWithDevice([&]() {
        ASSERT_TRUE(ReadParameters());
        // The state directory is a plain file: no backup can go there. The
        // journal is kept elsewhere: only the backup is missing.
        dlg->SetJournal(temp->filePath(QStringLiteral("journal.sqlite")).toStdString());
        QFile blocker(temp->filePath(QStringLiteral("state")));
        // Opening for writing fails if the path is already a directory, so this also proves that
        // the backup directory really is blocked.
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        SetValue("volume", QStringLiteral("0064"));
        Click(IDC_SUBMIT_PARAMS);
        ASSERT_TRUE(WaitForMessage(kSubmittedMessage)) << device.Output().toStdString();
        // The write has to reach the device although the backup failed. The failure is told in the
        // line alone: the submit's box stays the single message.
        EXPECT_TRUE(WaitFor([&]() { return device.StoredValue("volume") == "0064"; }));
        EXPECT_NE(Status().find(std::string(kStatusSeparator) + "备份失败: "), std::string::npos)
            << Status();
        EXPECT_TRUE(BackupPath().empty());
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{kSubmittedMessage});
    });
}

TEST(StatusLineFitTest, TextTooLongForTheBandIsCutInTheMiddleAndKeptWholeInTheTooltip) {
    QWidget window;
    window.resize(600, 400);
    const CDialogUnits units(6, 13);
    const ParamTable table;
    CStatusLine line(&window, units, table);
    const std::string shortPath = "/tmp/param.ini";
    line.OnExported(shortPath, true);
    EXPECT_EQ(line.Label()->text(), line.Text());

    // The path has 5 + 400 + 10 = 415 characters, far too many for a window 600 pixels wide.
    // Text() keeps them all, and the label alone is shortened, with the file name at its end still
    // readable.
    const std::string longPath = "/srv/" + std::string(400, 'x') + "/param.ini";
    line.OnExported(longPath, true);
    EXPECT_EQ(line.Text().toStdString(), "已导出到 " + longPath);
    EXPECT_LT(line.Label()->text().size(), line.Text().size());
    EXPECT_TRUE(line.Label()->text().contains(QChar(0x2026)));  // the ellipsis
    EXPECT_TRUE(line.Label()->text().endsWith(QStringLiteral("param.ini")));
    EXPECT_EQ(line.Label()->toolTip(), line.Text());
}

// A reply whose handling waits on a message box has come: the line must not
// call the device silent while the box is open.
TEST_F(StatusLineTest, AReplyTakenWhileItsMessageIsOpenIsNotCalledSilent) {
    RunWithDevice([&]() {
        ASSERT_TRUE(ReadParameters());
        SetValue("volume", QStringLiteral("0064"));
        dlg->StatusLine()->SetSilenceDelay(kShortSilenceMs);
        // The hook records the request itself, because WaitForMessage looks in messages. qWait
        // keeps the event loop running for 600 ms, so a silence timer that was not stopped would
        // fire while the box counts as open.
        SetMessageBoxHook([this](const MessageBoxRequest& request) {
            messages.push_back(request);
            QTest::qWait(4 * kShortSilenceMs);  // the user reads the box
        });
        shown.clear();
        Click(IDC_SUBMIT_PARAMS);
        ASSERT_TRUE(WaitForMessage(kSubmittedMessage)) << device.Output().toStdString();
        ASSERT_TRUE(WaitFor([&]() { return Status().rfind(ReadDone(), 0) == 0; })) << Status();
        // Goes through the whole record: a note that appeared for a moment and was replaced would
        // not show in the final text.
        for (const std::string& text : shown) {
            EXPECT_EQ(text.find("设备无应答"), std::string::npos) << text;
        }
    });
}

// At 300 baud the values reply of this device (some 380 bytes) takes about
// 12 seconds to arrive, far past the silence delay, while bytes keep
// coming. That is a slow reply, not a silent device: the line never says
// "no reply", clicks stay refused while it arrives, and the read after the
// store still checks what was written.
TEST_F(StatusLineTest, ASlowReplyStillArrivingIsNotSilenceAndKeepsTheButtons) {
    // The blob is 340 bytes long, written as 680 hex digits, and makes up most of the reply. At
    // 300 baud with ten bits to a byte the line carries 30 bytes a second.
    const std::string profile = "volume 3 2 0060\nblob 1 340 " + std::string(680, 'a') + "\n";
    ASSERT_TRUE(StartDeviceWithProfile(profile, {QStringLiteral("--baud"), QStringLiteral("300")}))
        << device.Output().toStdString();
    constexpr int kSlowWaitMs = 60000;
    // The device was started with a profile of its own, so RunWithDevice cannot be used; the port
    // choice and the recording are repeated here.
    RunWindow([&]() {
        ASSERT_TRUE(ChoosePort(comNumber));
        QObject::connect(dlg->StatusLine(), &CStatusLine::textChanged, dlg.get(),
                         [this](const QString& text) { shown.push_back(text.toStdString()); });
        ASSERT_EQ(dlg->StatusLine()->SilenceDelay(), CStatusLine::kSilenceDelayMs);
        Click(IDC_GET_PARAM_LIST);
        // Waits until the values are requested, so the time measured next falls into the long
        // reply. CurrentRecord() may still be null at first, hence the check before its state is
        // read.
        ASSERT_TRUE(WaitFor([&]() {
            const SerialPortInfo* record = dlg->Sequencer().CurrentRecord();
            return record != nullptr && record->exchangeState == EXCH_WAIT_VALUES;
        })) << device.Output().toStdString();
        // Waits 5000 + 2000 = 7000 ms, which is past the silence delay and well before the reply
        // is complete. The assertion after it confirms that the reply is still awaited; without
        // that the refused clicks would prove nothing.
        QTest::qWait(CStatusLine::kSilenceDelayMs + 2000);
        // Still arriving: neither a second read nor an export is taken.
        ASSERT_EQ(dlg->Sequencer().CurrentRecord()->exchangeState, EXCH_WAIT_VALUES);
        EXPECT_FALSE(dlg->StatusLine()->DeviceSilent());
        const int chains = dlg->Sequencer().ChainsStarted();
        Click(IDC_GET_PARAM_LIST);
        Click(IDC_EXPORT_FILE);
        EXPECT_EQ(dlg->Sequencer().ChainsStarted(), chains);
        ASSERT_TRUE(WaitFor([&]() { return TreeNode("blob") != nullptr; }, kSlowWaitMs))
            << Status();

        SetValue("volume", QStringLiteral("0099"));
        Click(IDC_SUBMIT_PARAMS);
        // Needs the long limit too, as the read after the store fetches the large blob again at
        // the same speed.
        ASSERT_TRUE(WaitForMessage(kSubmittedMessage, kSlowWaitMs))
            << Status() << "\n"
            << device.Output().toStdString();
    });
    // Checked after the window has closed, so the texts of the second slow read are covered as
    // well.
    for (const std::string& text : shown) {
        EXPECT_EQ(text.find("设备无应答"), std::string::npos) << text;
    }
    EXPECT_EQ(device.StoredValue("volume"), "0099");
}

// A device that lists 60 parameters: the table keeps its 50, and the line
// and one box say so; the export and the backup name the ten they lack.
TEST_F(StatusLineTest, ADeviceWithMoreParametersThanTheTableIsTold) {
    std::string profile;
    // Each parameter is one byte with the value 01. The names run from p1 to p60, so with 50 kept
    // the ones left out are p51 to p60.
    for (int i = 1; i <= 60; ++i) profile += "p" + std::to_string(i) + " 3 1 01\n";
    ASSERT_TRUE(StartDeviceWithProfile(profile)) << device.Output().toStdString();
    const std::string told = "设备有 60 个参数，只能显示前 50 个";
    // The shared end of two notes: the export puts \"未导出\" before it, the backup \"备份缺少\".
    const std::string lacking =
        "表外的 10 个参数: p51, p52, p53, p54, p55, p56, p57, p58, p59, p60";
    const CProgramParamFile programFile;
    RunWindow([&]() {
        ASSERT_TRUE(ChoosePort(comNumber));
        Click(IDC_GET_PARAM_LIST);
        ASSERT_TRUE(WaitForMessage(told)) << device.Output().toStdString();
        EXPECT_EQ(Status(), DevicePortText() + ": 已读取 50 个参数" + kStatusSeparator + told);
        EXPECT_EQ(dlg->rootItem->childCount(), 50);
        // A second read of the same device is not told again in a box.
        Click(IDC_GET_PARAM_LIST);
        // Waits for the second read to end before counting, so a repeated box would already be
        // among the messages.
        ASSERT_TRUE(WaitFor([&]() { return !dlg->Sequencer().ChainRunning(); }));
        const std::vector<std::string> texts = MessageTexts();
        EXPECT_EQ(std::count(texts.begin(), texts.end(), told), 1);

        Click(IDC_EXPORT_FILE);
        // The export's box has the list of missing parameters on a second line, so a user who
        // never looks at the status line still learns that the file is incomplete.
        ASSERT_TRUE(WaitForMessage(std::string(kExportDoneMessage) + "\n未导出" + lacking))
            << testing::PrintToString(MessageTexts());
        EXPECT_NE(Status().find("未导出" + lacking), std::string::npos) << Status();

        SetValue("p1", QStringLiteral("02"));
        Click(IDC_SUBMIT_PARAMS);
        ASSERT_TRUE(WaitForMessage(kSubmittedMessage)) << Status();
        EXPECT_NE(Status().find("备份缺少" + lacking), std::string::npos) << Status();
    });
}

// The line drops under the read, as a unit unplugged: the status line names
// the port's failure, not a device that does not answer.
TEST_F(StatusLineTest, AnUnplugNamesThePortsFailureNotNoReply) {
    RunWithDevice({QStringLiteral("--hangup-after"), QStringLiteral("0")}, [&]() {
        dlg->StatusLine()->SetSilenceDelay(kShortSilenceMs);
        Click(IDC_GET_PARAM_LIST);
        // The failure opens a box that the test finds among the visible ones. The wait of four
        // delays after it gives a silence note time to replace the port's error, which must not
        // happen.
        ASSERT_TRUE(WaitFor([]() { return !VisibleBoxes().empty(); }));
        QTest::qWait(4 * kShortSilenceMs);
        EXPECT_EQ(Status().rfind(DevicePortText() + ": 端口出错: ", 0), 0u) << Status();
        EXPECT_EQ(Status().find("设备无应答"), std::string::npos) << Status();
        EXPECT_FALSE(dlg->StatusLine()->DeviceSilent());
    });
}
