// The real varnel-devsim program on a pseudo-terminal: found through its
// port-directory link, opened like a serial port, answering frames.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/commands.h"
#include "tests/devsim/devsim_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using devsim_test::CommandFrame;
using devsim_test::DevsimProcess;
using devsim_test::FrameCode;
using devsim_test::FrameText;
using devsim_test::ReadFrame;
using devsim_test::ReadyLine;

// A ceiling, not a delay: ReadFrame returns as soon as a whole frame is in. The sleep test also
// uses it to bound its wait for the trace text.
constexpr auto kReplyLimit = 10s;

// One open of the port, owned by the object. Leaving the scope closes the descriptor, and the
// tests use that to play a client that goes away.
class Port {
  public:
    explicit Port(const std::string& path) : fd(devsim_test::OpenRawPort(path)) {}
    ~Port() {
        if (fd >= 0) ::close(fd);
    }
    bool IsOpen() const { return fd >= 0; }
    int Fd() const { return fd; }
    // Sends a command and waits for one reply frame.
    std::optional<std::string> Ask(const std::string& code, const std::string& text,
                                   std::string* received = nullptr) {
        // A failed write gives nullopt just as a time-out or read error does, and leaves
        // `received` untouched.
        if (!devsim_test::WriteAll(fd, CommandFrame(code, text))) return std::nullopt;
        return ReadFrame(fd, kReplyLimit, received);
    }

  private:
    int fd;
};

// The temporary directory belongs to the fixture while the devices are locals of the test bodies,
// so the children are stopped before their configuration tree is removed.
class DevsimProgramTest : public ::testing::Test {
  protected:
    std::unique_ptr<DevsimProcess> Start(std::vector<std::string> args) {
        // Devices started within one test share this state file, which is how a restarted device
        // finds what the earlier one saved.
        args.insert(args.end(), {"--state", StatePath()});
        auto process = std::make_unique<DevsimProcess>(home.Path(), args);
        // EXPECT rather than ASSERT, because a fatal gtest assertion needs a function returning
        // void and this one returns the process.
        EXPECT_TRUE(process->Started());
        return process;
    }
    std::string StatePath() const { return home.Path() + "/device.state"; }
    devsim_test::TempDir home;
};

TEST_F(DevsimProgramTest, AnswersTheItemsCommandOnItsComLink) {
    auto device = Start({"--com", "23"});
    std::optional<ReadyLine> ready = device->WaitReady();
    ASSERT_TRUE(ready) << device->ErrorOutput();
    EXPECT_EQ(ready->comNumber, 23);
    std::string link = device->LinkPath(23);
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link).string(), ready->devicePath);

    Port port(link);
    ASSERT_TRUE(port.IsOpen());
    std::optional<std::string> reply = port.Ask(varnel::kItemsCode, varnel::kItemsCommand);
    ASSERT_TRUE(reply) << device->ErrorOutput();
    EXPECT_EQ(FrameCode(*reply), "0005");
    // rfind with position 0 can match at index 0 alone, so this is a prefix test: 0 on a match,
    // npos otherwise.
    EXPECT_EQ(FrameText(*reply).rfind(";GET_PARAM.ITEMS_OK_&baud+3+4&addr+3+1&", 0), 0u)
        << FrameText(*reply);
}

TEST_F(DevsimProgramTest, KeepsAnsweringAfterAClientClosesAndReopensThePort) {
    auto device = Start({"--com", "24"});
    ASSERT_TRUE(device->WaitReady()) << device->ErrorOutput();
    for (int round = 0; round < 3; ++round) {
        // Constructed inside the loop, so the port is closed at the end of each round and the next
        // round opens the link afresh while the same device keeps running.
        Port port(device->LinkPath(24));
        ASSERT_TRUE(port.IsOpen());
        std::optional<std::string> reply = port.Ask(varnel::kValuesCode, varnel::kValuesCommand);
        ASSERT_TRUE(reply) << "round " << round << "\n" << device->ErrorOutput();
        EXPECT_EQ(FrameCode(*reply), "0006");
    }
}

// Context switches of every thread of a process: each one is a wake-up.
long ContextSwitches(pid_t pid) {
    long total = 0;
    // Linux keeps one directory per living thread here. A caller has to compare two sums, since
    // the counters run from each thread's start.
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : fs::directory_iterator(tasks)) {
        std::ifstream status(task.path() / "status");
        std::string key;
        long value = 0;
        while (status >> key) {
            // Extraction splits at whitespace, so the colon is part of the key. Whole keys are
            // compared because the first name is also the tail of the second. With 12 voluntary
            // and 3 nonvoluntary switches a thread adds 15.
            if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
                status >> value;
                total += value;
            }
        }
    }
    return total;
}

