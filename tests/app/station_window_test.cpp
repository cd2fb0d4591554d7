// The station window as the program runs it (modally, the engine on its
// own thread) against simulated devices that appear while it watches, and
// the program's --station option.
#include "app/station_window.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app_options.h"
#include "app/resources.h"
#include "tests/app/devsim_process.h"
#include "tests/app/wait_for.h"
#include "tests/os/scoped_env.h"
#include "tests/station/hostile_start_files.h"

namespace {

constexpr int kStationRunTimeoutMs = 60000;
constexpr int kModalRunLimitMs = 90000;
// A 7" panel of 1024×600 pixels shows them on 154.2 × 85.9 mm.
constexpr double kPanelPixelsPerMm = 1024 / 154.2;
// The source text a tile shows once its unit left.
constexpr char kUnpluggedText[] = "已拔出";

class StationWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The program's font, as the station program sets it.
        toolkitFont = QApplication::font();
        QApplication::setFont(DialogFont());
        ASSERT_TRUE(temp.isValid());
        QDir().mkpath(temp.filePath(QStringLiteral("locks")));
        env.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", Path("config").constData()));
        env.push_back(std::make_unique<ScopedEnv>("XDG_STATE_HOME", Path("state").constData()));
        env.push_back(std::make_unique<ScopedEnv>("VARNEL_LOCK_DIR", Path("locks").constData()));
        recipe = temp.filePath(QStringLiteral("recipe.ini")).toStdString();
        std::ofstream(recipe) << "[Param]\naddr=09\nvolume=0040\n";
    }

    void TearDown() override { QApplication::setFont(toolkitFont); }

    QByteArray Path(const char* name) const { return temp.filePath(QLatin1String(name)).toUtf8(); }

    StationSettings Settings() const {
        StationSettings settings;
        settings.program = "varnel";
        settings.messages = messages;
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

    static QString ResultOf(const CStationWindow& window, int comNumber) {
        const CStationTile* tile = window.Tile(comNumber);
        return tile == nullptr ? QString() : tile->Result()->text();
    }

    // The units' message lines, as the window's program writes them.
    std::vector<std::string> MessageLines() const {
        std::fflush(messages);
        std::rewind(messages);
        std::vector<std::string> lines;
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, messages) != nullptr) lines.emplace_back(buffer);
        return lines;
    }

    QFont toolkitFont;
    QTemporaryDir temp;
    std::vector<std::unique_ptr<ScopedEnv>> env;
    std::string recipe;
    std::FILE* messages = std::tmpfile();

  public:
    ~StationWindowTest() override {
        if (messages != nullptr) std::fclose(messages);
    }
};

