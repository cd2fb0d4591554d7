// The port's failure rules: what each failed open, configuration call,
// wait, read and write shows and what it does to the port.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <future>
#include <string>

#include "os/group_database.h"
#include "serial/discovery/com_ports.h"
#include "serial_port_fixture.h"

namespace {

// The hint depends on who runs the test: the standing of the running user.
const std::string kDialoutLine =
    AccessDeniedHint(StandingInGroup("dialout", OwnProcessGroups(), kGroupFile, kPasswdFile));

// The two non-empty hints begin with a newline because they are appended straight to the error
// text: a refused open shows "...Error Code:13" and then the hint on a line of its own.
TEST(AccessDeniedHint, IsGivenOnlyToAUserWhoIsNotInTheGroup) {
    EXPECT_EQ(AccessDeniedHint(GroupStanding::NotListed),
              "\nThis user may not use serial ports: add it to the dialout group "
              "(sudo usermod -aG dialout $USER) and log in again.");
    EXPECT_EQ(AccessDeniedHint(GroupStanding::ListedOnly),
              "\nThis user was added to the dialout group after this login began: log in "
              "again.");
    // An empty hint leaves the error text as it is, both for a process that already holds the
    // group and for a system that has no such group.
    EXPECT_EQ(AccessDeniedHint(GroupStanding::Held), "");
    EXPECT_EQ(AccessDeniedHint(GroupStanding::NoSuchGroup), "");
}

// ---------------------------------------------------------------- opening

struct OpenErrorTextCase {
    // The errno the scripted Open fails with. In a shown text it is also the number after "Error
    // Code:".
    int code;
    std::string text;  // empty: nothing is shown
};

class OpenFailureTest : public SerialPortTest,
                        public ::testing::WithParamInterface<OpenErrorTextCase> {};

TEST_P(OpenFailureTest, ShowsTheOpeningTextAndLeavesThePortFailed) {
    const OpenErrorTextCase& c = GetParam();
    // The failure must be scripted before OpenPort, since it applies to the next Open call the
    // device sees.
    device->FailNext(ScriptedCall::Open, c.code);

    EXPECT_FALSE(OpenPort());
    // A failed open leaves the state Failed, while a worker ended by a fatal error leaves it None,
    // as WorkerFailureTest checks. The two must stay distinct.
    EXPECT_EQ(port->GetCommState(), CSerialPort::CommState::Failed);
    EXPECT_FALSE(port->IsOpen());
    const auto messages = presenter.Messages();
    if (c.text.empty()) {
        EXPECT_TRUE(messages.empty());
    } else {
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, c.text);
        EXPECT_EQ(messages[0].title, "COM InitPort Error");
        EXPECT_EQ(messages[0].icon, MessageIcon::Error);
        // The opening error is shown unposted; the worker's messages in WorkerFailureTest have
        // this flag set.
        EXPECT_FALSE(messages[0].posted);
    }
    // No configuration call follows a failed open.
    EXPECT_EQ(device->Calls(), std::vector<std::string>{"Open"});
}

// EACCES and EPERM share one text but keep their own numbers, 13 and 1, and both carry the hint.
// kDialoutLine is computed for the running user, so it is empty, and the expected text shorter,
// when that user already holds the group. The last three codes fail the open without a message, so
// the caller learns of them from the return value and the Failed state.
INSTANTIATE_TEST_SUITE_P(
    Errors, OpenFailureTest,
    ::testing::Values(
        OpenErrorTextCase{ENOENT, "COM5 ERROR_FILE_NOT_FOUND,Error Code:2"},
        OpenErrorTextCase{EACCES, "COM5 ERROR_ACCESS_DENIED,Error Code:13" + kDialoutLine},
        OpenErrorTextCase{EPERM, "COM5 ERROR_ACCESS_DENIED,Error Code:1" + kDialoutLine},
        // Held by another program: joining a group would not help.
        OpenErrorTextCase{EBUSY, "COM5 ERROR_ACCESS_DENIED,Error Code:16"},
        OpenErrorTextCase{EIO, ""}, OpenErrorTextCase{ENXIO, ""}, OpenErrorTextCase{ENOTTY, ""}));

