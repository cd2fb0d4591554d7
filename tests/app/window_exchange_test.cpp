// The main window against the simulated device: reading the parameters,
// showing and editing a value, submitting, the parameter file, the port
// list, and the messages of failing replies.
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>

#include "app/edit_browse_ctrl.h"
#include "editing/param_file.h"
#include "editing/value_editor.h"
#include "params/exchange_messages.h"
#include "serial/discovery/com_ports.h"
#include "tests/app/program_param_file.h"
#include "tests/app/window_fixture.h"

namespace {

// What the default profile shows in the tree (factory has flags 0).
const std::vector<std::string> kShownParameters{
    "baud",     "addr", "devname", "location", "ip", "interval", "volume",
    "relaymap", "note", "server",  "fwver",    "sn", "calib"};

// Asks isHidden() rather than isVisible(): it tells whether the widget itself was hidden, so the
// answer does not depend on whether the windows around it are on screen.
bool IsShown(QWidget* widget) {
    return !widget->isHidden();
}

}  // namespace

// Shares the start of a device and a window between the tests below. The test bodies are lambdas,
// so a failed ASSERT inside one leaves just that lambda; RunWindow still goes on to close the
// window, and code after the RunWithDevice call would still run.
class ExchangeTest : public WindowTest {
  protected:
    // A device, then the window, which finds it at start-up; the user
    // chooses its entry, then `whileOpen` goes on in the running window.
    void RunWithDevice(const QStringList& extraArgs, const std::function<void()>& whileOpen) {
        // The device has to be up before the window is made, since the lookup below does not wait
        // for the port to turn up. A failure here returns before a window exists.
        ASSERT_TRUE(StartDevice(extraArgs)) << device.Output().toStdString();
        RunWindow([&]() {
            const int entry = dlg->portCombo->findText(QString::fromStdString(DevicePortText()));
            // findText gives -1 for a text that is not listed, and index 0 is the empty entry, so
            // only an index above 0 means the device was found.
            ASSERT_GT(entry, 0);
            dlg->portCombo->setCurrentIndex(entry);
            whileOpen();
        });
    }
    void RunWithDevice(const std::function<void()>& whileOpen) { RunWithDevice({}, whileOpen); }
    // For a text that is not listed the index is -1, itemData gives an invalid QVariant and the
    // result is an empty string, the same as for an entry without a tooltip.
    std::string PortTooltip(const std::string& text) const {
        const int index = dlg->portCombo->findText(QString::fromStdString(text));
        return dlg->portCombo->itemData(index, Qt::ToolTipRole).toString().toStdString();
    }
};

TEST_F(ExchangeTest, PortFoundAtStartIsListedWithItsDevicePath) {
    ASSERT_TRUE(StartDevice()) << device.Output().toStdString();
    RunWindow([&]() {
        const int entry = dlg->portCombo->findText(QString::fromStdString(DevicePortText()));
        ASSERT_GT(entry, 0);  // after the empty entry
        // At start-up the window makes the last entry current without any user action.
        EXPECT_EQ(dlg->portCombo->currentIndex(), dlg->portCombo->count() - 1);
        // The entry tells the device itself (a pseudo-terminal: its path
        // alone), not the link that names it.
        EXPECT_EQ(PortTooltip(DevicePortText()), device.DevicePath());
        // PortTooltip is empty for an unlisted port too, so without this check two empty strings
        // would satisfy the comparison above.
        EXPECT_FALSE(PortTooltip(DevicePortText()).empty());
        EXPECT_NE(PortTooltip(DevicePortText()), ComDevicePath(comNumber));
        // Choosing the entry carries its tooltip over to the closed box, which is what the next
        // check reads.
        dlg->portCombo->setCurrentIndex(entry);
        EXPECT_EQ(dlg->portCombo->toolTip().toStdString(), device.DevicePath());
    });
}