TEST_F(DevsimProgramTest, WithoutAClientItSleepsAndAnswersTheFirstClientAtOnce) {
    auto device = Start({"--com", "30", "--trace"});
    ASSERT_TRUE(device->WaitReady()) << device->ErrorOutput();
    const auto giveUp = std::chrono::steady_clock::now() + kReplyLimit;
    // Waiting for this text keeps the device's start-up work out of the count taken below.
    while (device->ErrorOutput().find("no client on the line") == std::string::npos &&
           std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(10ms);
    }
    // An observation window, not a time limit: a device that looked for a
    // client every few milliseconds would wake dozens of times in it.
    const long before = ContextSwitches(device->Pid());
    std::this_thread::sleep_for(1s);
    EXPECT_LE(ContextSwitches(device->Pid()) - before, 2);

    // Opened after the idle window, so the reply shows that a sleeping device still notices its
    // first client.
    Port port(device->LinkPath(30));
    ASSERT_TRUE(port.IsOpen());
    std::optional<std::string> reply = port.Ask(varnel::kItemsCode, varnel::kItemsCommand);
    ASSERT_TRUE(reply) << device->ErrorOutput();
    EXPECT_EQ(FrameCode(*reply), "0005");
}

TEST_F(DevsimProgramTest, StoredValuesSurviveARestart) {
    {
        auto device = Start({"--com", "25"});
        ASSERT_TRUE(device->WaitReady()) << device->ErrorOutput();
        Port port(device->LinkPath(25));
        std::optional<std::string> set = port.Ask(varnel::kSetCode, "#SET_devname_Renamed-RTU");
        ASSERT_TRUE(set);
        EXPECT_EQ(FrameText(*set), ";SET_devname_OK");
        std::optional<std::string> save = port.Ask(varnel::kSaveCode, varnel::kSaveCommand);
        ASSERT_TRUE(save);
        EXPECT_EQ(FrameText(*save), ";SAVE_PARAM.VALUE_OK");
        // Read while the device is still running, so the value must have been written by the save
        // command and not by the shutdown.
        std::ifstream state(StatePath());
        std::string text(std::istreambuf_iterator<char>(state), {});
        // The value is stored as hex, two digits per byte: R is 52, e is 65, and the 11 characters
        // give 22 digits. The newline in the pattern rules out a longer value.
        EXPECT_NE(text.find("devname 52656e616d65642d525455\n"), std::string::npos) << text;
        // Status 0 means the program handled SIGTERM and exited normally; a child that died of the
        // signal would have no such status.
        EXPECT_EQ(device->Stop(), 0);
    }
    auto restarted = Start({"--com", "25"});
    ASSERT_TRUE(restarted->WaitReady()) << restarted->ErrorOutput();
    Port port(restarted->LinkPath(25));
    std::optional<std::string> values = port.Ask(varnel::kValuesCode, varnel::kValuesCommand);
    ASSERT_TRUE(values);
    EXPECT_NE(FrameText(*values).find("&devname_11_Renamed-RTU&"), std::string::npos);
}

TEST_F(DevsimProgramTest, StopsOnSigtermAndRemovesItsLink) {
    auto device = Start({"--com", "26"});
    ASSERT_TRUE(device->WaitReady()) << device->ErrorOutput();
    ASSERT_TRUE(fs::is_symlink(device->LinkPath(26)));
    EXPECT_EQ(device->Stop(), 0);
    // symlink_status examines the link itself. A plain exists would follow it, and a leftover link
    // to a vanished terminal would then pass as removed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(device->LinkPath(26))));
}

TEST_F(DevsimProgramTest, ASecondDeviceRefusesTheNumberALivingDeviceHolds) {
    auto first = Start({"--com", "29"});
    std::optional<ReadyLine> ready = first->WaitReady();
    ASSERT_TRUE(ready) << first->ErrorOutput();
    // Same configuration home as the first device, so both compete for the same link.
    auto second = Start({"--com", "29"});
    EXPECT_EQ(second->WaitExit(), 1);
    EXPECT_NE(second->ErrorOutput().find("COM29 is held by another running varnel-devsim"),
              std::string::npos)
        << second->ErrorOutput();
    // The refused device must leave the link as it was: still on the first device's terminal,
    // which then answers below.
    EXPECT_EQ(fs::read_symlink(first->LinkPath(29)).string(), ready->devicePath);
    Port port(first->LinkPath(29));
    EXPECT_TRUE(port.Ask(varnel::kItemsCode, varnel::kItemsCommand)) << first->ErrorOutput();
}