// No failure is scripted here: the error comes from the missing device itself and must read the
// same as a scripted ENOENT, with the number of the port that was asked for.
TEST_F(SerialPortTest, OpeningAnAbsentDeviceShowsFileNotFound) {
    EXPECT_FALSE(OpenPort(7));  // nothing at COM7
    const auto messages = presenter.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "COM7 ERROR_FILE_NOT_FOUND,Error Code:2");
}

struct ConfigFailureCase {
    ScriptedCall call;
    const char* name;
    // The full call sequence in order. The failing call is the last configuration step in it, and
    // Purge still follows.
    std::vector<std::string> calls;  // what the device saw
};

class ConfigFailureTest : public SerialPortTest,
                          public ::testing::WithParamInterface<ConfigFailureCase> {};

// A device that opens but refuses a setting is still usable: the open returns true, the user gets
// one warning, and the steps after the refused one are skipped. With SetEventMask failing, for
// example, GetSettings and SetSettings are not called, but Purge is.
TEST_P(ConfigFailureTest, IsShownAndStopsTheConfigurationButOpenSucceeds) {
    const ConfigFailureCase& c = GetParam();
    device->FailNext(c.call, EINVAL);

    EXPECT_TRUE(OpenPort());
    EXPECT_TRUE(port->IsOpen());
    const auto messages = presenter.Messages();
    ASSERT_EQ(messages.size(), 1u);
    // The wording is compared exactly, including the two spaces after "WARNING:" and the final
    // newline. "Invalid argument" is the system's own text for EINVAL.
    EXPECT_EQ(messages[0].text,
              std::string("WARNING:  ") + c.name +
                  " Failed with the following error: \nInvalid argument\nPort: 5\n");
    EXPECT_EQ(messages[0].title, "Application Error");
    EXPECT_EQ(messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(device->Calls(), c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ConfigFailureTest,
    ::testing::Values(
        ConfigFailureCase{
            ScriptedCall::SetTimeouts, "SetCommTimeouts()", {"Open", "SetTimeouts", "Purge"}},
        ConfigFailureCase{ScriptedCall::SetEventMask,
                          "SetCommMask()",
                          {"Open", "SetTimeouts", "SetEventMask", "Purge"}},
        ConfigFailureCase{ScriptedCall::GetSettings,
                          "GetCommState()",
                          {"Open", "SetTimeouts", "SetEventMask", "GetSettings", "Purge"}},
        ConfigFailureCase{
            ScriptedCall::SetSettings,
            "SetCommState()",
            {"Open", "SetTimeouts", "SetEventMask", "GetSettings", "SetSettings", "Purge"}}));

// The timeouts are set first, so refusing them ends the configuration before anything else is
// applied: the mask is still 0 and the baud rate is that of default settings.
TEST_F(SerialPortTest, ARefusedTimeoutLeavesMaskAndSettingsAsTheyWere) {
    device->FailNext(ScriptedCall::SetTimeouts, EINVAL);
    ASSERT_TRUE(OpenPort());
    EXPECT_EQ(device->EventMask(), 0u);
    EXPECT_EQ(device->Settings().baudRate, SerialSettings().baudRate);
}

// ---------------------------------------------------------------- worker

enum class Step { Wait, Read, Write };
// Ends means the worker exits with kExitFailed and the port is closed. StaysOpen means the worker
// arms its next wait and can still deliver input.
enum class Outcome { Ends, StaysOpen };

struct WorkerFailureCase {
    Step step;
    int code;
    std::string text;   // empty: nothing is shown
    std::string title;  // of the one message
    Outcome outcome;
};

// Builds the generic warning for failures that have no text of their own. The port number is fixed
// at 5, and systemText must match what the C library says for the errno, such as "Connection timed
// out" for ETIMEDOUT.
std::string Report(const char* call, const char* systemText) {
    return std::string("WARNING:  ") + call + " Failed with the following error: \n" + systemText +
           "\nPort: 5\n";
}

// A running port whose next wait, read or write fails.
class FailingStepTest : public SerialPortTest {
  protected:
    // Each case scripts the failure first and only then gives the worker a reason to make the
    // call. In the other order the worker could read the input or write the command before the
    // failure was in place, and the step would succeed.
    void Provoke(Step step, int code) {
        switch (step) {
            case Step::Wait:
                device->FailNext(ScriptedCall::ArmEventWait, code);
                device->RaisePortEvent();  // one step, then the failing arm
                break;
            case Step::Read:
                device->FailNext(ScriptedCall::Read, code);
                device->FeedInput("AB");
                break;
            case Step::Write:
                device->FailNext(ScriptedCall::WriteAll, code);
                Queue("cmd");
                break;
        }
    }
};

class WorkerFailureTest : public FailingStepTest,
                          public ::testing::WithParamInterface<WorkerFailureCase> {};

TEST_P(WorkerFailureTest, ActsAsTheFailureTableSays) {
    const WorkerFailureCase& c = GetParam();
    OpenAndStart();
    // Waiting for the first arm makes sure the worker is past its start, so a scripted arm failure
    // hits a later arm and the second arm below counts as progress after the step.
    ASSERT_TRUE(WaitForArms(1));
    Provoke(c.step, c.code);

    if (c.outcome == Outcome::Ends) {
        ASSERT_TRUE(WaitForWorkerEnd());
        EXPECT_EQ(port->GetWorkerExitCode(), CSerialPort::kExitFailed);
        EXPECT_FALSE(port->IsOpen());
        // The worker's end resets the state to None, not Failed, so the record looks like a port
        // that was not opened.
        EXPECT_EQ(port->GetCommState(), CSerialPort::CommState::None);
    } else {
        // The worker goes on: it waits again after the step and still reads.
        ASSERT_TRUE(WaitForArms(2));
        // A failed read takes nothing out of the device, so the fed "AB" is still there and must
        // arrive whole. The other two steps fed no input, so a single "z" shows that reading still
        // works.
        if (c.step == Step::Read) {
            // The failed read delivered nothing; the next reads went on.
            ASSERT_TRUE(sink.WaitForBytes(2));
            EXPECT_EQ(sink.Bytes(), Bytes("AB"));
        } else {
            device->FeedInput("z");
            ASSERT_TRUE(sink.WaitForBytes(1));
        }
        EXPECT_TRUE(port->IsOpen());
        EXPECT_TRUE(port->IsWorkerRunning());
    }

    const auto messages = presenter.Messages();
    if (c.text.empty()) {
        EXPECT_TRUE(messages.empty());
    } else {
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, c.text);
        EXPECT_EQ(messages[0].title, c.title);
        EXPECT_EQ(messages[0].icon, MessageIcon::Error);
        // The worker's messages go out posted, unlike those of a failed open.
        EXPECT_TRUE(messages[0].posted);
    }
}

// The same errno can act differently by step. EINVAL is silent on a wait but reported on a read or
// write, and the port survives all three. EPROTO is fatal on a wait, yet only reported on a read.
// EBADF ends the port silently at each step. The texts with an ERROR_ name use a full-width comma
// here, where the opening texts use an ASCII one, and access denied carries no group hint.
INSTANTIATE_TEST_SUITE_P(
    Table, WorkerFailureTest,
    ::testing::Values(
        // Waiting for a device event.
        WorkerFailureCase{Step::Wait, EACCES,
                          "COM5 ERROR_ACCESS_DENIED，WaitCommEvent() Error Code:13",
                          "COM WaitCommEvent Error", Outcome::Ends},
        WorkerFailureCase{Step::Wait, EBADF, "", "", Outcome::Ends},
        WorkerFailureCase{Step::Wait, EIO, "COM5 ERROR_BAD_COMMAND，WaitCommEvent() Error Code:5",
                          "COM WaitCommEvent Error", Outcome::Ends},
        WorkerFailureCase{Step::Wait, EINVAL, "", "", Outcome::StaysOpen},
        WorkerFailureCase{Step::Wait, EPROTO, Report("WaitCommEvent()", "Protocol error"),
                          "Application Error", Outcome::Ends},
        // Reading.
        WorkerFailureCase{Step::Read, EACCES, "COM5 ERROR_ACCESS_DENIED，ReadFile() Error Code:13",
                          "COM ReadFile Error", Outcome::Ends},
        WorkerFailureCase{Step::Read, EBADF, "", "", Outcome::Ends},
        WorkerFailureCase{Step::Read, ENODEV, "COM5 ERROR_BAD_COMMAND，ReadFile() Error Code:19",
                          "COM ReadFile Error", Outcome::Ends},
        WorkerFailureCase{Step::Read, EINVAL, Report("ReadFile()", "Invalid argument"),
                          "Application Error", Outcome::StaysOpen},
        WorkerFailureCase{Step::Read, EPROTO, Report("ReadFile()", "Protocol error"),
                          "Application Error", Outcome::StaysOpen},
        // Writing.
        WorkerFailureCase{Step::Write, EPERM, "COM5 ERROR_ACCESS_DENIED，WriteFile() Error Code:1",
                          "COM WriteFile Error", Outcome::Ends},
        WorkerFailureCase{Step::Write, EBADF, "", "", Outcome::Ends},
        WorkerFailureCase{Step::Write, EIO, "COM5 ERROR_BAD_COMMAND，WriteFile() Error Code:5",
                          "COM WriteFile Error", Outcome::Ends},
        WorkerFailureCase{Step::Write, EINVAL, Report("WriteFile()", "Invalid argument"),
                          "Application Error", Outcome::StaysOpen},
        WorkerFailureCase{Step::Write, ETIMEDOUT, Report("WriteFile()", "Connection timed out"),
                          "Application Error", Outcome::StaysOpen}));

struct FatalFailureCase {
    Step step;
    int code;
};

class FatalFailureTest : public FailingStepTest,
                         public ::testing::WithParamInterface<FatalFailureCase> {
  protected:
    // Atomic because the post action adds to them while the worker is posting and the test thread
    // reads them.
    std::atomic<int> postsWithDeviceOpen{0};
    std::atomic<int> postsWithPortOpen{0};
};

// An operator who plugs the adapter in again before clicking OK must find
// its device node free, or the adapter comes back under another number.
TEST_P(FatalFailureTest, TheDeviceIsClosedBeforeTheMessageComesUp) {
    // Samples both open flags at the moment a message is posted. A sum of 0 means neither the
    // device nor the port was still open at any post.
    presenter.SetPostAction([this](const CRecordingPresenter::Message&) {
        postsWithDeviceOpen += device->IsOpen() ? 1 : 0;
        postsWithPortOpen += port->IsOpen() ? 1 : 0;
    });
    // Keeps the box up, so the worker stays in its message wait while the test looks at the
    // device. It is set before the start so that no message can slip through unheld.
    presenter.HoldPosted(true);
    OpenAndStart();
    Provoke(GetParam().step, GetParam().code);
    ASSERT_TRUE(presenter.WaitForMessages(1));
    EXPECT_EQ(postsWithDeviceOpen.load(), 0);
    EXPECT_EQ(postsWithPortOpen.load(), 0);

    // The box is still up, and the device can be opened again meanwhile.
    EXPECT_TRUE(port->IsWorkerRunning());
    EXPECT_FALSE(port->IsOpen());
    // A second backend on the same scripted device stands for the replugged adapter. Its open
    // succeeds only if the port has let go, and its close is the second "Close" counted at the
    // end.
    auto replugged = ports.MakeBackend();
    EXPECT_TRUE(replugged->OpenDevice(ComDevicePath(kTestPort)).Ok());
    replugged->CloseDevice();

    // Closing the box lets the worker run on to its exit. Until then IsWorkerRunning stays true
    // although the port is closed.
    presenter.CloseAll();
    ASSERT_TRUE(WaitUntilTrue([this] { return !port->IsWorkerRunning(); }));
    EXPECT_EQ(port->GetWorkerExitCode(), CSerialPort::kExitFailed);
    EXPECT_EQ(port->GetCommState(), CSerialPort::CommState::None);
    EXPECT_EQ(presenter.Messages().size(), 1u);
    // One close by the port, one by the second holder: the worker's end
    // found nothing left to close.
    const auto calls = device->Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Close"), 2);
}

// These are the failures from the table that end the port with a message. EBADF is fatal too but
// shows nothing, so the wait for a message would fail.
INSTANTIATE_TEST_SUITE_P(
    Failures, FatalFailureTest,
    ::testing::Values(FatalFailureCase{Step::Wait, EIO}, FatalFailureCase{Step::Wait, EACCES},
                      FatalFailureCase{Step::Wait, EPROTO}, FatalFailureCase{Step::Read, ENODEV},
                      FatalFailureCase{Step::Read, EACCES}, FatalFailureCase{Step::Write, EIO},
                      FatalFailureCase{Step::Write, EPERM}));

struct LaterReadFailureCase {
    int code;
    bool ends;              // the port is marked failed
    std::string delivered;  // what the sink got in the end
};

class LaterReadFailureTest : public SerialPortTest,
                             public ::testing::WithParamInterface<LaterReadFailureCase> {};

// A read that fails after an earlier read of the same receive step took
// some bytes: those bytes are handed on whole and in order, then the
// failure acts as the failure rules say.
TEST_P(LaterReadFailureTest, TheBytesBeforeTheFailureAreHandedOnAndTheRuleActs) {
    const LaterReadFailureCase& c = GetParam();
    // At most two bytes come per read, so "ABCDEF" takes three reads. The sink scripts the failure
    // when it gets 'B', which makes the read after "AB" the failing one. With ENODEV the port ends
    // and "CDEF" is not delivered; with EPROTO the worker carries on and reads "CD" and "EF".
    device->LimitReads(2);
    sink.SetAction([this, code = c.code](unsigned char byte, SerialPortInfo&) {
        if (byte == 'B') {
            device->FailNext(ScriptedCall::Read, code);
        }
    });
    // The worker is parked in its wait until all six bytes are queued, so one receive step finds
    // them together. Without the hold it could wake after part of the input, and the failure might
    // fall in another step.
    device->HoldWaits();
    OpenAndStart();
    ASSERT_TRUE(device->WaitUntilParked());
    device->FeedInput("ABCDEF");
    device->ReleaseWaits();
    if (c.ends) {
        ASSERT_TRUE(WaitForWorkerEnd());
        EXPECT_FALSE(port->IsOpen());
    } else {
        ASSERT_TRUE(sink.WaitForBytes(c.delivered.size()));
        EXPECT_TRUE(port->IsOpen());
    }
    EXPECT_EQ(sink.Bytes(), Bytes(c.delivered));
    ASSERT_EQ(presenter.Messages().size(), 1u);
    // A fatal code gets the read error's own title; a code the port survives gets the generic
    // warning's title.
    EXPECT_EQ(presenter.Messages()[0].title, c.ends ? "COM ReadFile Error" : "Application Error");
}

INSTANTIATE_TEST_SUITE_P(Codes, LaterReadFailureTest,
                         ::testing::Values(LaterReadFailureCase{ENODEV, true, "AB"},
                                           LaterReadFailureCase{EACCES, true, "AB"},
                                           LaterReadFailureCase{EPROTO, false, "ABCDEF"}));

// With no second backend involved, the one "Close" is the port's own, made before the box came up.
// The worker's exit after CloseAll must not add another.
TEST_F(SerialPortTest, ADeviceClosedOnAFatalErrorIsClosedOnce) {
    presenter.HoldPosted(true);
    OpenAndStart();
    device->HangUp();
    ASSERT_TRUE(presenter.WaitForMessages(1));
    EXPECT_FALSE(device->IsOpen());
    presenter.CloseAll();
    ASSERT_TRUE(WaitUntilTrue([this] { return !port->IsWorkerRunning(); }));
    const auto calls = device->Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Close"), 1);
}

TEST_F(SerialPortTest, AFailedWaitShowsReceiveErrorAndTheWorkerGoesOn) {
    OpenAndStart();
    ASSERT_TRUE(WaitForArms(1));
    // This fails the wait itself, not the arming of it, and takes a different path: a fixed text
    // without port or error number, and the worker is not ended.
    device->FailNext(ScriptedCall::Wait, 0);
    device->RaisePortEvent();
    // A third arm is awaited because the first wait may already be under way when the failure is
    // scripted. The event may then complete that wait normally, and the failure falls on the
    // second.
    ASSERT_TRUE(WaitForArms(3));
    const auto messages = presenter.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Receive Error!");
    EXPECT_EQ(messages[0].title, "COM Receive Error");
    device->FeedInput("z");
    EXPECT_TRUE(sink.WaitForBytes(1));
}

TEST_F(SerialPortTest, ADeviceThatGoesAwayGivesOneMessage) {
    OpenAndStart();
    device->FeedInput("ab");
    ASSERT_TRUE(sink.WaitForBytes(2));
    // A write is left pending when the device goes, so more than one step has cause to fail, but
    // the first fatal error must be the last message.
    Queue("pending");
    device->HangUp();
    ASSERT_TRUE(WaitForWorkerEnd());
    const auto messages = presenter.Messages();
    ASSERT_EQ(messages.size(), 1u);
    // Only the error name is checked, since timing decides whether the wait, the read or the write
    // meets the hang-up first, and each names its own call in the text.
    EXPECT_NE(messages[0].text.find("ERROR_BAD_COMMAND"), std::string::npos);
    EXPECT_FALSE(port->IsOpen());
}

// The same port object is used throughout: a fatal end must leave nothing behind that blocks a
// second open, a new worker, or traffic in either direction.
TEST_F(SerialPortTest, APortEndedByAFatalErrorWorksAgainAfterOpenAndStartWorker) {
    OpenAndStart();
    device->HangUp();
    ASSERT_TRUE(WaitForWorkerEnd());
    EXPECT_EQ(port->GetWorkerExitCode(), CSerialPort::kExitFailed);

    device->Reconnect();
    OpenAndStart();
    EXPECT_TRUE(port->IsOpen());
    device->FeedInput("ok");
    ASSERT_TRUE(sink.WaitForBytes(2));
    Queue("reply");
    // Queue returns before the worker has written, so the test waits for a recorded write. The
    // assertion also keeps back() from being called on an empty list.
    ASSERT_TRUE(
        device->WaitUntil([](const CScriptedDevice& d) { return !d.WritesLocked().empty(); }));
    EXPECT_EQ(device->Writes().back(), Bytes("reply"));
}

TEST_F(SerialPortTest, AStopReleasesAWorkerThatWaitsForAMessageBox) {
    presenter.HoldPosted(true);
    OpenAndStart();
    device->FailNext(ScriptedCall::WriteAll, EIO);
    Queue("cmd");
    ASSERT_TRUE(presenter.WaitForMessages(1));
    EXPECT_TRUE(port->IsWorkerRunning());  // still waiting for the box

    // The stop runs on its own thread so that its duration can be bounded; called directly, a stop
    // that did not release the worker would hang the test.
    auto stopped = std::async(std::launch::async, [this] { port->StopWorker(); });
    // The result is kept before CloseAll runs, because closing the box would also free the worker
    // and hide a stop that had not worked.
    const bool released = stopped.wait_for(kScriptWaitLimit) == std::future_status::ready;
    presenter.CloseAll();  // frees the worker should the stop not have
    EXPECT_TRUE(released);
    stopped.wait();
    EXPECT_FALSE(port->IsWorkerRunning());
    EXPECT_FALSE(port->IsOpen());
    // Closing the box after the worker went is harmless.
    EXPECT_EQ(presenter.Messages().size(), 1u);
}

// EPROTO on a write is reported but not fatal, so once the box closes the worker must return to
// its loop and pick up the input that came meanwhile.
TEST_F(SerialPortTest, AWorkerWaitsForItsMessageBoxToClose) {
    presenter.HoldPosted(true);
    OpenAndStart();
    device->FailNext(ScriptedCall::WriteAll, EPROTO);  // the port stays open
    Queue("cmd");
    ASSERT_TRUE(presenter.WaitForMessages(1));
    // Counted after the message has come, when the worker is already held, so the number cannot
    // change until the box closes.
    const size_t arms = ArmCount();
    device->FeedInput("x");
    // The worker is held by the box: nothing is read until it closes.
    EXPECT_EQ(ArmCount(), arms);
    presenter.CloseAll();
    // The byte fed while the box was up was not lost: it is delivered once the worker is free.
    ASSERT_TRUE(sink.WaitForBytes(1));
}

}  // namespace