TEST_F(ExchangeTest, PortsComingAndGoingFollowInThePortBox) {
    RunWindow([&]() {
        // Counting relative to the list as it stood without the device keeps the test independent
        // of how many entries the box starts with.
        const int before = dlg->portCombo->count();
        ASSERT_TRUE(StartDevice()) << device.Output().toStdString();
        // The port turns up in the list some time after the simulator has started, so the count is
        // waited for. The checks that follow rely on the entry being there.
        ASSERT_TRUE(WaitFor([&]() { return dlg->portCombo->count() == before + 1; }));
        EXPECT_GT(dlg->portCombo->findText(QString::fromStdString(DevicePortText())), 0);
        // A port that arrives while the window runs is added and selected at once, as one found at
        // start-up is.
        EXPECT_EQ(dlg->portCombo->currentIndex(), dlg->portCombo->count() - 1);
        EXPECT_EQ(PortTooltip(DevicePortText()), device.DevicePath());
        device.Stop();
        ASSERT_TRUE(WaitFor([&]() { return dlg->portCombo->count() == before; }));
        // The entry was selected, then deleted: nothing is selected in its
        // place, and the edit field keeps the text.
        EXPECT_EQ(dlg->portCombo->currentIndex(), -1);
        EXPECT_EQ(dlg->portCombo->currentText().toStdString(), DevicePortText());
    });
}

TEST_F(ExchangeTest, ReadingFillsTheTreeWithTheShownParameters) {
    RunWithDevice([&]() {
        ASSERT_TRUE(ReadParameters());
        EXPECT_EQ(dlg->paramTree->topLevelItemCount(), 1);
        EXPECT_EQ(dlg->rootItem->text(0), QStringLiteral("参数列表"));
        // The children can be read from a collapsed root, so the loop below needs no expanding
        // first.
        EXPECT_FALSE(dlg->rootItem->isExpanded());
        std::vector<std::string> names;
        for (int i = 0; i < dlg->rootItem->childCount(); ++i) {
            names.push_back(dlg->rootItem->child(i)->text(0).toStdString());
        }
        // Comparing whole vectors checks the order as well: a missing, extra or moved parameter
        // fails here.
        EXPECT_EQ(names, kShownParameters);
        EXPECT_EQ(dlg->paramTree->currentItem(), nullptr);
        EXPECT_FALSE(dlg->submitButton->isEnabled());
        ASSERT_NE(Entry("factory"), nullptr);  // known, but not shown
        // Eight bytes as sixteen lower-case hex digits. Entry finds the parameter even though the
        // tree has no node for it.
        EXPECT_EQ(Entry("factory")->value, "a55a01020000ffee");
        EXPECT_TRUE(messages.empty());
    });
}

// One selected parameter and what the window must show for it. boxText is in hex and inputLabel
// counts bytes, so the 26 digits of devname give 13.
struct SelectionCase {
    std::string name;
    bool boxShown;
    // Independent of boxShown: fwver can be looked at but not set, so its box is shown while the
    // Set button is hidden.
    bool setShown;
    std::string boxText;
    std::string maxLabel;
    std::string inputLabel;
};

TEST_F(ExchangeTest, SelectingAParameterShowsValueLabelsAndControlsByFlags) {
    RunWithDevice([&]() {
        ASSERT_TRUE(ReadParameters());
        const SelectionCase cases[] = {
            {"devname", true, true, "5661726e656c2d5254552d3031", "最大长度:32", "输入长度:13"},
            {"fwver", true, false, "56312e312e33", "最大长度:16", "输入长度:6"},
            {"note", true, true, "", "最大长度:16", "输入长度:0"},
        };
        for (const SelectionCase& expected : cases) {
            // Adds the parameter's name to a failure message, as the checks are the same lines for
            // each case.
            SCOPED_TRACE(expected.name);
            Select(expected.name);
            EXPECT_EQ(IsShown(dlg->valueEdit), expected.boxShown);
            EXPECT_EQ(IsShown(dlg->setButton), expected.setShown);
            EXPECT_EQ(BoxText(), expected.boxText);
            EXPECT_EQ(Label(IDC_MAX_LENGTH)->text().toStdString(), expected.maxLabel);
            EXPECT_EQ(Label(IDC_INPUT_LENGTH)->text().toStdString(), expected.inputLabel);
            // The window's own record of the selection must follow the tree, not just the widgets.
            EXPECT_EQ(dlg->currentItem.name, expected.name);
        }
        // The root hides the box and the Set button; the labels stay.
        dlg->paramTree->setCurrentItem(dlg->rootItem);
        EXPECT_FALSE(IsShown(dlg->valueEdit));
        EXPECT_FALSE(IsShown(dlg->setButton));
        EXPECT_TRUE(BoxText().empty());
        // Left over from note, the last case of the loop, whose maximum is 16.
        EXPECT_EQ(Label(IDC_MAX_LENGTH)->text().toStdString(), "最大长度:16");
        EXPECT_TRUE(messages.empty());
    });
}

