/*
 * Turns each command sent to a device into a short step text and hands it on for display. StepText
 * gives the bare words and ProgressText puts the program's name before them for the onlooker of a
 * single session. The station's onlooker keeps one step per COM number under a mutex and redraws
 * one combined line after each change.
 */
#include "cli/progress_text.h"

#include "os/com_names.h"
#include "params/exchange_kind.h"
#include "session/message_log.h"
#include "session/terminal_line.h"
#include "session/terminal_text.h"

namespace {

constexpr char kPrefix[] = "varnel-cli: ";

// "#SET_volume_0099..." -> "volume".
std::string SetName(const std::string& command) {
    const std::string start = "#SET_";
    if (command.rfind(start, 0) != 0) return std::string();
    // The search starts at index 5, past the prefix's own underscore: in "#SET_volume_0099" it
    // finds index 11, and 11 - 5 gives the six letters of the name.
    const size_t end = command.find('_', start.size());
    return command.substr(start.size(),
                          end == std::string::npos ? std::string::npos : end - start.size());
}

}  // namespace

std::string StepText(const ExchangeCommand& sent) {
    switch (sent.kind) {
        case ExchangeKind::Items:
            return "reading the parameter list";
        case ExchangeKind::Values:
            return "reading the values";
        case ExchangeKind::Set: {
            std::string text = "writing";
            if (sent.writeCount > 0) {
                text +=
                    " " + std::to_string(sent.writeIndex) + "/" + std::to_string(sent.writeCount);
            }
            const std::string name = SetName(sent.command);
            if (!name.empty()) text += " " + TerminalText(name);
            return text;
        }
        case ExchangeKind::Save:
            return "storing";
        case ExchangeKind::None:
            break;
    }
    return std::string();
}

std::string ProgressText(const ExchangeCommand& sent) {
    const std::string step = StepText(sent);
    // An empty step stays empty, because the prefix alone would leave a line that says nothing.
    return step.empty() ? step : kPrefix + step;
}

void CProgressOnlooker::OnCommandSent(const ExchangeCommand& sent) {
    log.ShowProgress(ProgressText(sent));
}

void CProgressOnlooker::OnValuesEntered(const SerialPortInfo&) {
    log.ShowProgress(std::string());
}

void CStationProgress::OnCommandSent(const ExchangeCommand& sent) {
    std::lock_guard<std::mutex> lock(mutex);
    steps[sent.comNumber] = StepText(sent);
    ShowLocked();
}

void CStationProgress::UnitFinished(int comNumber, long passedSoFar, long failedSoFar) {
    std::lock_guard<std::mutex> lock(mutex);
    steps.erase(comNumber);
    // The arguments are running totals, so they replace the counts instead of being added.
    passed = passedSoFar;
    failed = failedSoFar;
    ShowLocked();
}

// Needs the mutex held by the caller: it guards the steps and both counts, and locking it again
// here would deadlock.
void CStationProgress::ShowLocked() {
    std::string text = std::string(kPrefix) + "station: ";
    bool first = true;
    for (const auto& [comNumber, step] : steps) {
        text += (first ? "" : ", ") + ComName(comNumber) + " " + step;
        first = false;
    }
    if (steps.empty()) text += "waiting";
    text += "; " + std::to_string(passed) + " passed, " + std::to_string(failed) + " failed";
    line.Show(text);
}
