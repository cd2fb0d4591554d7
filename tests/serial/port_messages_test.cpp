// How a port message reaches the user: modally on the user-interface
// thread, posted from a worker that then waits for the box or for its stop
// request, and on stderr when no presenter is installed.
#include "serial/port_messages.h"

#include <gtest/gtest.h>

#include <future>

#include "serial/event_fd.h"
#include "serial/testing/scripted_serial_backend.h"

namespace {

// Drives ShowPortMessage along its separate routes and checks where the message ends up. A
// recording presenter notes whether a box was shown modally or posted, while the stop event's
// descriptor tells the call that it runs on a worker and lets it be released early. Tests that
// block start the call on a second thread and watch its future.
class PortMessagesTest : public ::testing::Test {
  protected:
    void TearDown() override { presenter.CloseAll(); }

    // A future from std::async blocks in its destructor until the thread returns, so a test has to
    // close the box or set stop before it lets go of the future.
    std::future<void> ShowFromWorker() {
        return std::async(std::launch::async, [this] {
            ShowPortMessage(&presenter, "text", "title", MessageIcon::Error, stop.Fd());
        });
    }

    // A wait of zero seconds only polls, so the test can look at the worker without being held up
    // by it.
    static bool IsDone(std::future<void>& shown) {
        return shown.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

    CRecordingPresenter presenter;
    CEventFd stop;
};

TEST_F(PortMessagesTest, OnTheUserInterfaceThreadTheMessageIsShownModally) {
    ShowPortMessage(&presenter, "text", "title", MessageIcon::Error, kOnUiThread);
    const auto messages = presenter.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "text");
    EXPECT_EQ(messages[0].title, "title");
    EXPECT_EQ(messages[0].icon, MessageIcon::Error);
    EXPECT_FALSE(messages[0].posted);
}

TEST_F(PortMessagesTest, AWorkerPostsAndWaitsUntilTheBoxIsClosed) {
    presenter.HoldPosted(true);
    auto shown = ShowFromWorker();
    // Waiting for the message first proves that the worker has posted. Otherwise the future could
    // be unfinished merely because the thread had not started.
    ASSERT_TRUE(presenter.WaitForMessages(1));
    EXPECT_TRUE(presenter.Messages()[0].posted);
    EXPECT_FALSE(IsDone(shown));  // held until the box closes
    presenter.CloseAll();
    EXPECT_EQ(shown.wait_for(kScriptWaitLimit), std::future_status::ready);
}

TEST_F(PortMessagesTest, AStopRequestReleasesAWorkerWaitingForItsBox) {
    presenter.HoldPosted(true);
    auto shown = ShowFromWorker();
    ASSERT_TRUE(presenter.WaitForMessages(1));
    stop.Set();
    // The box is still held open here, so only the stop event can have released the worker.
    EXPECT_EQ(shown.wait_for(kScriptWaitLimit), std::future_status::ready);
    // The box closing after the worker left does no harm.
    presenter.CloseAll();
}

TEST_F(PortMessagesTest, AfterAStopRequestNoBoxIsPostedAndTheTextGoesToStderr) {
    stop.Set();
    ::testing::internal::CaptureStderr();
    ShowPortMessage(&presenter, "text", "title", MessageIcon::Error, stop.Fd());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "title: text\n");
    EXPECT_TRUE(presenter.Messages().empty());
}

TEST(PortMessagesWithoutPresenterTest, PrintTitleAndTextToStderr) {
    CEventFd stop;
    ::testing::internal::CaptureStderr();
    ShowPortMessage(nullptr, "COM3 ERROR_FILE_NOT_FOUND,Error Code:2", "COM InitPort Error",
                    MessageIcon::Error, kOnUiThread);
    ShowPortMessage(nullptr, "Receive Error!", "COM Receive Error", MessageIcon::Error, stop.Fd());
    // An empty title drops the colon as well, leaving the text alone on its line.
    ShowPortMessage(nullptr, "no title", "", MessageIcon::None, kOnUiThread);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "COM InitPort Error: COM3 ERROR_FILE_NOT_FOUND,Error Code:2\n"
              "COM Receive Error: Receive Error!\n"
              "no title\n");
}

TEST(EventFdTest, StaysSignalledUntilReset) {
    CEventFd event;
    ASSERT_TRUE(event.Valid());
    EXPECT_FALSE(event.IsSet());
    event.Set();
    // A second Set does not pile up: the single Reset below clears both.
    event.Set();
    EXPECT_TRUE(event.IsSet());
    // Asking twice shows that IsSet does not consume the signal.
    EXPECT_TRUE(event.IsSet());
    event.Reset();
    EXPECT_FALSE(event.IsSet());
}

}  // namespace
