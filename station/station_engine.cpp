#include "station/station_engine.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>

#include "journal/journal_location.h"
#include "journal/journal_notes.h"
#include "journal/journal_run.h"
#include "os/com_names.h"
#include "params/exchange_messages.h"
#include "serial/discovery/com_ports.h"
#include "serial/discovery/port_identity.h"
#include "serial/discovery/port_notices.h"
#include "serial/port_trace.h"
#include "serial/serial_link.h"
#include "session/watched_link.h"

namespace {

constexpr char kToolPrefix[] = "varnel-cli: ";
constexpr char kNoUnit[] = "-";

// One unit's session with its own link object: the session takes the
// bytes and shows the failures of the link's ports, so it is made first; the
// link goes first, with every port worker.
struct UnitSession {
    UnitSession(CMessageLog& log, std::FILE* results, std::chrono::milliseconds timeout,
                SessionSettings settings, CPortTrace trace)
        : session(link, log, results, timeout, std::move(settings)),
          link(&session.Sink(), &session.Presenter(), SystemSerialBackends(), std::move(trace)) {}

    CCliSession session;
    CSerialLink link;
};

std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    return text;
}

std::string WithoutToolPrefix(const std::string& line) {
    return line.rfind(kToolPrefix, 0) == 0 ? line.substr(sizeof(kToolPrefix) - 1) : line;
}

// The first line the unit's messages give as the reason, with what was
// written before it failed.
std::string UnitFailureReason(const std::vector<std::string>& lines) {
    std::string reason;
    std::string progress;
    for (const std::string& line : lines) {
        if (line.rfind("backup: ", 0) == 0 || line == kSubmittedMessage) continue;
        if (IsWriteProgressLine(line)) {
            progress += "; " + WithoutToolPrefix(line);
            continue;
        }
        if (reason.empty()) reason = WithoutToolPrefix(line);
    }
    if (reason.empty()) reason = "failed without a message";
    return reason + progress;
}

bool NothingWritten(const WriteProgress& progress) {
    return progress.written.empty() && progress.awaitedSet.empty() && !progress.saveSent;
}

}  // namespace

const char* UnitStepName(UnitStep step) {
    switch (step) {
        case UnitStep::Reading:
            return "reading";
        case UnitStep::BackingUp:
            return "backing up";
        case UnitStep::Writing:
            return "writing";
        case UnitStep::Storing:
            return "storing";
        case UnitStep::Verifying:
            return "verifying";
    }
    return "";
}

CStationEngine::CStationEngine(StationSettings settings, IStationObserver& observer)
    : settings(std::move(settings)), observer(observer) {
    discard = std::fopen("/dev/null", "we");
}

CStationEngine::~CStationEngine() {
    // Run joins every unit before it returns; a unit still running here
    // would be an engine that was never run to its end.
    for (auto& [number, slot] : ports) {
        if (slot.thread.joinable()) slot.thread.join();
    }
    if (discard != nullptr) std::fclose(discard);
}

void CStationEngine::Post(Event event) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
    }
    wake.notify_one();
}

void CStationEngine::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_one();
}

size_t CStationEngine::Running() const {
    size_t running = 0;
    for (const auto& [number, slot] : ports) running += slot.running ? 1 : 0;
    return running;
}

// Called with `mutex` held.
bool CStationEngine::Done() {
    bool enough = settings.units > 0 && counts.passed + counts.failed >= settings.units;
    return (stopping || enough) && Running() == 0;
}

void CStationEngine::StartUnit(int comNumber) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping) return;
    }
    if (settings.units > 0 && started >= settings.units) return;
    Slot& slot = ports[comNumber];
    if (slot.running) return;
    if (slot.thread.joinable()) slot.thread.join();
    try {
        slot.thread = std::thread(&CStationEngine::ServeUnit, this, comNumber);
    } catch (const std::system_error& error) {
        std::fprintf(settings.messages, "%sCOM%d: %s\n", kToolPrefix, comNumber, error.what());
        std::fflush(settings.messages);
        return;
    }
    ++started;
    slot.running = true;
}

void CStationEngine::OnEvent(const Event& event) {
    Slot& slot = ports[event.comNumber];
    switch (event.kind) {
        case Event::Arrived:
            if (slot.present) return;  // the same appearance, told twice
            slot.present = true;
            StartUnit(event.comNumber);
            return;
        case Event::Left:
            slot.present = false;
            observer.OnPortLeft(event.comNumber);
            return;
        case Event::Finished:
            slot.thread.join();
            slot.running = false;
            // A port that is still there after its unit does not start
            // another: the next unit is the next appearance.
            return;
    }
}

StationCounts CStationEngine::Run() {
    {
        // Any tty the station is given: devices beyond the window's ranges
        // arrive under their tty range's number.
        CPortNotices::Sources sources;
        sources.anyTty = true;
        CPortNotices notices(
            [this](bool arrived, int comNumber) {
                Post({arrived ? Event::Arrived : Event::Left, comNumber});
            },
            sources);
        // The watch runs from here on: a device plugged in now is seen.
        observer.OnWaiting();
        if (settings.present) {
            // A link of no ports of its own, only to ask the back end.
            const CSerialLink prober(nullptr);
            std::vector<int> numbers = MappedComNumbers();
            for (int number : PresentTtyComNumbers()) numbers.push_back(number);
            for (int number : numbers) {
                if (prober.ProbeSerialPort(number)) Post({Event::Arrived, number});
            }
        }
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return !events.empty() || Done(); });
            if (events.empty()) break;
            Event event = events.front();
            events.pop_front();
            lock.unlock();
            OnEvent(event);
            lock.lock();
        }
    }
    std::lock_guard<std::mutex> lock(mutex);
    return counts;
}

