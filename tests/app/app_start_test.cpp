// The program itself: where no window can be created it writes the two
// warning lines to the standard output and ends normally.
#include <gtest/gtest.h>
#include <signal.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <csignal>
#include <thread>

#include "app/app_options.h"
#include "app/varnel_app.h"
#include "tests/os/scoped_env.h"

namespace {

// The longest wait for a child process, in milliseconds; past it the wait returns false and the
// test fails instead of hanging.
constexpr int kRunTimeoutMs = 30000;

// The child keeps the rest of the test's environment. QT_QPA_PLATFORM goes along with the two
// display variables, since a value such as "offscreen" would let the window be made with no
// display at all.
QProcessEnvironment WithoutDisplay() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QString::fromLatin1(name));
    }
    return environment;
}

// Where no window can be made, the program writes its two warning lines
// and ends normally.
void ExpectTheNoWindowEnding(QProcess& program) {
    // The exit status, the exit code and the whole output are known only once the child has ended.
    // A failed ASSERT leaves this helper alone, not the test that called it.
    ASSERT_TRUE(program.waitForFinished(kRunTimeoutMs));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(program.readAllStandardOutput().toStdString(),
              "Warning: dialog creation failed, so application is terminating unexpectedly.\n"
              "Warning: if you are using MFC controls on the dialog, you cannot #define "
              "_AFX_NO_MFC_CONTROLS_IN_DIALOGS.\n");
}

}  // namespace

TEST(AppStartTest, WithoutADisplayTheProgramTracesTheFailedWindowAndEnds) {
    QProcess program;
    program.setProcessEnvironment(WithoutDisplay());
    program.start(QStringLiteral(VARNEL_APP_PATH), {});
    ExpectTheNoWindowEnding(program);
}

// Help, version and a wrong option are answered without a display and
// without the window's two warning lines.
struct OptionRun {
    // One run of the program: its arguments, and the exact exit code and text expected on each of
    // its two output streams.
    QStringList args;
    int exitCode;
    std::string out;
    std::string err;
};

// The first option that settles the matter wins: {"-V", "--help"} prints the version, and {"-x",
// "--help"} is still an error. Answers go to the standard output with code 0; refusals go to the
// standard error with the hint and code 1.
TEST(AppStartTest, HelpVersionAndAWrongOptionNeedNoDisplay) {
    const std::string hint = "Try 'varnel --help'.\n";
    const OptionRun runs[] = {
        {{"--help"}, 0, AppUsageText(), ""},
        {{"-h"}, 0, AppUsageText(), ""},
        {{"--version"}, 0, std::string("varnel ") + VARNEL_VERSION + "\n", ""},
        {{"-V", "--help"}, 0, std::string("varnel ") + VARNEL_VERSION + "\n", ""},
        {{"--frob"}, 1, "", "varnel: unknown option '--frob'\n" + hint},
        {{"-x", "--help"}, 1, "", "varnel: unknown option '-x'\n" + hint},
        {{"--help=x"}, 1, "", "varnel: option '--help' doesn't allow an argument\n" + hint},
        {{"--version=1"}, 1, "", "varnel: option '--version' doesn't allow an argument\n" + hint},
    };
    for (const OptionRun& run : runs) {
        SCOPED_TRACE(run.args.join(QLatin1Char(' ')).toStdString());
        QProcess program;
        program.setProcessEnvironment(WithoutDisplay());
        program.start(QStringLiteral(VARNEL_APP_PATH), run.args);
        ASSERT_TRUE(program.waitForFinished(kRunTimeoutMs));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), run.exitCode);
        EXPECT_EQ(program.readAllStandardOutput().toStdString(), run.out);
        EXPECT_EQ(program.readAllStandardError().toStdString(), run.err);
    }
}

TEST(AppStartTest, TheUsageNamesBothOptionsAndWhereTracesGo) {
    const std::string usage = AppUsageText();
    for (const char* word : {"-h, --help", "-V, --version", "standard output"}) {
        EXPECT_NE(usage.find(word), std::string::npos) << word;
    }
    // After "--" the word "--frob" is no longer an option, and plain words do not keep the window
    // from opening. A shortened long option is taken, as "--vers" for "--version".
    EXPECT_EQ(ParseAppOptions({"--", "--frob"}).action, AppAction::RunWindow);
    EXPECT_EQ(ParseAppOptions({"file"}).action, AppAction::RunWindow);
    EXPECT_EQ(ParseAppOptions({"--vers"}).action, AppAction::Version);
}

// The store may be the next word, follow "=", or belong to a shortened option name. When the
// action is Help or Error the journal comes back empty, even if a store was given before --help.
// An empty value counts as a missing one.
TEST(AppStartTest, TheJournalOptionTakesItsStore) {
    struct JournalCase {
        std::vector<std::string> args;
        AppAction action;
        std::string journal;
        std::string error;
    };
    const JournalCase cases[] = {
        {{"--journal", "/tmp/j.sqlite"}, AppAction::RunWindow, "/tmp/j.sqlite", ""},
        {{"--journal=postgresql://line/db"}, AppAction::RunWindow, "postgresql://line/db", ""},
        {{"--jour=j.sqlite"}, AppAction::RunWindow, "j.sqlite", ""},
        {{}, AppAction::RunWindow, "", ""},
        {{"--journal", "j.sqlite", "--help"}, AppAction::Help, "", ""},
        {{"--journal"}, AppAction::Error, "", "option '--journal' requires an argument"},
        {{"--journal="}, AppAction::Error, "", "option '--journal' requires an argument"},
    };
    for (const JournalCase& one : cases) {
        const AppOptions options = ParseAppOptions(one.args);
        EXPECT_EQ(options.action, one.action) << one.args.size();
        EXPECT_EQ(options.journal, one.journal);
        EXPECT_EQ(options.error, one.error);
    }
    EXPECT_NE(std::string(AppUsageText()).find("--journal=STORE"), std::string::npos);
}

