// The station window as the program runs it (modally, the engine on its
// own thread) against simulated devices that appear while it watches, and
// the program's --station option.
#include "app/station_window.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app_options.h"
#include "tests/app/devsim_process.h"
#include "tests/app/wait_for.h"
#include "tests/os/scoped_env.h"

namespace {

constexpr int kStationRunTimeoutMs = 60000;
// Longer than one kStationRunTimeoutMs wait: 90 s against 60 s leaves 30 s for the rest of a modal
// run before the watchdog steps in.
constexpr int kModalRunLimitMs = 90000;

// Gives each test its own directory tree, environment and recipe. Members are destroyed in reverse
// order of declaration, so the ScopedEnv objects go before the directory their paths point into is
// removed.
class StationWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        QDir().mkpath(temp.filePath(QStringLiteral("locks")));
        // Path returns a temporary QByteArray, so the pointer passed here is valid only until the
        // end of the statement. The variables are set in SetUp because the test bodies construct
        // the window and the devices after it.
        env.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", Path("config").constData()));
        env.push_back(std::make_unique<ScopedEnv>("XDG_STATE_HOME", Path("state").constData()));
        env.push_back(std::make_unique<ScopedEnv>("VARNEL_LOCK_DIR", Path("locks").constData()));
        recipe = temp.filePath(QStringLiteral("recipe.ini")).toStdString();
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file, so the recipe is complete before a window is given its path.
        std::ofstream(recipe) << "[Param]\naddr=09\nvolume=0040\n";
    }

    QByteArray Path(const char* name) const { return temp.filePath(QLatin1String(name)).toUtf8(); }

    StationSettings Settings() const {
        StationSettings settings;
        settings.recipe = recipe;
        settings.replyTimeout = std::chrono::seconds(10);
        return settings;
    }

    // Runs the window as the program does, calling `whileOpen` from inside
    // its modal run once it is up; a window still open after it is closed
    // as by its close box. The counts Run returned.
    StationCounts RunWindow(CStationWindow& window, const std::function<void()>& whileOpen) {
        // A zero timer fires only once an event loop runs, and here that is the loop inside Run
        // below, so whileOpen finds the window already in its modal run. With the window as
        // context object, the call is dropped if the window is destroyed first.
        QTimer::singleShot(0, &window, [&] {
            whileOpen();
            // A failed ASSERT inside whileOpen returns from that lambda only, so control still
            // gets here and the window is closed; otherwise Run would keep waiting until the
            // watchdog fired.
            if (window.isVisible()) window.close();
        });
        // Bounds the modal run. The timer is local, so it is destroyed, and with it stopped, when
        // Run returns; its lambda cannot be called after the captured references are gone.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            ADD_FAILURE() << "the station window's modal run did not end in time";
            window.close();
        });
        watchdog.start(kModalRunLimitMs);
        return window.Run();
    }

    // The device gets the same config directory that SetUp put in XDG_CONFIG_HOME, so both sides
    // work from one configuration.
    bool StartDevice(CDevsimProcess& device, int comNumber, const QStringList& extra = {}) {
        return device.Start(comNumber, QString::fromUtf8(Path("config")), temp.path(), extra);
    }

    // A slot without a tile and a tile without a result both give an empty string, so a test can
    // poll from before the device appears until its result is shown, without dereferencing null.
    static QString ResultOf(const CStationWindow& window, int comNumber) {
        const StationTile* tile = window.Tile(comNumber);
        return tile == nullptr ? QString() : tile->result->text();
    }

    QTemporaryDir temp;
    std::vector<std::unique_ptr<ScopedEnv>> env;
    std::string recipe;
};