// The pseudo-terminal indices the system would hand out next: the lowest
// ones not in use now.
std::vector<int> FreeTerminalIndices(size_t count) {
    std::vector<int> free;
    // With 0, 1 and 3 in use, a count of 3 gives 2, 4 and 5. The cap ends the search, so fewer
    // than `count` may come back.
    for (int index = 0; free.size() < count && index < 4096; ++index) {
        std::error_code ec;
        if (!fs::exists("/dev/pts/" + std::to_string(index), ec)) free.push_back(index);
    }
    return free;
}

TEST_F(DevsimProgramTest, AKilledDevicesLinkNeverLeadsToTheNextDevicesTerminal) {
    auto killed = Start({"--com", "30"});
    std::optional<ReadyLine> before = killed->WaitReady();
    ASSERT_TRUE(before) << killed->ErrorOutput();
    killed->Kill();
    ASSERT_TRUE(fs::is_symlink(killed->LinkPath(30)));  // left behind
    // More links as dead devices leave them, to the terminals the system
    // hands out next, so that the next device surely gets one of them.
    int number = 150;
    for (int index : FreeTerminalIndices(20)) {
        // Makes links 150 to 169. The targets need not exist, as a symbolic link can be created
        // dangling.
        fs::create_symlink("/dev/pts/" + std::to_string(index), killed->LinkPath(number++));
    }

    auto next = Start({"--com", "31"});
    std::optional<ReadyLine> ready = next->WaitReady();
    ASSERT_TRUE(ready) << next->ErrorOutput();
    const fs::path ports = fs::path(next->LinkPath(31)).parent_path();
    for (const fs::directory_entry& entry : fs::directory_iterator(ports)) {
        if (!entry.is_symlink() || entry.path().filename() == "com31") continue;
        // Holds whether a stale link was removed or merely points elsewhere. If the new device got
        // /dev/pts/5, no link but com31 may still name it.
        EXPECT_NE(fs::read_symlink(entry.path()).string(), ready->devicePath) << entry.path();
    }

    // The dead device's number is free for a new one.
    auto replacement = Start({"--com", "30"});
    std::optional<ReadyLine> again = replacement->WaitReady();
    ASSERT_TRUE(again) << replacement->ErrorOutput();
    // The killed device's link was still there or already cleared; either way number 30 must now
    // lead to the replacement's own terminal.
    EXPECT_EQ(fs::read_symlink(replacement->LinkPath(30)).string(), again->devicePath);
}

TEST_F(DevsimProgramTest, HangsUpMidReplyAndComesBackOnTheSameLink) {
    auto device = Start({"--com", "27", "--hangup-after", "30", "--reopen-after-ms", "100"});
    std::optional<ReadyLine> first = device->WaitReady();
    ASSERT_TRUE(first) << device->ErrorOutput();
    {
        Port port(device->LinkPath(27));
        std::string received;
        // The expected start of this reply is already 39 characters long, so a cut after 30 bytes
        // cannot let a whole frame through. `received` keeps the part that arrived.
        EXPECT_FALSE(port.Ask(varnel::kItemsCode, varnel::kItemsCommand, &received));
        EXPECT_LE(received.size(), 30u);
    }
    std::optional<ReadyLine> again = device->WaitReady();
    ASSERT_TRUE(again) << device->ErrorOutput();
    EXPECT_EQ(again->comNumber, 27);
    // Compared with the second ready line, not the first: the link number stays, but the terminal
    // behind it may be a different one.
    EXPECT_EQ(fs::read_symlink(device->LinkPath(27)).string(), again->devicePath);
    Port port(device->LinkPath(27));
    std::optional<std::string> reply = port.Ask(varnel::kItemsCode, varnel::kItemsCommand);
    ASSERT_TRUE(reply) << device->ErrorOutput();
    EXPECT_EQ(FrameCode(*reply), "0005");
}

TEST_F(DevsimProgramTest, HangUpWithoutComeBackEndsTheProgramAndItsLink) {
    auto device = Start({"--com", "28", "--hangup-after", "0"});
    ASSERT_TRUE(device->WaitReady()) << device->ErrorOutput();
    Port port(device->LinkPath(28));
    EXPECT_FALSE(port.Ask(varnel::kItemsCode, varnel::kItemsCommand));
    // WaitExit sends no signal, so status 0 shows that the program ended by itself after the
    // hang-up.
    EXPECT_EQ(device->WaitExit(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(device->LinkPath(28))));
}