TEST_F(StationWindowTest, TilesShowEachSlotsResultAndCountsUntilTheWindowCloses) {
    constexpr int kGood = 61;
    constexpr int kRefusing = 62;
    CDevsimProcess good;
    CDevsimProcess refusing;
    CStationWindow window(Settings());
    StationCounts counts = RunWindow(window, [&] {
        ASSERT_TRUE(WaitFor([&] { return window.Watching(); }));
        ASSERT_TRUE(StartDevice(good, kGood)) << good.Output().toStdString();
        ASSERT_TRUE(StartDevice(refusing, kRefusing, {"--fail-command", "SET:volume"}))
            << refusing.Output().toStdString();
        ASSERT_TRUE(
            WaitFor([&] { return !ResultOf(window, kGood).isEmpty(); }, kStationRunTimeoutMs));
        ASSERT_TRUE(
            WaitFor([&] { return !ResultOf(window, kRefusing).isEmpty(); }, kStationRunTimeoutMs));

        const CStationTile* passed = window.Tile(kGood);
        EXPECT_EQ(passed->Result()->text().toStdString(), "PASS");
        EXPECT_NE(passed->Result()->styleSheet().indexOf(QStringLiteral("#2e7d32")), -1);
        EXPECT_NE(passed->Port()->text().indexOf(QStringLiteral("COM61")), -1);
        EXPECT_NE(passed->Counts()->text().indexOf(QStringLiteral("1")), -1);
        EXPECT_TRUE(passed->Reason()->text().isEmpty()) << passed->Reason()->text().toStdString();

        const CStationTile* failed = window.Tile(kRefusing);
        EXPECT_EQ(failed->Result()->text().toStdString(), "FAIL");
        EXPECT_NE(failed->Result()->styleSheet().indexOf(QStringLiteral("#c62828")), -1);
        EXPECT_NE(failed->Reason()->text().indexOf(QStringLiteral("volume")), -1)
            << failed->Reason()->text().toStdString();

        // The slot and total counts, in the texts the window shows.
        EXPECT_EQ(passed->Passed(), 1);
        EXPECT_EQ(passed->Failed(), 0);
        EXPECT_EQ(failed->Passed(), 0);
        EXPECT_EQ(failed->Failed(), 1);
        const QString total = window.TotalLabel()->text();
        EXPECT_NE(total.indexOf(QLatin1String("1")), -1) << total.toStdString();
        EXPECT_EQ(good.StoredValue("volume"), "0040");
        EXPECT_NE(refusing.StoredValue("volume"), "0040");

        // The reason is in the user's language (here the source texts):
        // what the device was given comes from the catalog, not in the
        // command line's English words.
        const std::string reason = failed->Reason()->text().toStdString();
        EXPECT_EQ(reason.find("written to the device"), std::string::npos) << reason;
        EXPECT_EQ(reason.find("nothing was written"), std::string::npos) << reason;
        EXPECT_TRUE(reason.find("已写入设备") != std::string::npos ||
                    reason.find("没有向设备写入任何值") != std::string::npos)
            << reason;
    });
    EXPECT_EQ(counts.passed, 1);
    EXPECT_EQ(counts.failed, 1);
    EXPECT_FALSE(window.isVisible());
    // The units' own lines carry the window program's name.
    bool ownLine = false;
    for (const std::string& line : MessageLines()) {
        EXPECT_EQ(line.find("varnel-cli"), std::string::npos) << line;
        ownLine = ownLine || line.rfind("COM62: varnel: ", 0) == 0;
    }
    EXPECT_TRUE(ownLine);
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

// The cap height of a label's text in millimetres on a screen of `pixelsPerMm`.
double CapMm(const QLabel& label, double pixelsPerMm) {
    return QFontMetricsF(label.font()).capHeight() / pixelsPerMm;
}

// Every text of every tile inside its tile, none over another, none cut:
// the one-line texts fit their width, the wrapped ones their height, and
// nothing ends in "…".
void ExpectTilesFit(const CStationWindow& window, const std::vector<int>& ports) {
    for (int number : ports) {
        const CStationTile* tile = window.Tile(number);
        ASSERT_NE(tile, nullptr) << number;
        SCOPED_TRACE("COM" + std::to_string(number) + " at " + std::to_string(window.width()) +
                     "x" + std::to_string(window.height()));
        EXPECT_TRUE(window.rect().contains(tile->geometry())) << tile->geometry().height();
        const std::vector<const QLabel*> labels = {tile->Port(),  tile->Step(),   tile->Path(),
                                                   tile->Unit(),  tile->Result(), tile->Reason(),
                                                   tile->Counts()};
        for (const QLabel* label : labels) {
            if (!label->isVisibleTo(tile)) continue;
            EXPECT_TRUE(tile->contentsRect().contains(label->geometry()))
                << label->text().toStdString();
            EXPECT_FALSE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
            const QFontMetrics metrics(label->font());
            if (label->wordWrap()) {
                EXPECT_LE(label->heightForWidth(label->width()), label->height())
                    << label->text().toStdString();
            } else {
                EXPECT_LE(metrics.horizontalAdvance(label->text()), label->width())
                    << label->text().toStdString();
                // The field is cut to the word's capitals, which have no
                // descent; every other line keeps the font's whole height.
                const int needed = label == tile->Result()
                                       ? metrics.tightBoundingRect(label->text()).height()
                                       : metrics.height();
                EXPECT_LE(needed, label->height()) << label->text().toStdString();
            }
        }
        for (size_t a = 0; a < labels.size(); ++a) {
            for (size_t b = a + 1; b < labels.size(); ++b) {
                if (!labels[a]->isVisibleTo(tile) || !labels[b]->isVisibleTo(tile)) continue;
                EXPECT_FALSE(labels[a]->geometry().intersects(labels[b]->geometry()))
                    << labels[a]->text().toStdString() << " / " << labels[b]->text().toStdString();
            }
        }
    }
}

// Eight slots on a 7" panel: every tile and its texts in the window, the
// result word at least 10 mm high and the unit at least 5 mm (16 minutes
// of arc at 1 m), one FAIL with a reason of several lines among them; and
// on a larger window every text is larger.
TEST_F(StationWindowTest, EightSlotsFitASevenInchPanelAndTheirTextsGrowWithTheWindow) {
    // A value for every writable parameter before "note", which one device
    // refuses: its reason names all that was written.
    std::ofstream(recipe) << "[Param]\naddr=09\ndevname=534e2d30303031\nlocation=4c696e652d37\n"
                             "ip=c0a80165\ninterval=003d\nvolume=0040\nrelaymap=010026020004\n"
                             "note=4f4b\n";
    constexpr int kFirst = 71;
    constexpr int kRefusing = 73;
    std::vector<int> ports;
    for (int number = kFirst; number < kFirst + 8; ++number) ports.push_back(number);
    StationSettings settings = Settings();
    settings.unitName = "devname";
    StationView view;
    view.pixelsPerMm = kPanelPixelsPerMm;
    CStationWindow window(settings, view);
    window.resize(1024, 600);
    std::vector<std::unique_ptr<CDevsimProcess>> devices;
    RunWindow(window, [&] {
        ASSERT_TRUE(WaitFor([&] { return window.Watching(); }));
        for (int number : ports) {
            devices.push_back(std::make_unique<CDevsimProcess>());
            QStringList extra = {"--fresh"};
            if (number == kRefusing)
                extra << "--fail-command"
                      << "SET:note";
            ASSERT_TRUE(StartDevice(*devices.back(), number, extra))
                << devices.back()->Output().toStdString();
        }
        for (int number : ports) {
            ASSERT_TRUE(
                WaitFor([&] { return !ResultOf(window, number).isEmpty(); }, kStationRunTimeoutMs))
                << number;
        }
        ASSERT_EQ(window.size(), QSize(1024, 600));
        QTest::qWait(50);
        ExpectTilesFit(window, ports);
        const CStationTile* refusing = window.Tile(kRefusing);
        EXPECT_EQ(refusing->Result()->text().toStdString(), "FAIL");
        EXPECT_NE(refusing->Reason()->text().indexOf(QLatin1String("relaymap")), -1)
            << refusing->Reason()->text().toStdString();
        EXPECT_GT(refusing->Reason()->heightForWidth(refusing->Reason()->width()),
                  2 * QFontMetrics(refusing->Reason()->font()).height())
            << "the reason is meant to need several lines";
        // The reason that needs more lines than the tile keeps for it takes
        // at most a fifth of its unit's size.
        const double passedUnitMm = CapMm(*window.Tile(kFirst)->Unit(), kPanelPixelsPerMm);
        EXPECT_GE(CapMm(*refusing->Unit(), kPanelPixelsPerMm), 0.8 * passedUnitMm);
        for (int number : ports) {
            const CStationTile* tile = window.Tile(number);
            EXPECT_GE(CapMm(*tile->Result(), kPanelPixelsPerMm), 10.0) << number;
            if (number != kRefusing) {
                EXPECT_GE(CapMm(*tile->Unit(), kPanelPixelsPerMm), 5.0) << number;
            }
            EXPECT_GE(CapMm(*tile->Counts(), kPanelPixelsPerMm), 2.0) << number;
            EXPECT_EQ(tile->Unit()->text().toStdString(), "SN-0001");
        }
        const int word = refusing->Result()->font().pixelSize();
        const int unit = refusing->Unit()->font().pixelSize();
        const int counts = refusing->Counts()->font().pixelSize();
        window.resize(1920, 1080);
        QTest::qWait(50);
        ExpectTilesFit(window, ports);
        EXPECT_GT(refusing->Result()->font().pixelSize(), word);
        EXPECT_GT(refusing->Unit()->font().pixelSize(), unit);
        EXPECT_GT(refusing->Counts()->font().pixelSize(), counts);
    });
}

// A unit that left: its tile says so and keeps its result until the next
// unit arrives, which clears the last one's result, reason and note.
TEST_F(StationWindowTest, ALeftUnitsTileSaysSoAndTheNextArrivalClearsIt) {
    constexpr int kSlot = 81;
    CStationWindow window(Settings());
    RunWindow(window, [&] {
        ASSERT_TRUE(WaitFor([&] { return window.Watching(); }));
        {
            CDevsimProcess refusing;
            ASSERT_TRUE(StartDevice(refusing, kSlot, {"--fresh", "--fail-command", "SET:volume"}))
                << refusing.Output().toStdString();
            ASSERT_TRUE(
                WaitFor([&] { return !ResultOf(window, kSlot).isEmpty(); }, kStationRunTimeoutMs));
            const CStationTile* tile = window.Tile(kSlot);
            EXPECT_EQ(tile->Result()->text().toStdString(), "FAIL");
            EXPECT_FALSE(tile->Left());
            EXPECT_NE(tile->Path()->text().toStdString(), kUnpluggedText);
        }
        const CStationTile* tile = window.Tile(kSlot);
        ASSERT_TRUE(WaitFor([&] { return tile->Left(); }));
        EXPECT_EQ(tile->Path()->text().toStdString(), kUnpluggedText);
        EXPECT_EQ(tile->Result()->text().toStdString(), "FAIL");
        EXPECT_FALSE(tile->Reason()->text().isEmpty());

        // The next unit, slow enough to be seen at work.
        CDevsimProcess next;
        ASSERT_TRUE(StartDevice(next, kSlot, {"--fresh", "--baud", "9600"}))
            << next.Output().toStdString();
        bool cleared = false;
        ASSERT_TRUE(WaitFor(
            [&] {
                if (!tile->Left() && tile->Result()->text().isEmpty()) {
                    cleared = true;
                    EXPECT_TRUE(tile->Reason()->text().isEmpty())
                        << tile->Reason()->text().toStdString();
                    EXPECT_NE(tile->Path()->text().toStdString(), kUnpluggedText);
                }
                return tile->Result()->text() == QLatin1String("PASS");
            },
            kStationRunTimeoutMs));
        EXPECT_TRUE(cleared) << "the last unit's result stayed while the next one ran";
        EXPECT_TRUE(tile->Reason()->text().isEmpty()) << tile->Reason()->text().toStdString();
        EXPECT_EQ(tile->Passed(), 1);
        EXPECT_EQ(tile->Failed(), 1);
    });
}

// In full screen a touch in passing and Escape leave the station as it is;
// a press held on the top line, or Ctrl+Shift+F, leaves full screen.
TEST_F(StationWindowTest, FullScreenIsLeftOnlyByAHeldPressOrTheKeyChord) {
    StationView view;
    view.fullScreen = true;
    CStationWindow window(Settings(), view);
    RunWindow(window, [&] {
        ASSERT_TRUE(WaitFor([&] { return window.Watching(); }));
        ASSERT_TRUE(window.isFullScreen());
        QWidget* top = window.TopLine();
        const QPoint middle = top->rect().center();
        QTest::mousePress(top, Qt::LeftButton, {}, middle);
        QTest::qWait(300);
        QTest::mouseRelease(top, Qt::LeftButton, {}, middle);
        QTest::keyClick(&window, Qt::Key_Escape);
        QTest::qWait(4000);
        EXPECT_TRUE(window.isFullScreen());
        EXPECT_TRUE(window.isVisible());

        QTest::mousePress(top, Qt::LeftButton, {}, middle);
        EXPECT_TRUE(WaitFor([&] { return !window.isFullScreen(); }, 10000));
        QTest::mouseRelease(top, Qt::LeftButton, {}, middle);
        EXPECT_TRUE(window.isVisible());

        window.setWindowState(window.windowState() | Qt::WindowFullScreen);
        ASSERT_TRUE(WaitFor([&] { return window.isFullScreen(); }));
        QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(WaitFor([&] { return !window.isFullScreen(); }));
    });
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
    const Run runs[] = {
        {{"--station"}, "varnel: station takes one recipe file\n" + hint},
        // The slots are the station's own options, as varnel-cli station takes them.
        {{"--station", missing, "--ports", "COM3,ttyUSB0"},
         "varnel: --ports takes COM names and device paths, not 'ttyUSB0'\n" + hint},
        {{"--station", missing},
         "varnel: " + missing.toStdString() + ": No such file or directory\n"},
        // --fullscreen is the window's: the station's parser never sees it.
        {{"--station", missing, "--fullscreen"},
         "varnel: " + missing.toStdString() + ": No such file or directory\n"},
    };
    for (const Run& run : runs) {
        QProcess program;
        program.setProcessEnvironment(ProgramEnvironment(temp));
        program.start(QStringLiteral(VARNEL_APP_PATH), run.args);
        ASSERT_TRUE(program.waitForFinished(kStationRunTimeoutMs));
        EXPECT_EQ(program.exitCode(), 1);
        EXPECT_EQ(program.readAllStandardError().toStdString(), run.err);
    }
}

// The recipe and unit-values files are checked whole before any window
// opens, as varnel-cli station checks them.
TEST(StationProgramTest, AHostileRecipeOrUnitValuesFileEndsItBeforeAnyWindow) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    for (const station_test::HostileStartFile& each :
         station_test::MakeHostileStartFiles(temp.path().toStdString())) {
        SCOPED_TRACE(each.what);
        QStringList args = {QStringLiteral("--station"), QStringLiteral("--units"),
                            QStringLiteral("1")};
        if (!each.unitValues.empty()) {
            args << QStringLiteral("--unit-values") << QString::fromStdString(each.unitValues);
        }
        args << QString::fromStdString(each.recipe);
        QProcess program;
        program.setProcessEnvironment(ProgramEnvironment(temp));
        program.start(QStringLiteral(VARNEL_APP_PATH), args);
        ASSERT_TRUE(program.waitForFinished(kStationRunTimeoutMs));
        EXPECT_EQ(program.exitCode(), 1);
        EXPECT_EQ(program.readAllStandardError().toStdString(), "varnel: " + each.refusal + "\n");
        EXPECT_EQ(program.readAllStandardOutput().toStdString(), "");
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