TEST_F(ExchangeTest, RadioButtonsSwitchBetweenHexAndText) {
    RunWithDevice([&]() {
        ASSERT_TRUE(ReadParameters());
        Select("devname");
        Click(IDC_ASCII_RADIO);
        // displayMode is 0 for text and 1 for hex, and has to agree with the checked radio button.
        EXPECT_EQ(dlg->displayMode, 0);
        EXPECT_FALSE(dlg->hexRadio->isChecked());
        EXPECT_EQ(BoxText(), "Varnel-RTU-01");
        Click(IDC_HEX_RADIO);
        EXPECT_EQ(dlg->displayMode, 1);
        // Switching back gives upper-case digits (6E, 2D), while selecting a parameter shows them
        // in lower case as read. A comparison of box texts has to allow for that.
        EXPECT_EQ(BoxText(), "5661726E656C2D5254552D3031");
        // Text mode is kept across selections; GBK bytes show as Chinese.
        Click(IDC_ASCII_RADIO);
        Select("location");
        EXPECT_EQ(BoxText(), "上海浦东110kV站");
        // The length counts GBK bytes, not characters: five Chinese characters at two bytes each
        // and the five of 110kV make 15.
        EXPECT_EQ(Label(IDC_INPUT_LENGTH)->text().toStdString(), "输入长度:15");
        EXPECT_TRUE(messages.empty());
    });
}

TEST_F(ExchangeTest, TypingChecksTheLastCharacterInHexMode) {
    RunWithDevice([&]() {
        ASSERT_TRUE(ReadParameters());
        Select("volume");
        dlg->valueEdit->setFocus();
        // Puts the cursor behind 0032, so that the g becomes the last character, the one that is
        // checked.
        QTest::keyClick(dlg->valueEdit, Qt::Key_End);
        QTest::keyClicks(dlg->valueEdit, QStringLiteral("g"));
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{kHexInputInvalid});
        // The refused character is taken out again, which leaves the four digits and so a length
        // of two bytes.
        EXPECT_EQ(BoxText(), "0032");
        EXPECT_EQ(Label(IDC_INPUT_LENGTH)->text().toStdString(), "输入长度:2");

        TypeInto(dlg->valueEdit, QStringLiteral("41 4"));
        // Spaces do not count and half a byte is not counted: 41 4 has three digits, which make
        // one whole byte. The 2 typed next completes the second.
        EXPECT_EQ(Label(IDC_INPUT_LENGTH)->text().toStdString(), "输入长度:1");
        QTest::keyClicks(dlg->valueEdit, QStringLiteral("2"));
        EXPECT_EQ(Label(IDC_INPUT_LENGTH)->text().toStdString(), "输入长度:2");
        // Only the last character is looked at.
        QTest::keyClick(dlg->valueEdit, Qt::Key_Home);
        QTest::keyClicks(dlg->valueEdit, QStringLiteral("g"));
        EXPECT_EQ(BoxText(), "g41 42");
        // Still the one message from the first g; the g typed at the front raised none.
        EXPECT_EQ(messages.size(), 1u);
    });
}

