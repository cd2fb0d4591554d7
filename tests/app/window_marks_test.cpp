// What the window adds for a user who writes to a device: the values read
// back after a store are checked against what was written, the tree marks
// waiting and refused changes and lets one be taken back, and the standard
// buttons of its questions speak the window's language.
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include "app/edit_browse_ctrl.h"
#include "app/status_line.h"
#include "app/toolkit_translation.h"
#include "params/exchange_messages.h"
#include "tests/app/window_fixture.h"

namespace {

constexpr char kProfile[] =
    "mode   3 1 01\n"
    "volume 3 2 0060\n"
    "serial 1 4 deadbeef\n";

}  // namespace

class MarksTest : public WindowTest {
  protected:
    void RunWithDevice(const QStringList& extraArgs, const std::function<void()>& whileOpen) {
        ASSERT_TRUE(StartDeviceWithProfile(kProfile, extraArgs)) << device.Output().toStdString();
        RunWindow([&]() {
            ASSERT_TRUE(ChoosePort(comNumber));
            ASSERT_TRUE(ReadParameters()) << device.Output().toStdString();
            whileOpen();
        });
    }
    std::string Tooltip(const std::string& name) const {
        return TreeNode(name)->toolTip(0).toStdString();
    }
    bool Marked(const std::string& name) const { return !TreeNode(name)->icon(0).isNull(); }
};

// --- verify after submit and import ----------------------------------------

TEST_F(MarksTest, ValueThatReadsBackDifferentIsNamedInsteadOfSubmitted) {
    // The device confirms the write to volume but keeps its old value.
    RunWithDevice({QStringLiteral("--ignore-write"), QStringLiteral("volume")}, [&]() {
        SetValue("mode", QStringLiteral("02"));
        SetValue("volume", QStringLiteral("0099"));
        Click(IDC_SUBMIT_PARAMS);
        const std::string mismatch = "volume: 写入 0099, 读回 0060";
        ASSERT_TRUE(WaitForMessage(mismatch)) << ::testing::PrintToString(MessageTexts());
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{mismatch});
        EXPECT_NE(Status().find(mismatch), std::string::npos) << Status();
        EXPECT_EQ(device.StoredValue("mode"), "02");
    });
}

TEST_F(MarksTest, SubmittedIsShownOnceTheReadBackAgrees) {
    RunWithDevice({}, [&]() {
        SetValue("volume", QStringLiteral("00AB"));  // the device answers in lower case
        Click(IDC_SUBMIT_PARAMS);
        ASSERT_TRUE(WaitForMessage(kSubmittedMessage)) << ::testing::PrintToString(MessageTexts());
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{kSubmittedMessage});
        // The box comes after the read that showed the value kept.
        EXPECT_EQ(Entry("volume")->value, "00ab");
        EXPECT_EQ(Entry("volume")->pending, 0);
    });
}

TEST_F(MarksTest, ImportIsVerifiedToo) {
    const QString path =
        QDir(QDir::tempPath())
            .filePath(
                QStringLiteral("varnel-verify-%1.ini").arg(QCoreApplication::applicationPid()));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[PARAM]\r\nvolume=0099\r\n");
    }
    RunWithDevice({QStringLiteral("--ignore-write"), QStringLiteral("volume")}, [&]() {
        dlg->fileBrowse->setText(path);
        Click(IDC_IMPORT_FILE);
        const std::string mismatch = "volume: 写入 0099, 读回 0060";
        ASSERT_TRUE(WaitForMessage(mismatch)) << ::testing::PrintToString(MessageTexts());
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{mismatch});
    });
    QFile::remove(path);
}

// --- marks in the tree ---------------------------------------------------