TEST_F(StationWindowTest, TilesShowEachSlotsResultAndCountsUntilTheWindowCloses) {
    constexpr int kGood = 61;
    constexpr int kRefusing = 62;
    CDevsimProcess good;
    CDevsimProcess refusing;
    CStationWindow window(Settings());
    StationCounts counts = RunWindow(window, [&] {
        // The devices start only after the window reports that it is watching, so they are
        // arrivals during the watch and not ports that were there from the start.
        ASSERT_TRUE(WaitFor([&] { return window.Watching(); }));
        ASSERT_TRUE(StartDevice(good, kGood)) << good.Output().toStdString();
        // This device is told to fail the SET of volume, one of the two parameters in the recipe,
        // so its slot must end as FAIL while the other passes.
        ASSERT_TRUE(StartDevice(refusing, kRefusing, {"--fail-command", "SET:volume"}))
            << refusing.Output().toStdString();
        ASSERT_TRUE(
            WaitFor([&] { return !ResultOf(window, kGood).isEmpty(); }, kStationRunTimeoutMs));
        ASSERT_TRUE(
            WaitFor([&] { return !ResultOf(window, kRefusing).isEmpty(); }, kStationRunTimeoutMs));

        // Tile cannot be null here: the waits above ended on a non-empty result, which ResultOf
        // gives only for an existing tile.
        const StationTile* passed = window.Tile(kGood);
        EXPECT_EQ(passed->result->text().toStdString(), "PASS");
        EXPECT_NE(passed->result->styleSheet().indexOf(QStringLiteral("#2e7d32")), -1);
        EXPECT_NE(passed->port->text().indexOf(QStringLiteral("COM61")), -1);
        EXPECT_NE(passed->counts->text().indexOf(QStringLiteral("1")), -1);
        EXPECT_TRUE(passed->reason->text().isEmpty()) << passed->reason->text().toStdString();

        const StationTile* failed = window.Tile(kRefusing);
        EXPECT_EQ(failed->result->text().toStdString(), "FAIL");
        EXPECT_NE(failed->result->styleSheet().indexOf(QStringLiteral("#c62828")), -1);
        EXPECT_NE(failed->reason->text().indexOf(QStringLiteral("volume")), -1)
            << failed->reason->text().toStdString();

        // The slot and total counts, in the texts the window shows.
        EXPECT_EQ(passed->passed, 1);
        EXPECT_EQ(passed->failed, 0);
        EXPECT_EQ(failed->passed, 0);
        EXPECT_EQ(failed->failed, 1);
        const QString total = window.TotalLabel()->text();
        EXPECT_NE(total.indexOf(QLatin1String("1")), -1) << total.toStdString();
        // The tiles are checked against what the devices hold: the recipe's 0040 reached the
        // passing one, while the refusing one must still hold something else.
        EXPECT_EQ(good.StoredValue("volume"), "0040");
        EXPECT_NE(refusing.StoredValue("volume"), "0040");
    });
    // The counts Run returns must agree with the tiles: one pass from COM61 and one failure from
    // COM62.
    EXPECT_EQ(counts.passed, 1);
    EXPECT_EQ(counts.failed, 1);
    EXPECT_FALSE(window.isVisible());
}

// Closing while a unit runs lets it finish: its result is counted.
TEST_F(StationWindowTest, ClosingFinishesTheUnitUnderWay) {
    constexpr int kSlow = 63;
    CDevsimProcess slow;
    CStationWindow window(Settings());
    StationCounts counts = RunWindow(window, [&] {
        ASSERT_TRUE(WaitFor([&] { return window.Watching(); }));
        // The low baud rate stretches the exchange, so the unit is still running when the close
        // below arrives.
        ASSERT_TRUE(StartDevice(slow, kSlow, {"--baud", "9600"})) << slow.Output().toStdString();
        // Waits for the tile, not for its result: the unit has to be under way, not done, when the
        // window is closed.
        ASSERT_TRUE(WaitFor([&] { return window.Tile(kSlow) != nullptr; }, kStationRunTimeoutMs));
        window.close();
        // close only asks for the end here. The window is still visible when this lambda returns,
        // so RunWindow closes it a second time, and the unit must survive that as well to be
        // counted as passed.
        EXPECT_TRUE(window.isVisible()) << "the window went before its unit finished";
    });
    EXPECT_EQ(counts.passed, 1);
    EXPECT_EQ(counts.failed, 0);
}

