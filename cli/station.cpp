#include "cli/station.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "cli/output_channels.h"
#include "cli/progress_text.h"
#include "serial/stop_signals.h"
#include "session/terminal_line.h"
#include "session/terminal_text.h"

namespace {

constexpr char kToolPrefix[] = "varnel-cli: ";
constexpr char kPassWord[] = "PASS";
constexpr char kFailWord[] = "FAIL";

// A unit that took more than one attempt says which ended it, as a last
// field: "\tattempt 2".
std::string AttemptField(const StationUnitResult& result) {
    return result.attempt > 1 ? "\tattempt " + std::to_string(result.attempt) : std::string();
}

// The engine's news as the command's lines: a unit's result on standard
// output, the watch's start on standard error.
class CStationLines : public IStationObserver {
  public:
    CStationLines(std::FILE* results, CTerminalLine& terminal, CStationProgress* progress,
                  bool quiet)
        : results(results), terminal(terminal), progress(progress), quiet(quiet) {}

    void OnWaiting() override {
        if (!quiet) terminal.Write(std::string(kToolPrefix) + "station: waiting for devices\n");
    }
    void OnUnitStarted(int, const std::string&) override {}
    void OnUnitId(int, const std::string&) override {}
    void OnStep(int, UnitStep) override {}
    void OnPortLeft(int) override {}
    void OnUnitFinished(const StationUnitResult& result) override {
        std::lock_guard<std::mutex> lock(mutex);
        // Standard output may be the same terminal: the progress text goes
        // first, and comes back with the new counts.
        terminal.Write(std::string());
        if (result.passed) {
            std::fprintf(results, "%s\t%s\t%s%s\n", TerminalText(result.slot).c_str(), kPassWord,
                         TerminalText(result.unitId).c_str(), AttemptField(result).c_str());
        } else {
            // The code after the reason, where a line without a retry ends:
            // the fields before it are read as they always were.
            std::fprintf(results, "%s\t%s\t%s\t%s\t%s%s\n", TerminalText(result.slot).c_str(),
                         kFailWord, TerminalText(result.unitId).c_str(),
                         TerminalText(result.reason).c_str(), ReasonCodeText(result.reasonCode),
                         AttemptField(result).c_str());
        }
        std::fflush(results);
        if (progress != nullptr) {
            progress->UnitFinished(result.comNumber, result.counts.passed, result.counts.failed);
        }
    }

  private:
    std::mutex mutex;
    std::FILE* results;
    CTerminalLine& terminal;
    CStationProgress* progress;
    bool quiet;
};

}  // namespace

ExitStatus RunStation(const CliOptions& options) {
    StationSettings settings;
    std::string error;
    if (!StationSettingsFromOptions(options.station, "varnel-cli", settings, error)) {
        std::fprintf(stderr, "%s%s\n", kToolPrefix, error.c_str());
        return ExitStatus::BadInput;
    }
    // The links print their trace on standard output: it goes to standard
    // error (--trace) or nowhere, and the unit lines to the real one.
    COutputChannels channels;
    if (!channels.Open(options.station.trace)) {
        std::fprintf(stderr, "%sstandard output: %s\n", kToolPrefix, std::strerror(errno));
        return ExitStatus::BadInput;
    }
    // Before any thread is made: every thread inherits the block.
    CStopSignals signals;
    // Every unit's messages go through one terminal line, which shows the
    // units' steps when standard error is a terminal (not with --quiet).
    CTerminalLine terminal(stderr);
    terminal.Enable(!options.quiet);
    CStationProgress progress(terminal);
    settings.terminalLine = &terminal;
    settings.quiet = options.quiet;
    if (!options.quiet) settings.onlooker = &progress;
    CStationLines lines(channels.Results(), terminal, options.quiet ? nullptr : &progress,
                        options.quiet);
    CStationEngine engine(std::move(settings), lines);
    // A signal stops new units; those under way finish their device.
    const CStopSignals::Listening listening = signals.Listen([&engine](int) { engine.Stop(); });
    StationCounts counts = engine.Run();
    terminal.Show(std::string());
    std::fprintf(channels.Results(), "station: %ld passed, %ld failed\n", counts.passed,
                 counts.failed);
    std::fflush(channels.Results());
    return counts.failed == 0 ? ExitStatus::Success : ExitStatus::DeviceFailure;
}
