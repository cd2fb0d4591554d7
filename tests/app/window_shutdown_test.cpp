// Closing the window while the device is still being talked to: every port
// worker is released and joined, nothing hangs and nothing reaches the
// window afterwards. Also the presenter of the workers' message boxes.
#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>
#include <atomic>

#include "app/port_message_boxes.h"
#include "serial/discovery/com_ports.h"
#include "serial/posix_serial_backend.h"
#include "serial/serial_link.h"
#include "tests/app/window_fixture.h"

namespace {

bool WorkerRunning(CVarnelDlg& window, int comNumber) {
    SerialPortInfo* record = window.SerialLink().FindSerialPort(comNumber);
    return record != nullptr && record->serialPort != nullptr &&
           record->serialPort->IsWorkerRunning();
}

// No port object holds the device any more: another program may open it.
bool PortFree(int comNumber) {
    CPosixSerialBackend other;
    const bool opened = other.OpenDevice(ComDevicePath(comNumber)).Ok();
    other.CloseDevice();
    return opened;
}

}  // namespace

using ShutdownTest = WindowTest;

TEST_F(ShutdownTest, ClosingDuringAPendingExchangeStopsTheWorker) {
    ASSERT_TRUE(StartDevice({QStringLiteral("--silent")})) << device.Output().toStdString();
    RunWindow([&]() {
        Click(IDC_GET_PARAM_LIST);
        ASSERT_TRUE(WaitFor([&]() { return WorkerRunning(*dlg, comNumber); }));
        EXPECT_EQ(dlg->Sequencer().CurrentRecord()->exchangeState, EXCH_WAIT_ITEMS);

        dlg->close();
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_FALSE(WorkerRunning(*dlg, comNumber));
        dlg.reset();
        QTest::qWait(50);  // anything still queued for the window is dropped
        EXPECT_TRUE(messages.empty());
    });
}

TEST_F(ShutdownTest, ClosingWhileAPortFailureBoxIsOpenReleasesTheWorker) {
    // The device drops the line at its first reply: the worker meets the
    // hang-up and waits for its error box to be closed.
    ASSERT_TRUE(StartDevice({QStringLiteral("--hangup-after"), QStringLiteral("0")}))
        << device.Output().toStdString();
    RunWindow([&]() {
        Click(IDC_GET_PARAM_LIST);
        ASSERT_TRUE(WaitFor([]() { return !VisibleBoxes().empty(); }));
        QMessageBox* box = VisibleBoxes().front();
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_TRUE(box->windowTitle().startsWith(QStringLiteral("COM ")));
        EXPECT_TRUE(box->text().startsWith(QString::fromStdString(DevicePortText())));
        EXPECT_EQ(box->windowModality(), Qt::NonModal);  // the window stays usable

        dlg->close();
        EXPECT_FALSE(WorkerRunning(*dlg, comNumber));
        EXPECT_TRUE(WaitFor([]() { return VisibleBoxes().empty(); }));
        dlg.reset();
    });
}

// How the user answers a box: a click on its button, or the Enter key.
enum class Answer { Mouse, Keyboard };

class PortFailureBoxTest : public WindowTest, public ::testing::WithParamInterface<Answer> {};

namespace {

// The events go through the box's own window, as the user's do, so a box
// that the modal window blocks does not take them.
void AnswerBox(QMessageBox* box, Answer answer) {
    QWindow* window = box->windowHandle();
    ASSERT_NE(window, nullptr);
    if (answer == Answer::Mouse) {
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        ASSERT_NE(ok, nullptr);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                          ok->mapTo(box, ok->rect().center()));
    } else {
        QTest::keyClick(window, Qt::Key_Return);
    }
}

}  // namespace

TEST_P(PortFailureBoxTest, PortFailureBoxIsAnsweredWhileTheWindowRunsAndTheWorkerGoesOn) {
    // The line drops at the first reply and comes back a little later, as a
    // cable pulled and plugged in again.
    ASSERT_TRUE(StartDevice({QStringLiteral("--hangup-after"), QStringLiteral("0"),
                             QStringLiteral("--reopen-after-ms"), QStringLiteral("300")}))
        << device.Output().toStdString();
    const QString port = QString::fromStdString(DevicePortText());
    RunWindow([&]() {
        dlg->portCombo->setCurrentIndex(dlg->portCombo->findText(port));
        Click(IDC_GET_PARAM_LIST);
        ASSERT_TRUE(WaitFor([]() { return !VisibleBoxes().empty(); }));
        QMessageBox* box = VisibleBoxes().front();
        EXPECT_TRUE(box->text().startsWith(port));
        AnswerBox(box, GetParam());
        ASSERT_TRUE(WaitFor([]() { return VisibleBoxes().empty(); }))
            << "the box took no answer while the window ran";

        // The worker went on: the next read, once the device is back,
        // reaches it.
        ASSERT_TRUE(WaitFor([&]() { return dlg->portCombo->findText(port) > 0; }));
        dlg->portCombo->setCurrentIndex(dlg->portCombo->findText(port));
        EXPECT_TRUE(ReadParameters()) << device.Output().toStdString();
        EXPECT_TRUE(VisibleBoxes().empty());
        EXPECT_TRUE(messages.empty());
    });
    EXPECT_EQ(modalResult, CVarnelDlg::kResultCancel);
}