TEST_F(ExchangeTest, SetMarksTheValueAndTurnsSubmitRed) {
    RunWithDevice([&]() {
        ASSERT_TRUE(ReadParameters());
        SetValue("volume", QStringLiteral("00 64"));
        ASSERT_NE(Entry("volume"), nullptr);
        // The space typed in 00 64 is dropped before the value is stored.
        EXPECT_EQ(Entry("volume")->value, "0064");
        // Marks a value changed in the window but not yet on the device; Set by itself sends
        // nothing that this test waits for.
        EXPECT_EQ(Entry("volume")->pending, 1);
        EXPECT_TRUE(dlg->submitButton->isEnabled());
        const QImage look = dlg->submitButton->grab().toImage();
        // The button is drawn into an image and one pixel is read, a tenth of the width in from
        // the left at half height. A caption or border reaching that point would change the colour
        // found.
        EXPECT_EQ(look.pixelColor(look.width() / 10, look.height() / 2), QColor(255, 0, 0));
        EXPECT_TRUE(messages.empty());
    });
}

TEST_F(ExchangeTest, SetRefusesAnEmptyBoxAndAnOddHexLength) {
    RunWithDevice([&]() {
        ASSERT_TRUE(ReadParameters());
        Select("volume");
        TypeInto(dlg->valueEdit, QString());
        Click(IDC_SET_PARAM);
        TypeInto(dlg->valueEdit, QStringLiteral("414"));
        Click(IDC_SET_PARAM);
        // The order matters: the empty box is refused first, then 414, whose three digits cannot
        // form whole bytes.
        const std::vector<std::string> expected{kSetValueEmpty, kHexLengthWrong};
        EXPECT_EQ(MessageTexts(), expected);
        // A refused Set leaves the table as it was read, so there is nothing to submit either.
        EXPECT_EQ(Entry("volume")->value, "0032");
        EXPECT_FALSE(dlg->submitButton->isEnabled());
    });
}

TEST_F(ExchangeTest, TextSetWithALineBreakStoresCrLf) {
    RunWithDevice([&]() {
        ASSERT_TRUE(ReadParameters());
        Click(IDC_ASCII_RADIO);
        Select("note");
        dlg->valueEdit->setFocus();
        QTest::keyClicks(dlg->valueEdit, QStringLiteral("A"));
        QTest::keyClick(dlg->valueEdit, Qt::Key_Return);
        QTest::keyClicks(dlg->valueEdit, QStringLiteral("B"));
        Click(IDC_SET_PARAM);
        // The line break in the box becomes the two bytes 0D 0A between 41 and 42, so it takes up
        // two bytes of the parameter's length.
        EXPECT_EQ(Entry("note")->value, "410D0A42");
    });
}

TEST_F(ExchangeTest, SubmitWritesTheValueAndTheDeviceStoresIt) {
    RunWithDevice([&]() {
        ASSERT_TRUE(ReadParameters());
        SetValue("volume", QStringLiteral("0064"));
        Click(IDC_SUBMIT_PARAMS);
        ASSERT_TRUE(WaitForMessage(kSubmittedMessage)) << device.Output().toStdString();
        // The simulator's stored value is looked up apart from the window's exchange, so it is
        // polled rather than expected at the moment the message appears.
        EXPECT_TRUE(WaitFor([&]() { return device.StoredValue("volume") == "0064"; }));
        // Then everything is read again: the tree is rebuilt, submit is grey.
        EXPECT_TRUE(
            WaitFor([&]() { return Entry("volume")->value == "0064" && TreeNode("volume"); }));
        EXPECT_FALSE(dlg->submitButton->isEnabled());
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{kSubmittedMessage});
    });
}