void CStationEngine::ServeUnit(int comNumber) {
    const std::string port = ComName(comNumber);
    CMessageLog log(settings.messages, settings.terminalLine);
    log.SetPrefix(port + ": ");
    std::string unitId;
    std::string reason;
    bool passed = ConfigureUnit(comNumber, log, unitId, reason);
    {
        std::lock_guard<std::mutex> report(reportMutex);
        StationUnitResult result;
        result.comNumber = comNumber;
        result.passed = passed;
        result.unitId = OneLine(unitId.empty() ? kNoUnit : unitId);
        result.reason = passed ? std::string() : OneLine(reason);
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++(passed ? counts.passed : counts.failed);
            result.counts = counts;
        }
        observer.OnUnitFinished(result);
    }
    Post({Event::Finished, comNumber});
}

// One unit on one port. Returns whether it passed; `unitId` and `reason`
// say which unit and why not.
bool CStationEngine::ConfigureUnit(int comNumber, CMessageLog& log, std::string& unitId,
                                   std::string& reason) {
    // Port, device path and USB identity; the unit is its USB serial or "-".
    JournalRecord base = DeviceRecordBase(comNumber, "station");
    observer.OnUnitStarted(comNumber, base.devicePath);
    unitId = base.unitId;
    observer.OnUnitId(comNumber, unitId);

    std::string error;
    std::unique_ptr<IJournalStore> journal = OpenJournal(JournalSelector(settings.journal), error);
    if (!journal) {
        reason = "journal: " + error;
        log.WriteLine(kToolPrefix + reason);
        return false;
    }
    CJournalRun run(*journal, base);
    if (!run.Open(error)) {
        reason = "journal: " + error;
        log.WriteLine(kToolPrefix + reason);
        return false;
    }

    SessionSettings sessionSettings;
    sessionSettings.backup = settings.backup;
    sessionSettings.keepBackups = settings.keepBackups;
    sessionSettings.keep = settings.keep;
    sessionSettings.journal = &run;
    sessionSettings.onStep = [this, comNumber](UnitStep step) { observer.OnStep(comNumber, step); };
    sessionSettings.onlooker = settings.onlooker;
    sessionSettings.quiet = settings.quiet;
    CPortTrace trace = settings.trace ? CPortTrace(stdout, base.port + ": ") : CPortTrace();
    UnitSession unit(log, discard != nullptr ? discard : stdout, settings.replyTimeout,
                     sessionSettings, std::move(trace));
    CCliSession& session = unit.session;

    const UnitValues* unitValues = settings.unitValues ? &*settings.unitValues : nullptr;
    int64_t row = 0;
    auto takeUnitValues = [&](std::vector<std::pair<std::string, std::string>>& values) {
        if (!settings.unitName.empty()) {
            std::string named = UnitNameFromValue(session.Table(), settings.unitName);
            if (!named.empty() && named != unitId) {
                unitId = named;
                observer.OnUnitId(comNumber, unitId);
            }
        }
        if (unitValues == nullptr) return true;
        std::string why;
        if (!journal->ClaimUnitRow(unitValues->source,
                                   static_cast<int64_t>(unitValues->rows.size()), run.Record().uuid,
                                   row, why)) {
            log.WriteLine(kToolPrefix + std::string("journal: ") + why);
            return false;
        }
        if (row == 0) {
            log.WriteLine(kToolPrefix + unitValues->source + ": every unit row has been used");
            return false;
        }
        run.Record().unitSource = unitValues->source;
        run.Record().unitRow = row;
        run.Update(why);
        values = unitValues->Row(static_cast<size_t>(row));
        return true;
    };
    ExitStatus status = session.Station(comNumber, settings.recipe, takeUnitValues);
    // The workers call into the session: they end before it is read.
    unit.link.StopAll();

    if (!settings.unitName.empty()) {
        std::string named = UnitNameFromValue(session.Table(), settings.unitName);
        if (!named.empty() && named != unitId) {
            unitId = named;
            observer.OnUnitId(comNumber, unitId);
        }
    }
    run.Record().unitId = unitId;
    bool passed = status == ExitStatus::Success;
    if (!passed) reason = UnitFailureReason(log.Lines());
    // A row whose values never reached the device goes to the next unit.
    if (!passed && row > 0 && NothingWritten(session.Progress())) {
        std::string ignored;
        journal->ReleaseUnitRow(unitValues->source, row, run.Record().uuid, ignored);
        run.Record().unitRow = 0;
        run.Record().unitSource.clear();
    }
    if (!run.Close(passed ? kResultPass : kResultFail, reason, error)) {
        log.WriteLine(kToolPrefix + std::string("journal: ") + error);
    }
    std::string unsent;
    if (!journal->Flush(unsent)) {
        log.WriteLine(kToolPrefix + std::string("journal server: ") + unsent +
                      "; the record waits in the local journal");
    }
    return passed;
}
