#include "app/station_app.h"

#include <QApplication>
#include <QTranslator>
#include <cstdio>

#include "app/app_options.h"
#include "app/resources.h"
#include "app/station_window.h"
#include "app/toolkit_translation.h"
#include "app/varnel_app.h"
#include "editing/program_path.h"
#include "i18n/message_language.h"
#include "serial/stop_signals.h"
#include "station/station_options.h"

namespace {

constexpr char kProgram[] = "varnel";
// The program's exit statuses, as varnel-cli station's.
constexpr int kEveryUnitPassed = 0;
constexpr int kCannotStart = 1;
constexpr int kAUnitFailed = 4;

constexpr char kFullScreenOption[] = "--fullscreen";

// The window's own option among the station's: taken out before the
// station's parser reads the rest ("--" ends the options for both).
bool TakeFullScreen(std::vector<std::string>& words) {
    bool fullScreen = false;
    for (auto word = words.begin(); word != words.end() && *word != "--";) {
        if (*word == kFullScreenOption) {
            fullScreen = true;
            word = words.erase(word);
        } else {
            ++word;
        }
    }
    return fullScreen;
}

}  // namespace

int RunStationProgram(int& argc, char** argv, const std::vector<std::string>& stationArgs) {
    std::vector<std::string> words = {"station"};
    words.insert(words.end(), stationArgs.begin(), stationArgs.end());
    StationView view;
    view.fullScreen = TakeFullScreen(words);
    const StationOptions options = ParseStationArguments(words);
    if (!options.error.empty()) {
        std::fprintf(stderr, "%s: %s\n%s\n", kProgram, options.error.c_str(), kAppTryHelpLine);
        return kCannotStart;
    }
    StationSettings settings;
    std::string error;
    if (!StationSettingsFromOptions(options, kProgram, settings, error)) {
        std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
        return kCannotStart;
    }
    // SIGINT, SIGTERM and SIGHUP close the window as its close box does.
    // They are blocked here, before the toolkit or the engine makes any
    // thread, so that every thread inherits the block.
    CStopSignals stopSignals;
    if (!CanCreateWindows()) {
        TraceDialogCreationFailed();
        return kCannotStart;
    }
    QApplication application(argc, argv);
    SetUpMessageLanguage(CatalogDirectory(GetProgramDirectory()));
    QTranslator toolkitTexts;
    if (LoadToolkitTranslation(toolkitTexts)) QApplication::installTranslator(&toolkitTexts);
    QApplication::setFont(DialogFont());
    StationCounts counts;
    {
        CStationWindow window(std::move(settings), view);
        // The watcher thread only posts; the window closes on its own thread.
        const CStopSignals::Listening listening = stopSignals.Listen([&window](int) {
            QMetaObject::invokeMethod(
                &window, [&window] { window.CloseOnStopSignal(); }, Qt::QueuedConnection);
        });
        counts = window.Run();
    }
    std::printf("station: %ld passed, %ld failed\n", counts.passed, counts.failed);
    std::fflush(stdout);
    return counts.failed == 0 ? kEveryUnitPassed : kAUnitFailed;
}