TEST_F(ExchangeTest, ClosingBeforeSubmitAsksAndNoKeepsTheChange) {
    RunWithDevice([&]() {
        ASSERT_TRUE(ReadParameters());
        SetValue("volume", QStringLiteral("0064"));
        questionAnswer = false;
        // The key goes to the tree, which has no use for Escape, and so reaches the dialog, where
        // it asks to close the window.
        QTest::keyClick(dlg->paramTree, Qt::Key_Escape);
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0].text.toStdString(), CVarnelDlg::kLeaveUnsubmittedQuestion);
        ASSERT_TRUE(dlg->isVisible());
        EXPECT_EQ(Entry("volume")->pending, 1);

        // Still there to be submitted; once stored, closing asks nothing.
        Click(IDC_SUBMIT_PARAMS);
        ASSERT_TRUE(WaitForMessage(kSubmittedMessage)) << device.Output().toStdString();
        EXPECT_TRUE(WaitFor([&]() { return device.StoredValue("volume") == "0064"; }));
        // Closing before the submit button is grey again could still find the value marked and ask
        // the question a second time.
        ASSERT_TRUE(WaitFor([&]() { return !dlg->submitButton->isEnabled(); }));
        // questionAnswer is still No, so a question asked here would keep the window open and fail
        // both checks below.
        dlg->close();
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_EQ(questions.size(), 1u);
    });
}

TEST_F(ExchangeTest, ExportWritesParamIniBesideTheProgram) {
    const CProgramParamFile programFile;
    const QString& path = programFile.Path();
    QFile file(path);
    // Removes what an earlier run may have left, so that a file found later was written by this
    // export.
    QFile::remove(path);

    RunWithDevice([&]() {
        // The export must not follow the path in the browse field; the last check makes sure
        // nothing was written there.
        dlg->fileBrowse->setText(temp->filePath(QStringLiteral("elsewhere.ini")));
        Click(IDC_EXPORT_FILE);
        ASSERT_TRUE(WaitForMessage(kExportDoneMessage)) << device.Output().toStdString();
        // Opened without QIODevice::Text, so the CR LF line ends reach the checks below unchanged.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        file.close();
        EXPECT_TRUE(written.startsWith("[PARAM]\r\n"));
        EXPECT_TRUE(written.contains("devname=5661726e656c2d5254552d3031\r\n"));
        // The export covers parameters the tree does not show. The line end in the searched text
        // makes sure the value stops there.
        EXPECT_TRUE(written.contains("factory=a55a01020000ffee\r\n"));
        EXPECT_FALSE(QFile::exists(temp->filePath(QStringLiteral("elsewhere.ini"))));
    });
}

TEST_F(ExchangeTest, ImportWritesTheFileValuesToTheDevice) {
    // No parameters are read first: the import has to work from a window whose table was never
    // filled by the user.
    RunWithDevice([&]() {
        QFile import(temp->filePath(QStringLiteral("import.ini")));
        ASSERT_TRUE(import.open(QIODevice::WriteOnly));
        import.write("[PARAM]\r\nVOLUME=0099\r\nfwver=00\r\n");
        import.close();
        dlg->fileBrowse->setText(import.fileName());
        // VOLUME in the file must match the device's volume whatever its case. The import brings
        // up a review, and with reviewAnswer unset the fixture lets each ticked row through.
        Click(IDC_IMPORT_FILE);
        ASSERT_TRUE(WaitForMessage(kSubmittedMessage)) << device.Output().toStdString();
        EXPECT_TRUE(WaitFor([&]() { return device.StoredValue("volume") == "0099"; }));
        EXPECT_EQ(device.StoredValue("fwver"), "56312e312e33");  // read-only: not imported
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{kSubmittedMessage});
    });
}