INSTANTIATE_TEST_SUITE_P(Answers, PortFailureBoxTest,
                         ::testing::Values(Answer::Mouse, Answer::Keyboard),
                         [](const ::testing::TestParamInfo<Answer>& info) {
                             return std::string(info.param == Answer::Mouse ? "Mouse" : "Keyboard");
                         });

TEST_F(ShutdownTest, DestroyingAnOpenWindowStopsItsWorkersToo) {
    ASSERT_TRUE(StartDevice({QStringLiteral("--silent")})) << device.Output().toStdString();
    RunWindow([&]() {
        Click(IDC_GET_PARAM_LIST);
        ASSERT_TRUE(WaitFor([&]() { return WorkerRunning(*dlg, comNumber); }));
        dlg.reset();
        EXPECT_TRUE(PortFree(comNumber));
    });
}

TEST(PortMessageBoxesTest, PostedBoxCallsClosedOnceWhenDismissed) {
    CPortMessageBoxes boxes(nullptr);
    std::atomic<int> closed{0};
    boxes.Post("COM3 broke", "COM ReadFile Error", MessageIcon::Error, [&]() { ++closed; });
    ASSERT_TRUE(WaitFor([&]() { return boxes.OpenBoxCount() == 1; }));
    const std::vector<QMessageBox*> shown = VisibleBoxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->text(), QStringLiteral("COM3 broke"));
    EXPECT_EQ(shown[0]->windowTitle(), QStringLiteral("COM ReadFile Error"));
    EXPECT_EQ(shown[0]->icon(), QMessageBox::Critical);
    QTest::mouseClick(shown[0]->button(QMessageBox::Ok), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&]() { return closed.load() == 1; }));
    boxes.Shutdown();
    QTest::qWait(20);
    EXPECT_EQ(closed.load(), 1);
    EXPECT_EQ(boxes.OpenBoxCount(), 0);
}

TEST(PortMessageBoxesTest, ShutdownClosesOpenBoxesAndReleasesEveryWaiter) {
    CPortMessageBoxes boxes(nullptr);
    std::atomic<int> closed{0};
    boxes.Post("first", "COM WriteFile Error", MessageIcon::Error, [&]() { ++closed; });
    ASSERT_TRUE(WaitFor([&]() { return boxes.OpenBoxCount() == 1; }));
    // Posted but not shown yet: released as well.
    boxes.Post("second", "COM WriteFile Error", MessageIcon::Error, [&]() { ++closed; });
    boxes.Shutdown();
    EXPECT_EQ(closed.load(), 2);
    EXPECT_EQ(boxes.OpenBoxCount(), 0);
    EXPECT_TRUE(WaitFor([]() { return VisibleBoxes().empty(); }));
    // After the shutdown a post is released at once and shows nothing.
    boxes.Post("late", "COM ReadFile Error", MessageIcon::Error, [&]() { ++closed; });
    EXPECT_EQ(closed.load(), 3);
    QTest::qWait(20);
    EXPECT_TRUE(VisibleBoxes().empty());
}

TEST(PortMessageBoxesTest, PostFromAnotherThreadIsShownOnTheWindowThread) {
    CPortMessageBoxes boxes(nullptr);
    std::atomic<bool> closed{false};
    std::thread worker([&]() {
        boxes.Post("from worker", "COM ReadFile Error", MessageIcon::Error,
                   [&]() { closed = true; });
    });
    worker.join();
    ASSERT_TRUE(WaitFor([&]() { return boxes.OpenBoxCount() == 1; }));
    EXPECT_EQ(VisibleBoxes().front()->thread(), QApplication::instance()->thread());
    boxes.Shutdown();
    EXPECT_TRUE(closed.load());
}

TEST(PortMessageBoxesTest, ModalMessagesUseTheirTitleOrTheApplicationsAndTheErrorIcon) {
    std::vector<MessageBoxRequest> shown;
    SetMessageBoxHook([&](const MessageBoxRequest& request) { shown.push_back(request); });
    CPortMessageBoxes boxes(nullptr);
    boxes.ShowModal("COM4 ERROR_FILE_NOT_FOUND", "COM Open Error", MessageIcon::Error);
    boxes.ShowModal("该串口不可用!\n选择其它的串口", "", MessageIcon::None);
    SetMessageBoxHook({});
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, QStringLiteral("COM Open Error"));
    EXPECT_EQ(shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(shown[1].title, ApplicationTitle());
    EXPECT_EQ(shown[1].icon, QMessageBox::NoIcon);
    EXPECT_EQ(shown[1].text, QStringLiteral("该串口不可用!\n选择其它的串口"));
}
