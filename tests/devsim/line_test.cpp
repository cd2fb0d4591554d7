// What the device does to its line: pacing at a baud rate, noise between
// frames, the port-directory link, and the command line that asks for them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "devsim/com_link.h"
#include "devsim/device_loop.h"
#include "devsim/noise.h"
#include "devsim/options.h"
#include "devsim/pacer.h"
#include "tests/devsim/devsim_process.h"
#include "tests/os/scoped_env.h"

namespace {

namespace fs = std::filesystem;
using devsim::BytePacer;
using namespace std::chrono_literals;

// Pacing.

TEST(PacerTest, WithoutBaudEverythingMayLeaveAtOnce) {
    // A baud of 0 switches pacing off, so the allowance has to be large even for a pacer that has
    // booked no bytes yet. The test asks only for a lower bound, since the exact figure has no
    // meaning here.
    BytePacer pacer(0);
    EXPECT_FALSE(pacer.Enabled());
    EXPECT_GE(pacer.Allowance(BytePacer::Clock::now()), 100000u);
}

TEST(PacerTest, ByteTakesTenBitTimes) {
    // Ten bit times at 9600 baud are 10,000,000,000 / 9600 = 1,041,666.67 ns, and at 115200 baud
    // 86,805.56 ns. Both expected values drop the fraction; rounding to the nearest nanosecond
    // would give 1,041,667 and 86,806 and fail.
    EXPECT_EQ(BytePacer(9600).PerByte(), std::chrono::nanoseconds(1'041'666));
    EXPECT_EQ(BytePacer(115200).PerByte(), std::chrono::nanoseconds(86'805));
}

TEST(PacerTest, BytesNeverLeaveFasterThanTheLineCarriesThem) {
    BytePacer pacer(10000);  // one byte per millisecond
    // The pacer takes the time as an argument, so the pacing tests run on made-up time points and
    // never sleep.
    const auto start = BytePacer::Clock::time_point{} + 10s;
    size_t sent = 0;
    // Wake every 0.3 ms, sometimes late, and send what is allowed.
    auto now = start;
    // A late wake-up comes at each step divisible by 7, which makes 286 steps of 2.5 ms and 1714
    // of 0.3 ms. A short step often ends before the next byte is due, a long one after several
    // are.
    for (int step = 0; step < 2000; ++step) {
        now += std::chrono::microseconds(step % 7 == 0 ? 2500 : 300);
        // Allowance only answers how much may leave now; the bytes count against the line once
        // Sent books them with the same time. Leaving out Sent would let the same allowance be
        // granted again.
        size_t allowed = pacer.Allowance(now);
        pacer.Sent(allowed, now);
        sent += allowed;
        auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - start);
        // Over the whole run: at most one byte per ms, plus the first byte.
        EXPECT_LE(sent, static_cast<size_t>(elapsed.count() / 1000) + BytePacer::kMaxCatchUp);
    }
    // The steps add up to 715 ms + 514.2 ms = 1229.2 ms, enough for about 1229 bytes. Without this
    // lower bound a pacer that allowed nothing at all would pass.
    EXPECT_GT(sent, 1000u);  // and the line is actually used
}

TEST(PacerTest, IdleLineEarnsNoMoreThanASmallBurst) {
    BytePacer pacer(10000);
    auto now = BytePacer::Clock::time_point{} + 10s;
    // One byte books the line for 1 ms. The ten idle seconds that follow would be worth some
    // 10,000 bytes, yet the credit stops at kMaxCatchUp.
    pacer.Sent(1, now);
    now += 10s;
    EXPECT_EQ(pacer.Allowance(now), BytePacer::kMaxCatchUp);
    pacer.Sent(BytePacer::kMaxCatchUp, now);
    EXPECT_EQ(pacer.Allowance(now), 0u);
    // The burst is charged mostly to the idle time before it: of its kMaxCatchUp bytes only the
    // last reaches past now, so the next one is due a single byte time later, not a whole burst
    // later.
    EXPECT_EQ(pacer.NextTime(), now + 1ms);
}

TEST(PacerTest, AtHighRatesBytesLeaveInPacketsOfOneMillisecondOfLineTime) {
    BytePacer pacer(115200);
    // The quotient 1,000,000 ns / 86,805 ns = 11.5 is cut to 11 whole bytes. At 10000 baud a byte
    // fills the millisecond by itself, so packets are single bytes.
    EXPECT_EQ(pacer.PacketBytes(), 11u);  // 1 ms / 86.8 us
    EXPECT_EQ(BytePacer(10000).PacketBytes(), 1u);

    // The device loop: wait until a packet (or the rest) is due, send it.
    const auto start = BytePacer::Clock::time_point{} + 10s;
    auto now = start;
    size_t left = 1000, writes = 0;
    while (left > 0) {
        // The last packet may be shorter than PacketBytes, so the wait is for what is really left.
        // Waiting for a full packet would hold the end of the data back for bytes that never come.
        const size_t packet = std::min(left, pacer.PacketBytes());
        // DueTime gives the moment from which the whole packet may go. It can lie in the past when
        // credit is left over, and max then keeps the test's clock from running backwards.
        now = std::max(now, pacer.DueTime(packet));
        const size_t allowed = std::min(left, pacer.Allowance(now));
        // Waking at the due time must yield the whole packet. This is an ASSERT because an
        // allowance of 0 would leave both left and now unchanged, and the loop would never end.
        ASSERT_GE(allowed, packet);
        pacer.Sent(allowed, now);
        left -= allowed;
        ++writes;
    }
    // Full packets need 1000 / 11 = 90 writes and one more for the last 10 bytes, so 92 leaves one
    // to spare. A pacer that let bytes out one by one would need 1000.
    EXPECT_LE(writes, 1000u / 11 + 2);
    // The lower bound takes each write to carry at most a packet plus kMaxCatchUp - 1 bytes.
    EXPECT_GE(writes, 1000u / (11 + BytePacer::kMaxCatchUp - 1));
    // Still no faster than the line: 1000 bytes need 999 byte times after
    // the first left, less the first burst's idle credit.
    EXPECT_GE(now - start, pacer.PerByte() * (999 - 11 - BytePacer::kMaxCatchUp));
}

TEST(PacerTest, AWakeUpLateByLessThanTheCatchUpLosesNoLineTime) {
    BytePacer pacer(115200);
    auto now = BytePacer::Clock::time_point{} + 10s;
    // Using up the whole allowance first leaves no idle credit, so NextTime is the exact moment
    // from which the next bytes are counted.
    pacer.Sent(pacer.Allowance(now), now);
    const auto lineFreeAt = pacer.NextTime();
    // Woken two byte times after the next packet was due.
    now = pacer.DueTime(pacer.PacketBytes()) + pacer.PerByte() * 2;
    // The packet of 11 bytes was due two byte times ago, so two more have come due since: 11 + 2 =
    // 13.
    const size_t allowed = pacer.Allowance(now);
    EXPECT_EQ(allowed, pacer.PacketBytes() + 2);
    pacer.Sent(allowed, now);
    // The line time is counted on from lineFreeAt, not from the late wake-up. Counting from now
    // would lose a little at each late wake-up, and the rate would sink below the baud rate.
    EXPECT_EQ(pacer.NextTime(), lineFreeAt + pacer.PerByte() * static_cast<long long>(allowed));
}

// Noise.

TEST(NoiseTest, NeverHoldsTheFirstMarkerByteAndRepeatsFromTheSameSeed) {
    // Both sources are built without arguments and so start from the same seed, which makes a run
    // with noise repeatable.
    devsim::NoiseSource first, second;
    std::string a = first.Next(5000), b = second.Next(5000);
    EXPECT_EQ(a.size(), 5000u);
    EXPECT_EQ(a, b);
    // Evenly spread random bytes would hold this value about 20 times in 5000 (5000 / 256), so its
    // absence is no accident of the sample.
    EXPECT_EQ(a.find('\x51'), std::string::npos);
    // A later call has to go on in the sequence; starting over would send the same noise each
    // time.
    EXPECT_NE(first.Next(16), a.substr(0, 16));
}

// The port-directory link.

class ComLinkTest : public ::testing::Test {
  protected:
    devsim_test::TempDir dir;
    // Two levels below the temporary directory, and not created by the fixture: a test that wants
    // the directory beforehand makes it itself, the others leave that to the code under test.
    std::string Ports() const { return dir.Path() + "/varnel/ports"; }
    // Reads the text stored in the link without following it, so the target need not exist. On a
    // path that is no link read_symlink throws, which fails the test.
    std::string Target(const std::string& link) { return fs::read_symlink(link).string(); }
};

TEST_F(ComLinkTest, CreatesTheDirectoryAndTheLinkAndRemovesItAfterwards) {
    std::string error, note;
    {
        // The link lives as long as the returned object; the end of this block destroys it and
        // must take com12 away.
        auto link = devsim::ComLink::Create(Ports(), 12, "/dev/pts/77", error, note);
        ASSERT_TRUE(link) << error;
        EXPECT_EQ(link->Path(), Ports() + "/com12");
        EXPECT_EQ(Target(link->Path()), "/dev/pts/77");
        EXPECT_TRUE(note.empty());
    }
    // The status is that of the link itself. A plain exists would follow it, and if /dev/pts/77
    // does not exist it would report false even with com12 left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Ports() + "/com12")));
}

TEST_F(ComLinkTest, ReplacesAStaleLinkAndNotesALiveOne) {
    fs::create_directories(Ports());
    // The target does not exist, so this link counts as stale and is replaced without a note.
    fs::create_symlink("/nonexistent/pts", Ports() + "/com3");
    std::string error, note;
    auto stale = devsim::ComLink::Create(Ports(), 3, "/dev/null", error, note);
    ASSERT_TRUE(stale) << error;
    EXPECT_TRUE(note.empty());
    EXPECT_EQ(Target(Ports() + "/com3"), "/dev/null");

    // Now com3 leads to /dev/null, which exists, so the link may be in use. It is still replaced,
    // but the note tells the user.
    auto live = devsim::ComLink::Create(Ports(), 3, "/dev/zero", error, note);
    ASSERT_TRUE(live) << error;
    EXPECT_NE(note.find("replacing"), std::string::npos);
    EXPECT_EQ(Target(Ports() + "/com3"), "/dev/zero");
}

TEST_F(ComLinkTest, RefusesToReplaceSomethingThatIsNotALink) {
    // A directory stands where the link should go. Create gives up with an error and must leave it
    // untouched, since it may only replace links.
    fs::create_directories(Ports() + "/com4");
    std::string error, note;
    EXPECT_FALSE(devsim::ComLink::Create(Ports(), 4, "/dev/null", error, note));
    EXPECT_NE(error.find("not a link"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(Ports() + "/com4"));
}

TEST_F(ComLinkTest, LeavesALinkSomeoneElseReplaced) {
    std::string error, note;
    {
        auto link = devsim::ComLink::Create(Ports(), 5, "/dev/null", error, note);
        ASSERT_TRUE(link);
        // The link is swapped for one to another target while its owner still lives. The
        // destructor must not remove com5 by name alone, or it would delete the other owner's
        // link.
        fs::remove(Ports() + "/com5");
        fs::create_symlink("/dev/zero", Ports() + "/com5");
    }
    EXPECT_EQ(Target(Ports() + "/com5"), "/dev/zero");
}

TEST_F(ComLinkTest, ALivingHolderKeepsItsNumberUntilItLetsGo) {
    std::string error;
    auto first = devsim::ComLinkLock::Take(Ports(), 6, error);
    ASSERT_TRUE(first) << error;
    EXPECT_TRUE(devsim::ComLinkHeld(Ports(), 6));
    EXPECT_FALSE(devsim::ComLinkHeld(Ports(), 7));

    // The second Take comes from the same process and is still refused, so the lock belongs to the
    // object. A lock owned by the process, as POSIX record locks are, would let it through.
    EXPECT_FALSE(devsim::ComLinkLock::Take(Ports(), 6, error));
    EXPECT_NE(error.find("held by another running varnel-devsim"), std::string::npos) << error;

    // Letting go also removes the lock file, and the number can be taken again at once.
    first.reset();
    EXPECT_FALSE(fs::exists(devsim::ComLockPath(Ports(), 6)));
    EXPECT_FALSE(devsim::ComLinkHeld(Ports(), 6));
    EXPECT_TRUE(devsim::ComLinkLock::Take(Ports(), 6, error)) << error;
}

TEST_F(ComLinkTest, LinksNobodyHoldsToTheNewTerminalAreRemoved) {
    std::string error, note;
    fs::create_directories(Ports());
    fs::create_symlink("/dev/null", Ports() + "/com7");  // left by a dead device
    fs::create_symlink("/dev/zero", Ports() + "/com9");  // another terminal
    // Of the two links to /dev/null only com8 has a lock held on its number, so the lock alone
    // decides between them below.
    auto living = devsim::ComLinkLock::Take(Ports(), 8, error);
    ASSERT_TRUE(living) << error;
    fs::create_symlink("/dev/null", Ports() + "/com8");  // held: not ours to judge

    // Creating com10 also sweeps the directory. The link com7 has the same target and no holder,
    // so it goes and is named in the note; com8 is held and com9 leads elsewhere, so both stay.
    // The system hands terminal numbers out again, so a dead device's link could otherwise lead to
    // the new device under a wrong number.
    auto link = devsim::ComLink::Create(Ports(), 10, "/dev/null", error, note);
    ASSERT_TRUE(link) << error;
    EXPECT_FALSE(fs::exists(fs::symlink_status(Ports() + "/com7")));
    EXPECT_NE(note.find(Ports() + "/com7"), std::string::npos) << note;
    EXPECT_EQ(Target(Ports() + "/com8"), "/dev/null");
    EXPECT_EQ(Target(Ports() + "/com9"), "/dev/zero");
    EXPECT_EQ(Target(Ports() + "/com10"), "/dev/null");
}

// The command line.

devsim::DevsimOptionsResult Parse(std::vector<std::string> args) {
    return devsim::ParseDevsimOptions(args);
}

TEST(OptionsTest, DefaultsAreAnHonestDeviceOnCom9) {
    devsim::DevsimOptionsResult parsed = Parse({});
    ASSERT_TRUE(parsed.error.empty());
    EXPECT_EQ(parsed.options.comNumber, 9);
    EXPECT_FALSE(parsed.options.faults.silent);
    EXPECT_TRUE(parsed.options.faults.failCommands.empty());
    EXPECT_EQ(parsed.options.hangupAfter, -1);
    // The value 0 is what BytePacer takes as no pacing. It comes from the default, as the command
    // line itself rejects --baud 0.
    EXPECT_EQ(parsed.options.baud, 0);
}

TEST(OptionsTest, ReadsEveryOption) {
    // Lists split at commas, and a repeated option adds to what it gave before instead of
    // replacing it. The -V stands last because reading ends there.
    devsim::DevsimOptionsResult parsed = Parse({"--com",
                                                "17",
                                                "--profile",
                                                "p.profile",
                                                "--state",
                                                "s.state",
                                                "--fresh",
                                                "--silent",
                                                "--fail-command",
                                                "SAVE,SET:baud",
                                                "--fail-command",
                                                "ITEMS",
                                                "--bad-lrc",
                                                "VALUE",
                                                "--ignore-write",
                                                "addr,devname",
                                                "--ignore-write",
                                                "ALL",
                                                "--noise",
                                                "5",
                                                "--hangup-after",
                                                "100",
                                                "--reopen-after-ms",
                                                "250",
                                                "--baud",
                                                "9600",
                                                "--trace",
                                                "--chatter",
                                                "200",
                                                "-V"});
    ASSERT_TRUE(parsed.error.empty()) << parsed.error;
    const devsim::DevsimOptions& o = parsed.options;
    EXPECT_EQ(o.comNumber, 17);
    EXPECT_EQ(o.profilePath, "p.profile");
    EXPECT_EQ(o.statePath, "s.state");
    EXPECT_TRUE(o.fresh);
    EXPECT_TRUE(o.faults.silent);
    EXPECT_EQ(o.faults.failCommands,
              (std::set<devsim::DeviceCommand>{devsim::DeviceCommand::Save,
                                               devsim::DeviceCommand::Items}));
    // The SET: prefix sorts an item into the set of names and is cut off, so SET:baud fails writes
    // of baud only and leaves failCommands alone.
    EXPECT_EQ(o.faults.failSetNames, std::set<std::string>{"baud"});
    EXPECT_EQ(o.faults.badLrcCommands,
              std::set<devsim::DeviceCommand>{devsim::DeviceCommand::Values});
    EXPECT_EQ(o.faults.ignoreSetNames, (std::set<std::string>{"addr", "devname"}));
    // ALL sets a flag of its own beside the names already collected; it is not stored as a name.
    EXPECT_TRUE(o.faults.ignoreAllSets);
    EXPECT_EQ(o.noiseBytes, 5);
    EXPECT_EQ(o.hangupAfter, 100);
    EXPECT_EQ(o.reopenAfterMs, 250);
    EXPECT_EQ(o.baud, 9600);
    EXPECT_TRUE(o.trace);
    EXPECT_EQ(o.chatterMs, 200);
    EXPECT_TRUE(o.version);
    EXPECT_TRUE(Parse({"--version"}).options.version);
}

TEST(OptionsTest, AllSelectsEveryCommand) {
    // ALL is spread out into the single commands, so this count has to follow when a DeviceCommand
    // is added.
    EXPECT_EQ(Parse({"--bad-lrc", "ALL"}).options.faults.badLrcCommands.size(), 4u);
}

TEST(OptionsTest, RejectsBadCommandLines) {
    // Among these are numbers out of range or with trailing text, empty values and an empty item
    // inside a list. SET:baud is refused here although --fail-command takes it. Only the presence
    // of an error is checked; the wording has its own test below.
    const std::vector<std::vector<std::string>> bad = {
        {"--com"},          {"--com", "0"},          {"--com", "200"},
        {"--com", "9x"},    {"--fail-command", "X"}, {"--bad-lrc", "SET:baud"},
        {"--noise", "-1"},  {"--baud", "0"},         {"--reopen-after-ms", "10"},
        {"--what"},         {"--fail-command", ""},  {"--profile", ""},
        {"--ignore-write"}, {"--ignore-write", ""},  {"--ignore-write", "a,,b"},
        {"--chatter"},      {"--chatter", "0"},      {"--chatter", "x"},
    };
    for (const auto& args : bad) {
        EXPECT_FALSE(Parse(args).error.empty()) << args[0];
    }
}

// The forms getopt_long reads, as varnel-cli takes them.
TEST(OptionsTest, ReadsTheFormsOfGnuOptions) {
    struct Case {
        std::vector<std::string> args;
        int com;
        bool fresh;
        bool help;
        bool version;
    };
    // A com of 9 is the default, so those rows show that nothing was set. In the last row -h ends
    // the reading: --what is never reported, while the --com=15 before it still counts.
    const Case cases[] = {
        {{"--com=12"}, 12, false, false, false},
        {{"--com", "12"}, 12, false, false, false},
        {{"--co=13", "--fr"}, 13, true, false, false},  // unique beginnings
        {{"--fresh", "--com=14", "--"}, 14, true, false, false},
        {{"--"}, 9, false, false, false},
        {{"-hV"}, 9, false, true, false},  // a group; the first wins
        {{"-Vh"}, 9, false, false, true},
        {{"--com=15", "-h", "--what"}, 15, false, true, false},
    };
    for (const Case& one : cases) {
        devsim::DevsimOptionsResult parsed = Parse(one.args);
        const std::string shown = ::testing::PrintToString(one.args);
        ASSERT_TRUE(parsed.error.empty()) << shown << ": " << parsed.error;
        EXPECT_EQ(parsed.options.comNumber, one.com) << shown;
        EXPECT_EQ(parsed.options.fresh, one.fresh) << shown;
        EXPECT_EQ(parsed.options.help, one.help) << shown;
        EXPECT_EQ(parsed.options.version, one.version) << shown;
    }
}

TEST(OptionsTest, NamesWhatIsWrongWithACommandLine) {
    // The message must match in full, and an empty one means no error. It gives an abbreviated
    // option its full name (--co=0 is reported as --com), leaves the value off an unknown one, and
    // writes a control character as an escape so that it cannot disturb the terminal.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--what"}, "unknown option '--what'"},
        {{"--what=1"}, "unknown option '--what'"},
        {{"-x"}, "unknown option '-x'"},
        {{"-Vx"}, ""},  // version first: no error
        {{"-xV"}, "unknown option '-x'"},
        {{"-\x01"}, "unknown option '-\\x01'"},
        {{"--fresh=1"}, "option '--fresh' doesn't allow an argument"},
        {{"--com"}, "option '--com' requires an argument"},
        {{"--co=0"}, "bad value for --com: '0'"},
        {{"--com", "9x"}, "bad value for --com: '9x'"},
        {{"--c=1"}, "unknown option '--c'"},  // --com or --chatter
        {{"com", "9"}, "unexpected argument 'com'"},
        {{"--", "--com", "9"}, "unexpected argument '--com'"},
        {{"--fresh", "x", "--com", "9"}, "unexpected argument 'x'"},
    };
    for (const auto& [args, error] : cases) {
        EXPECT_EQ(Parse(args).error, error) << ::testing::PrintToString(args);
    }
}

TEST(OptionsTest, DefaultStateLivesBesideThePortDirectoryPerComNumber) {
    devsim_test::TempDir home;
    // The path is built from XDG_CONFIG_HOME, so the test points it at its own directory. With the
    // COM number in the file name, devices on different ports do not share their state.
    ScopedEnv configHome("XDG_CONFIG_HOME", home.Path().c_str());
    EXPECT_EQ(devsim::DefaultStatePath(9), home.Path() + "/varnel/devsim/com9.state");
    EXPECT_EQ(devsim::DefaultStatePath(12), home.Path() + "/varnel/devsim/com12.state");
}

TEST(OptionsTest, HelpListsEveryOption) {
    std::string usage = devsim::DevsimUsage();
    // The list is kept by hand: a new option must be added here, or its absence from the help goes
    // unnoticed.
    for (const char* option :
         {"--com", "--profile", "--state", "--fresh", "--silent", "--fail-command", "--bad-lrc",
          "--ignore-write", "--noise", "--hangup-after", "--reopen-after-ms", "--baud", "--trace",
          "--chatter", "--help", "--version"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
}

}  // namespace