TEST_F(DevsimProgramTest, NoiseComesBeforeEachReplyAndTheReplyStillArrivesWhole) {
    auto device = Start({"--com", "29", "--noise", "7"});
    ASSERT_TRUE(device->WaitReady()) << device->ErrorOutput();
    Port port(device->LinkPath(29));
    for (int round = 0; round < 2; ++round) {
        std::string received;
        std::optional<std::string> reply =
            port.Ask(varnel::kSaveCode, varnel::kSaveCommand, &received);
        ASSERT_TRUE(reply);
        EXPECT_EQ(FrameText(*reply), ";SAVE_PARAM.VALUE_OK");
        // `received` holds every byte read and `reply` just the frame, so the difference is the
        // noise. Reading byte by byte stops at the frame's end, which makes the count exact.
        EXPECT_EQ(received.size(), reply->size() + 7);
    }
}

TEST_F(DevsimProgramTest, ChatterSendsBytesThatNeverMakeAFrameAndKeepsRepliesWhole) {
    auto device = Start({"--com", "32", "--chatter", "20"});
    ASSERT_TRUE(device->WaitReady()) << device->ErrorOutput();
    Port port(device->LinkPath(32));
    ASSERT_TRUE(port.IsOpen());
    std::string chatter;
    // No command has been sent yet, so whatever arrives in this second is chatter, and none of it
    // may pass as a frame.
    EXPECT_FALSE(devsim_test::ReadFrame(port.Fd(), 1s, &chatter));
    EXPECT_GE(chatter.size(), 2u);
    EXPECT_EQ(chatter.find('\x51'), std::string::npos);
    for (int round = 0; round < 3; ++round) {
        std::optional<std::string> reply = port.Ask(varnel::kItemsCode, varnel::kItemsCommand);
        ASSERT_TRUE(reply) << device->ErrorOutput();
        EXPECT_EQ(FrameText(*reply).rfind(";GET_PARAM.ITEMS_OK_", 0), 0u);
    }
}

TEST_F(DevsimProgramTest, PacedRepliesTakeAtLeastTenBitTimesPerByte) {
    auto device = Start({"--com", "30", "--baud", "9600"});
    ASSERT_TRUE(device->WaitReady()) << device->ErrorOutput();
    Port port(device->LinkPath(30));
    // Taken before the command goes out. The time for sending it can only lengthen the
    // measurement, so the lower bound stays valid.
    auto start = std::chrono::steady_clock::now();
    std::optional<std::string> reply = port.Ask(varnel::kItemsCode, varnel::kItemsCommand);
    auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(reply);
    // A lower bound only: the line may be slower, never faster.
    auto floor = std::chrono::nanoseconds(1'041'666) * static_cast<long>(reply->size() - 4);
    // Ten bits at 9600 baud last 1,041,666 ns. The floor leaves four bytes out: a 100-byte reply
    // must take at least 96 byte times, about 100 ms.
    EXPECT_GE(elapsed, floor);
}

TEST_F(DevsimProgramTest, RefusesToStartOnABadProfileNamingTheLine) {
    std::string profile = home.Path() + "/bad.profile";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the device reads it. The second line is the one the error must name.
    std::ofstream(profile) << "good 3 1 07\nbad 3 1 0708\n";
    auto device = Start({"--com", "31", "--profile", profile});
    // Status 2 sets a bad profile apart from a bad command line or a number already held, which
    // end with 1.
    EXPECT_EQ(device->WaitExit(), 2);
    EXPECT_NE(device->ErrorOutput().find(profile + ":2: "), std::string::npos)
        << device->ErrorOutput();
    EXPECT_FALSE(fs::exists(fs::symlink_status(device->LinkPath(31))));
}

// A bad command line: one line saying what, the hint, status 1, and no
// link made.
TEST_F(DevsimProgramTest, RefusesABadCommandLineWithTheHelpHint) {
    // Each case pairs the arguments with the first line expected on stderr. For -Fx the message
    // names just the option letter, not the whole word.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--bogus"}, "varnel-devsim: unknown option '--bogus'\n"},
        {{"-Fx"}, "varnel-devsim: unknown option '-F'\n"},
        {{"--com=0"}, "varnel-devsim: bad value for --com: '0'\n"},
        {{"--com=32", "extra"}, "varnel-devsim: unexpected argument 'extra'\n"},
    };
    for (const auto& [args, first] : cases) {
        // Built directly instead of through Start, which would append --state and change the
        // command line under test.
        DevsimProcess device(home.Path(), args);
        ASSERT_TRUE(device.Started());
        EXPECT_EQ(device.WaitExit(), 1) << args[0];
        // An exact match, so any further output, such as a second complaint, fails the case.
        EXPECT_EQ(device.ErrorOutput(), first + "Try 'varnel-devsim --help'.\n") << args[0];
        // The last case asks for a valid 32 before its stray argument, so a link made before the
        // whole line was checked would show up here.
        for (int com : {9, 32}) EXPECT_FALSE(fs::exists(fs::symlink_status(device.LinkPath(com))));
    }
}

}  // namespace
