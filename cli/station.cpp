#include "cli/station.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#include "cli/output_channels.h"
#include "cli/terminal_text.h"
#include "journal/journal_location.h"
#include "serial/stop_signals.h"
#include "station/start_files.h"

namespace {

constexpr char kToolPrefix[] = "varnel-cli: ";
constexpr char kPassWord[] = "PASS";
constexpr char kFailWord[] = "FAIL";

// The engine's news as the command's lines: a unit's result on standard
// output, the watch's start on standard error.
class CStationLines : public IStationObserver {
  public:
    explicit CStationLines(std::FILE* results) : results(results) {}

    void OnWaiting() override {
        std::fprintf(stderr, "%sstation: waiting for devices\n", kToolPrefix);
        std::fflush(stderr);
    }
    void OnUnitStarted(int, const std::string&) override {}
    void OnUnitId(int, const std::string&) override {}
    void OnStep(int, UnitStep) override {}
    void OnPortLeft(int) override {}
    void OnUnitFinished(const StationUnitResult& result) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (result.passed) {
            std::fprintf(results, "COM%d\t%s\t%s\n", result.comNumber, kPassWord,
                         TerminalText(result.unitId).c_str());
        } else {
            std::fprintf(results, "COM%d\t%s\t%s\t%s\n", result.comNumber, kFailWord,
                         TerminalText(result.unitId).c_str(), TerminalText(result.reason).c_str());
        }
        std::fflush(results);
    }

  private:
    std::mutex mutex;
    std::FILE* results;
};

}  // namespace

bool StationSettingsFromOptions(const CliOptions& options, StationSettings& settings,
                                std::string& error) {
    // Both files read whole and checked once, before any device is waited
    // for; their texts are the file's own, escaped for the terminal.
    if (!options.unitValues.empty()) {
        settings.unitValues.emplace();
        if (!settings.unitValues->Load(options.unitValues, error) ||
            !CheckUnitValueRepeats(*settings.unitValues, options.unitValues, error)) {
            error = TerminalText(error);
            return false;
        }
    }
    if (!CheckRecipeFile(options.file, error)) {
        error = TerminalText(error);
        return false;
    }
    std::unique_ptr<IJournalStore> journal = OpenJournal(JournalSelector(options.journal), error);
    if (!journal) {
        error = "journal: " + error;
        return false;
    }
    settings.recipe = options.file;
    settings.present = options.present;
    settings.unitName = options.unitName;
    settings.keep = options.keep;
    settings.units = options.units;
    settings.journal = options.journal;
    settings.replyTimeout = std::chrono::milliseconds(
        static_cast<long long>(std::ceil(options.timeoutSeconds * 1000.0)));
    settings.backup = !options.noBackup;
    settings.trace = options.trace;
    return true;
}

ExitStatus RunStation(const CliOptions& options) {
    StationSettings settings;
    std::string error;
    if (!StationSettingsFromOptions(options, settings, error)) {
        std::fprintf(stderr, "%s%s\n", kToolPrefix, error.c_str());
        return ExitStatus::BadInput;
    }
    // The links print their trace on standard output: it goes to standard
    // error (--trace) or nowhere, and the unit lines to the real one.
    COutputChannels channels;
    if (!channels.Open(options.trace)) {
        std::fprintf(stderr, "%sstandard output: %s\n", kToolPrefix, std::strerror(errno));
        return ExitStatus::BadInput;
    }
    // Before any thread is made: every thread inherits the block.
    CStopSignals signals;
    CStationLines lines(channels.Results());
    CStationEngine engine(std::move(settings), lines);
    // A signal stops new units; those under way finish their device.
    const CStopSignals::Listening listening = signals.Listen([&engine](int) { engine.Stop(); });
    StationCounts counts = engine.Run();
    std::fprintf(channels.Results(), "station: %ld passed, %ld failed\n", counts.passed,
                 counts.failed);
    std::fflush(channels.Results());
    return counts.failed == 0 ? ExitStatus::Success : ExitStatus::DeviceFailure;
}