TEST_F(MarksTest, PendingAndRefusedAreMarkedAndARefusedChangeCanBeTakenBack) {
    RunWithDevice({QStringLiteral("--fail-command"), QStringLiteral("SET:mode")}, [&]() {
        EXPECT_FALSE(Marked("mode"));
        SetValue("mode", QStringLiteral("02"));
        SetValue("volume", QStringLiteral("0099"));
        EXPECT_TRUE(Marked("mode"));
        EXPECT_TRUE(Marked("volume"));
        EXPECT_EQ(Tooltip("volume"), "待提交: 0099");

        // The device refuses mode, the first write: the chain stops there.
        Click(IDC_SUBMIT_PARAMS);
        ASSERT_TRUE(WaitForMessage("参数;SET_mode_设置失败"))
            << ::testing::PrintToString(MessageTexts());
        ASSERT_TRUE(
            WaitFor([&]() { return dlg->Sequencer().CurrentRecord()->exchangeState == 0; }));
        EXPECT_EQ(Tooltip("mode"), "设备拒绝: ;SET_mode_ERR");
        EXPECT_TRUE(Marked("mode"));
        const QIcon refusedIcon = TreeNode("mode")->icon(0);
        EXPECT_NE(refusedIcon.pixmap(16).toImage(),
                  TreeNode("volume")->icon(0).pixmap(16).toImage());
        EXPECT_EQ(Tooltip("volume"), "待提交: 0099");

        // No menu for a parameter with nothing waiting.
        EXPECT_EQ(dlg->ParamContextMenu(TreeNode("serial")), nullptr);

        // A right click on mode offers to take its change back.
        dlg->rootItem->setExpanded(true);
        const QPoint at = dlg->paramTree->visualItemRect(TreeNode("mode")).center();
        emit dlg->paramTree->customContextMenuRequested(at);
        QMenu* menu = nullptr;
        ASSERT_TRUE(WaitFor([&]() {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu != nullptr;
        }));
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions()[0]->text().toStdString(), CVarnelDlg::kTakeBackChangeText);
        menu->actions()[0]->trigger();
        menu->close();

        EXPECT_EQ(Entry("mode")->pending, 0);
        EXPECT_EQ(Entry("mode")->value, "01");
        EXPECT_FALSE(Marked("mode"));
        EXPECT_TRUE(Tooltip("mode").empty());
        EXPECT_TRUE(Button(IDC_SUBMIT_PARAMS)->isEnabled());  // volume still waits

        // The rest goes through now.
        messages.clear();
        Click(IDC_SUBMIT_PARAMS);
        ASSERT_TRUE(WaitForMessage(kSubmittedMessage)) << ::testing::PrintToString(MessageTexts());
        EXPECT_EQ(device.StoredValue("volume"), "0099");
        EXPECT_FALSE(Marked("volume"));
    });
}

// --- the toolkit's own texts ----------------------------------------------

TEST_F(MarksTest, StandardButtonsOfAQuestionAreChinese) {
    auto* translator = new QTranslator;
    ASSERT_TRUE(LoadToolkitTranslation(*translator))
        << "qtbase_zh_CN.qm is not installed (qt6-translations-l10n)";
    QCoreApplication::installTranslator(translator);
    QString yesText;
    QString noText;
    RunWithDevice({}, [&]() {
        SetValue("volume", QStringLiteral("0099"));
        SetQuestionHook({});  // the real box
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&]() {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (box == nullptr || !box->isVisible()) continue;
                yesText = box->button(QMessageBox::Yes)->text();
                noText = box->button(QMessageBox::No)->text();
                box->button(QMessageBox::No)->click();
                poll.stop();
            }
        });
        poll.start();
        CloseWindow();  // asks, and No keeps the window open
        EXPECT_TRUE(dlg->isVisible());
        SetQuestionHook([this](const MessageBoxRequest& request) {
            questions.push_back(request);
            return questionAnswer;
        });
    });
    QCoreApplication::removeTranslator(translator);
    delete translator;
    EXPECT_TRUE(yesText.contains(QString::fromUtf8("是"))) << yesText.toStdString();
    EXPECT_TRUE(noText.contains(QString::fromUtf8("否"))) << noText.toStdString();
}

// The menu key on the selected parameter opens the same menu a right click
// does, so a change is taken back without a mouse.
TEST_F(MarksTest, TheMenuKeyOnAParameterOffersToTakeItsChangeBack) {
    RunWithDevice({}, [&]() {
        SetValue("mode", QStringLiteral("02"));
        Select("mode");
        QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(1, 1));
        QApplication::sendEvent(dlg->paramTree, &menuKey);
        QMenu* menu = nullptr;
        ASSERT_TRUE(WaitFor([&]() {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu != nullptr;
        }));
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions()[0]->text().toStdString(), CVarnelDlg::kTakeBackChangeText);
        menu->actions()[0]->trigger();
        menu->close();
        EXPECT_EQ(Entry("mode")->pending, 0);
    });
}