TEST(AppStartTest, TheDescribeOptionTakesItsFileBesideTheJournal) {
    AppOptions options = ParseAppOptions({"--describe", "rtu.json", "--journal=j.sqlite"});
    EXPECT_EQ(options.action, AppAction::RunWindow);
    EXPECT_EQ(options.describe, "rtu.json");
    EXPECT_EQ(options.journal, "j.sqlite");
    // A second parse in the same process: the empty journal below shows that nothing is left over
    // from the first one.
    options = ParseAppOptions({"--desc=rtu.json"});
    EXPECT_EQ(options.describe, "rtu.json");
    EXPECT_EQ(options.journal, "");
    options = ParseAppOptions({"--describe"});
    EXPECT_EQ(options.action, AppAction::Error);
    EXPECT_EQ(options.error, "option '--describe' requires an argument");
    EXPECT_NE(std::string(AppUsageText()).find("--describe=FILE"), std::string::npos);
}

// An X11 display number nobody serves: no socket and no lock file.
QString UnservedDisplay() {
    // The first number with neither file is used, ":99" if it is free. The result is empty when 99
    // to 999 are all taken, and the caller asserts that it is not.
    for (int number = 99; number < 1000; ++number) {
        if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) &&
            !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))) {
            return QStringLiteral(":%1").arg(number);
        }
    }
    return QString();
}

TEST(AppStartTest, AnX11DisplayThatDoesNotAnswerCountsAsNone) {
    const QString display = UnservedDisplay();
    ASSERT_FALSE(display.isEmpty());
    // The probe is checked by itself first, so that a failure tells whether the probe or the
    // program's use of it went wrong.
    EXPECT_FALSE(X11DisplayReachable(display.toLatin1()));
    QProcessEnvironment environment = WithoutDisplay();
    environment.insert(QStringLiteral("DISPLAY"), display);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(VARNEL_APP_PATH), {});
    ExpectTheNoWindowEnding(program);
}

struct PlatformCase {
    const char* platform;
    const char* display;
    const char* waylandDisplay;
    bool x11Answers;
    bool canCreate;
};

// With no platform named, a Wayland display or an X11 display that answers is enough. "xcb" counts
// only X11 and "wayland" only Wayland, so the other one's display does not help; "offscreen" needs
// neither.
TEST(AppStartTest, WindowsNeedADisplayUnlessThePlatformNeedsNone) {
    const PlatformCase cases[] = {
        {"", "", "", true, false},
        {"", ":0", "", true, true},
        {"", ":0", "", false, false},  // set, but nobody answers
        {"", "", "wayland-0", false, true},
        {"xcb", "", "wayland-0", true, false},
        {"xcb", ":1", "", true, true},
        {"xcb", ":1", "", false, false},
        {"wayland", ":0", "", true, false},
        {"offscreen", "", "", false, true},
        {"offscreen", ":0", "", false, true},
    };
    // CanCreateWindows runs in this process, so the variables are set here and not in a child's
    // environment. Each row sets all three, so nothing stays from the row before.
    ScopedEnv platform("QT_QPA_PLATFORM");
    ScopedEnv display("DISPLAY");
    ScopedEnv waylandDisplay("WAYLAND_DISPLAY");
    for (const PlatformCase& c : cases) {
        SCOPED_TRACE(std::string(c.platform) + "|" + c.display + "|" + c.waylandDisplay + "|" +
                     (c.x11Answers ? "answers" : "silent"));
        platform.Set(c.platform);
        display.Set(c.display);
        waylandDisplay.Set(c.waylandDisplay);
        // The probe is handed in, so the X11 rows need no X server on the machine.
        EXPECT_EQ(CanCreateWindows([&](const QByteArray&) { return c.x11Answers; }), c.canCreate);
    }
}

namespace {

// Whether `pid` blocks `signal` in its main thread: the window has set up
// its stop signals.
bool Blocks(qint64 pid, int signal) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    // A process that is gone, or whose status cannot be read, counts as not blocking.
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("SigBlk:")) continue;
        bool ok = false;
        // After the seven characters of "SigBlk:" comes a hexadecimal mask in which signal n is
        // bit n - 1: SIGTERM, 15, is 0x4000.
        const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
        return ok && (mask & (1ULL << (signal - 1))) != 0;
    }
    return false;
}

}  // namespace

// SIGINT, SIGTERM and SIGHUP close the window as Yes to its close question
// would, and the program ends with 128 + the signal, as a shell reports it.
TEST(AppStartTest, AStopSignalClosesTheWindowAndEndsWith128PlusIt) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        QProcessEnvironment environment = WithoutDisplay();
        // The offscreen platform makes a window without a display, so the program keeps running
        // until the signal comes.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(VARNEL_APP_PATH), {});
        // processId() is 0 while no child runs, and kill() with 0 would signal the test's own
        // process group, so the start is asserted first.
        ASSERT_TRUE(program.waitForStarted(kRunTimeoutMs));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // A signal that came before the program blocks it would take its default action and kill
        // the child, which QProcess reports as a crash. After 20 seconds it is sent anyway and the
        // checks below decide.
        while (!Blocks(program.processId(), signal) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), signal), 0);
        ASSERT_TRUE(program.waitForFinished(kRunTimeoutMs));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        // 129 for SIGHUP, 130 for SIGINT and 143 for SIGTERM. The normal exit above shows that the
        // program ended by itself and was not killed.
        EXPECT_EQ(program.exitCode(), 128 + signal);
        EXPECT_NE(program.readAllStandardError().toStdString().find("varnel: stopped by SIG"),
                  std::string::npos);
    }
}