// A write the device refused is still to be done: its parameter stays
// marked and submit turns red, also after an import that left it grey.
TEST_F(ExchangeTest, RefusedImportWriteLeavesItsValueMarkedAndSubmitRed) {
    // The simulator is told to fail SET, so reading still works and the import gets as far as its
    // write.
    RunWithDevice({QStringLiteral("--fail-command"), QStringLiteral("SET")}, [&]() {
        QFile import(temp->filePath(QStringLiteral("import.ini")));
        ASSERT_TRUE(import.open(QIODevice::WriteOnly));
        import.write("[PARAM]\r\nvolume=0099\r\n");
        import.close();
        dlg->fileBrowse->setText(import.fileName());
        Click(IDC_IMPORT_FILE);
        // The message names the parameter, so the wait ends on the refusal of volume and not on
        // some other failure.
        ASSERT_TRUE(WaitForMessage("参数;SET_volume_设置失败")) << device.Output().toStdString();
        ASSERT_NE(Entry("volume"), nullptr);
        EXPECT_EQ(Entry("volume")->pending, 1);
        EXPECT_TRUE(dlg->submitButton->isEnabled());
        const QImage look = dlg->submitButton->grab().toImage();
        EXPECT_EQ(look.pixelColor(look.width() / 10, look.height() / 2), QColor(255, 0, 0));
    });
}

TEST_F(ExchangeTest, ImportOfAFileWithoutValuesSaysThereIsNothing) {
    RunWithDevice([&]() {
        QFile import(temp->filePath(QStringLiteral("empty.ini")));
        ASSERT_TRUE(import.open(QIODevice::WriteOnly));
        import.write("[PARAM]\r\n");
        import.close();
        dlg->fileBrowse->setText(import.fileName());
        Click(IDC_IMPORT_FILE);
        // The section is there but holds no entries; that gets a message of its own instead of an
        // empty write reported as submitted.
        ASSERT_TRUE(WaitForMessage(kNothingToImportMessage)) << device.Output().toStdString();
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{kNothingToImportMessage});
    });
}

struct FailingReplyCase {
    const char* failedCommand;  // --fail-command
    bool setFirst;              // Set volume and submit, rather than read
    const char* message;
};

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one ExchangeTest already has through WindowTest.
class FailingReplyTest : public ExchangeTest,
                         public ::testing::WithParamInterface<FailingReplyCase> {};

TEST_P(FailingReplyTest, RefusedReplyShowsItsMessage) {
    const FailingReplyCase& failing = GetParam();
    RunWithDevice({QStringLiteral("--fail-command"), QString::fromLatin1(failing.failedCommand)},
                  [&]() {
                      // SET and SAVE are first sent by a submit, so the read before it must
                      // succeed and a value must be marked.
                      if (failing.setFirst) {
                          ASSERT_TRUE(ReadParameters());
                          SetValue("volume", QStringLiteral("0064"));
                          Click(IDC_SUBMIT_PARAMS);
                      } else {
                          // Clicked directly, because ReadParameters waits for a filled tree,
                          // which a refused ITEMS or VALUE does not give.
                          Click(IDC_GET_PARAM_LIST);
                      }
                      ASSERT_TRUE(WaitForMessage(failing.message)) << device.Output().toStdString();
                      // Exactly one box: the failure ends the exchange without a second message,
                      // and no success message follows.
                      EXPECT_EQ(MessageTexts(), std::vector<std::string>{failing.message});
                      EXPECT_EQ(messages[0].title, ApplicationTitle());
                      EXPECT_EQ(messages[0].icon, QMessageBox::NoIcon);
                  });
}

INSTANTIATE_TEST_SUITE_P(Replies, FailingReplyTest,
                         ::testing::Values(FailingReplyCase{"ITEMS", false, "获取参数列表失败"},
                                           FailingReplyCase{"VALUE", false, "获取参数信息失败"},
                                           FailingReplyCase{"SET", true,
                                                            "参数;SET_volume_设置失败"},
                                           FailingReplyCase{"SAVE", true, "保存参数失败"}),
                         [](const ::testing::TestParamInfo<FailingReplyCase>& info) {
                             // Names each case after its command, as in
                             // Replies/FailingReplyTest.RefusedReplyShowsItsMessage/ITEMS.
                             // GoogleTest needs these names to be unique and made of letters,
                             // digits and underscores, so a command such as SET:volume would not
                             // do here.
                             return std::string(info.param.failedCommand);
                         });