TEST(StationOptionsTest, StationTakesEveryWordAfterIt) {
    struct Case {
        std::vector<std::string> args;
        AppAction action;
        std::vector<std::string> stationArgs;
    };
    // Order decides. After --station even --help is passed on as a station argument, and the value
    // in --station=r.ini becomes the first of them. A -h in front wins and leaves the station
    // arguments empty, and after -- the word is no longer an option. A bare --station is still
    // RunStation; the missing recipe is refused later, by the program itself.
    const Case cases[] = {
        {{"--station", "r.ini", "--units", "2", "--help"},
         AppAction::RunStation,
         {"r.ini", "--units", "2", "--help"}},
        {{"--station=r.ini", "--present"}, AppAction::RunStation, {"r.ini", "--present"}},
        {{"-h", "--station", "r.ini"}, AppAction::Help, {}},
        {{"--station"}, AppAction::RunStation, {}},
        {{"--", "--station"}, AppAction::RunWindow, {}},
    };
    for (const Case& each : cases) {
        AppOptions options = ParseAppOptions(each.args);
        EXPECT_EQ(options.action, each.action) << each.args[0];
        EXPECT_EQ(options.stationArgs, each.stationArgs) << each.args[0];
    }
    EXPECT_NE(std::string(AppUsageText()).find("--station"), std::string::npos);
}

// Starts from the test's own environment and overrides only what must be fixed: no display is
// needed, settings and state stay in the temporary directory, and the C.UTF-8 locale keeps the
// output in the wording the tests compare literally.
QProcessEnvironment ProgramEnvironment(const QTemporaryDir& temp) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), temp.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), temp.filePath(QStringLiteral("state")));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return environment;
}

TEST(StationProgramTest, WrongStationOptionsEndBeforeAnyWindow) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const std::string hint = "Try 'varnel --help'.\n";
    const QString missing = temp.filePath(QStringLiteral("missing.ini"));
    struct Run {
        QStringList args;
        std::string err;
    };
    // The two failures differ in form: a wrong argument count adds the hint about --help, while a
    // recipe that cannot be opened gives the path and the system's error text without it.
    const Run runs[] = {
        {{"--station"}, "varnel: station takes one recipe file\n" + hint},
        {{"--station", missing},
         "varnel: " + missing.toStdString() + ": No such file or directory\n"},
    };
    for (const Run& run : runs) {
        QProcess program;
        program.setProcessEnvironment(ProgramEnvironment(temp));
        program.start(QStringLiteral(VARNEL_APP_PATH), run.args);
        // The exit code and the full error output are settled only once the process has ended. A
        // program that opened a window instead would run into this timeout.
        ASSERT_TRUE(program.waitForFinished(kStationRunTimeoutMs));
        EXPECT_EQ(program.exitCode(), 1);
        EXPECT_EQ(program.readAllStandardError().toStdString(), run.err);
    }
}

// A stop signal closes the station window; the program ends with the
// station's counts.
TEST(StationProgramTest, AStopSignalEndsTheStationWithItsCounts) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString recipe = temp.filePath(QStringLiteral("recipe.ini"));
    std::ofstream(recipe.toStdString()) << "[Param]\naddr=09\n";
    QProcess program;
    program.setProcessEnvironment(ProgramEnvironment(temp));
    program.start(QStringLiteral(VARNEL_APP_PATH), {QStringLiteral("--station"), recipe});
    ASSERT_TRUE(program.waitForStarted(kStationRunTimeoutMs));
    // The signals are blocked once the program is past its option checks.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // SIGTERM sent before the program blocks it would kill the process by default action, and
    // exitStatus would then be CrashExit. The loop polls every 20 ms and gives up after 20 s; the
    // signal is sent in either case, so the checks below report a program that never got that far.
    for (;;) {
        QFile status(QStringLiteral("/proc/%1/status").arg(program.processId()));
        bool blocked = false;
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (!line.startsWith("SigBlk:")) continue;
                // The mask is hexadecimal with signal n at bit n - 1. SIGTERM is 15, so bit 14, or
                // 0x4000, is tested; mid(7) skips the seven characters of "SigBlk:".
                blocked =
                    (line.mid(7).trimmed().toULongLong(nullptr, 16) & (1ULL << (SIGTERM - 1))) != 0;
            }
        }
        if (blocked || std::chrono::steady_clock::now() > until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
    ASSERT_TRUE(program.waitForFinished(kStationRunTimeoutMs));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    // No device was started, so both counts are zero, and a run without failures ends with exit
    // code 0.
    EXPECT_EQ(program.readAllStandardOutput().toStdString(), "station: 0 passed, 0 failed\n");
}

}  // namespace
