#include "station/station_engine.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>

#include "i18n/tr.h"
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

constexpr char kNoUnit[] = "-";
// The station's own lines, in the command line's words and the catalog's.
constexpr char kJournalWords[] = "journal: %s";
constexpr char kJournalText[] = N_("日志: %s");
constexpr char kRowsUsedWords[] = "%s: every unit row has been used";
constexpr char kRowsUsedText[] = N_("%s: 每一行单元值都已用过");
constexpr char kNoMessageText[] = N_("失败, 没有消息");
constexpr char kRetryWords[] = "attempt %s of %s after: %s";
constexpr char kRetryText[] = N_("第 %s 次尝试 (共 %s 次), 上次: %s");

// One unit's session with its own link object: the session takes the
// bytes and shows the failures of the link's ports, so it is made first; the
// link goes first, with every port worker.
struct UnitSession {
    UnitSession(CMessageLog& log, std::chrono::milliseconds timeout, SessionSettings settings,
                CPortTrace trace)
        : session(link, log, results, timeout, std::move(settings)),
          link(&session.Sink(), &session.Presenter(), SystemSerialBackends(), std::move(trace)) {}

    // A station shows no table.
    CNoSessionResults results;
    CExchangeSession session;
    CSerialLink link;
};

std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    return text;
}

// The first message of the unit as the reason, with what was written before
// it failed, in the user's language.
std::string UnitFailureReason(const std::vector<LogEntry>& entries) {
    std::string reason;
    std::string progress;
    for (const LogEntry& entry : entries) {
        if (entry.kind == LineKind::Note || entry.shown == Tr(kSubmittedMessage)) continue;
        if (entry.kind == LineKind::Progress) {
            progress += "; " + entry.shown;
            continue;
        }
        if (reason.empty()) reason = entry.shown;
    }
    if (reason.empty()) reason = Tr(kNoMessageText);
    return reason + progress;
}

UnitPool PoolOf(const std::optional<UnitValues>& values) {
    return values ? values->Pool() : UnitPool{};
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

CStationEngine::CStationEngine(StationSettings given, IStationObserver& observer)
    : settings(std::move(given)), pool(PoolOf(settings.unitValues)), observer(observer) {}

CStationEngine::~CStationEngine() {
    // Run joins every unit before it returns; a unit still running here
    // would be an engine that was never run to its end.
    for (auto& [number, slot] : ports) {
        if (slot.thread.joinable()) slot.thread.join();
    }
}

IJournalStore* CStationEngine::Journal(std::string& error) {
    std::lock_guard<std::mutex> lock(journalMutex);
    if (!journal) journal = OpenJournal(JournalSelector(settings.journal), error, settings.trace);
    return journal.get();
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
        // Units under way run to their end; only new ones are refused.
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
    // A limit of 0 means no limit. With units 3, passed 2 and failed 1 are enough, but Run still
    // waits until no slot is running, so the unit threads have been joined by then.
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
        std::fprintf(settings.messages, "%s: COM%d: %s\n", settings.program.c_str(), comNumber,
                     error.what());
        std::fflush(settings.messages);
        return;
    }
    ++started;
    slot.running = true;
}

// A port the station takes: one of its slots; without slots, one the
// window would list (a device is there; COM1, the built-in port the window
// leaves out, only through a link of the user's).
bool CStationEngine::Serves(int comNumber) const {
    if (!settings.portSlots.empty()) return SlotOfPort(settings.portSlots, comNumber) != nullptr;
    if (comNumber == 1) {
        const std::vector<int> links = ComLinkNumbers();
        if (std::find(links.begin(), links.end(), 1) == links.end()) return false;
    }
    // A link of no ports of its own, only to ask the back end.
    const CSerialLink prober(nullptr);
    return prober.ProbeSerialPort(comNumber);
}

void CStationEngine::OnEvent(const Event& event) {
    Slot& slot = ports[event.comNumber];
    switch (event.kind) {
        case Event::Arrived:
            if (slot.present) return;              // the same appearance, told twice
            if (!Serves(event.comNumber)) return;  // not the station's: left alone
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
        // The rows ahead are claimed before the first unit can come.
        if (settings.reserve > 0 && settings.unitValues) {
            reserve = std::make_unique<CUnitRowReserve>(
                [this](std::string& error) { return Journal(error); }, pool,
                static_cast<size_t>(settings.reserve));
        }
        // The watch runs from here on: a device plugged in now is seen.
        observer.OnWaiting();
        if (settings.present) {
            // Each port is asked whether the station serves it as it arrives.
            std::vector<int> numbers;
            if (settings.portSlots.empty()) {
                numbers = MappedComNumbers();
                for (int number : PresentTtyComNumbers()) numbers.push_back(number);
            } else {
                numbers = SlotNumbersNow(settings.portSlots);
            }
            for (int number : numbers) Post({Event::Arrived, number});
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
    // A clean end: the rows reserved that no unit took go back to the pool.
    if (reserve) {
        reserve->Finish();
        reserve.reset();
    }
    std::lock_guard<std::mutex> lock(mutex);
    return counts;
}

// What one unit's run keeps on the way: its port, messages, name, journal
// and the unit-values row it claimed.
struct CStationEngine::Unit {
    Unit(int comNumber, CMessageLog& log) : comNumber(comNumber), log(log) {}

    const int comNumber;
    CMessageLog& log;
    std::string unitId;
    std::string reason;
    ReasonCode code = ReasonCode::None;
    IJournalStore* journal = nullptr;  // the engine's, shared by the units
    std::unique_ptr<CJournalRun> run;
    const ParamTable* table = nullptr;  // the session's, while it runs
    int64_t row = 0;
    std::string retryOf;     // a retry: the first attempt's record
    bool retryable = false;  // failed on a passing cause with nothing written
};

void CStationEngine::ServeUnit(int comNumber) {
    const std::string port = ComName(comNumber);
    // Named as the unit arrives: a path slot's link goes with its device.
    const StationSlot* named = SlotOfPort(settings.portSlots, comNumber);
    const std::string slotName = named != nullptr ? named->name : port;
    // Each attempt has its own messages (the reason is its own first) and
    // its own record; a retry's names the first attempt's.
    std::unique_ptr<CMessageLog> log;
    std::unique_ptr<Unit> unit;
    std::string firstRecord;
    bool passed = false;
    int attempt = 0;
    for (;;) {
        ++attempt;
        unit.reset();  // the last attempt's, which refers to its log
        log = std::make_unique<CMessageLog>(settings.messages, settings.program,
                                            settings.terminalLine);
        log->SetPrefix(port + ": ");
        unit = std::make_unique<Unit>(comNumber, *log);
        unit->retryOf = firstRecord;
        passed = ConfigureUnit(*unit);
        if (attempt == 1 && unit->run) firstRecord = unit->run->Record().uuid;
        if (passed || !unit->retryable || attempt > settings.retries) break;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping) break;
        }
        log->WriteOwnLine(
            MakeOwnLine(kRetryWords, kRetryText,
                        {std::to_string(attempt + 1), std::to_string(settings.retries + 1),
                         OneLine(unit->reason)}));
    }
    {
        std::lock_guard<std::mutex> report(reportMutex);
        StationUnitResult result;
        result.comNumber = comNumber;
        result.slot = slotName;
        result.passed = passed;
        result.unitId = OneLine(unit->unitId.empty() ? kNoUnit : unit->unitId);
        result.reason = passed ? std::string() : OneLine(unit->reason);
        result.reasonCode = passed ? ReasonCode::None : unit->code;
        result.attempt = attempt;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++(passed ? counts.passed : counts.failed);
            result.counts = counts;
        }
        observer.OnUnitFinished(result);
    }
    Post({Event::Finished, comNumber});
}

// The unit's record is open before anything is read: a run killed from
// here on is on record.
bool CStationEngine::OpenUnitJournal(Unit& unit) {
    // Port, device path and USB identity; the unit is its USB serial or "-".
    JournalRecord base = DeviceRecordBase(unit.comNumber, "station");
    base.retryOf = unit.retryOf;
    observer.OnUnitStarted(unit.comNumber, base.devicePath);
    unit.unitId = base.unitId;
    observer.OnUnitId(unit.comNumber, unit.unitId);

    std::string error;
    unit.journal = Journal(error);
    if (unit.journal != nullptr) {
        unit.run = std::make_unique<CJournalRun>(*unit.journal, base);
        if (unit.run->Open(error)) return true;
    }
    const OwnLine line = MakeOwnLine(kJournalWords, kJournalText, {error});
    unit.log.WriteOwnLine(line);
    unit.reason = line.shown;
    unit.code = ReasonCode::JournalUnavailable;
    return false;
}

// --unit-name: the parameter's value names the unit once it has been read.
void CStationEngine::NameUnit(Unit& unit) {
    if (settings.unitName.empty() || unit.table == nullptr) return;
    std::string named = UnitNameFromValue(*unit.table, settings.unitName);
    if (!named.empty() && named != unit.unitId) {
        unit.unitId = named;
        observer.OnUnitId(unit.comNumber, unit.unitId);
    }
}

// The unit's own values: the next row of the unit-values file no other
// unit has claimed, on record in the journal before it is used.
bool CStationEngine::TakeUnitValues(Unit& unit,
                                    std::vector<std::pair<std::string, std::string>>& values) {
    NameUnit(unit);
    if (!settings.unitValues) return true;
    const UnitValues& unitValues = *settings.unitValues;
    std::string why;
    const bool claimed =
        reserve ? reserve->Take(unit.row, why)
                : unit.journal->ClaimUnitRow(pool, unit.run->Record().uuid, unit.row, why);
    if (!claimed) {
        unit.log.WriteOwnLine(MakeOwnLine(kJournalWords, kJournalText, {why}));
        unit.code = ReasonCode::JournalUnavailable;
        return false;
    }
    if (unit.row == 0) {
        unit.log.WriteOwnLine(MakeOwnLine(kRowsUsedWords, kRowsUsedText, {unitValues.source}));
        unit.code = ReasonCode::UnitValuesExhausted;
        return false;
    }
    unit.run->Record().unitSource = unitValues.source;
    unit.run->Record().unitRow = unit.row;
    unit.run->Update(why);
    values = unitValues.Row(static_cast<size_t>(unit.row));
    return true;
}

// The record's end: the result, and a row whose values never reached the
// device goes back to the next unit.
void CStationEngine::CloseUnitJournal(Unit& unit, bool passed, const WriteProgress& progress) {
    CJournalRun& run = *unit.run;
    run.Record().unitId = unit.unitId;
    if (!passed && unit.row > 0 && NothingWritten(progress)) {
        std::string ignored;
        if (reserve) {
            reserve->GiveBack(unit.row);
        } else {
            unit.journal->ReleaseUnitRow(pool, unit.row, run.Record().uuid, ignored);
        }
        run.Record().unitRow = 0;
        run.Record().unitSource.clear();
    }
    // A server's copy is sent by the store's forwarder, not on this thread.
    std::string error;
    if (!run.Close(passed ? kResultPass : kResultFail, passed ? ReasonCode::None : unit.code,
                   unit.reason, error)) {
        unit.log.WriteOwnLine(MakeOwnLine(kJournalWords, kJournalText, {error}));
    }
}

// One unit on one port. Returns whether it passed; the unit's name and
// reason say which unit and why not.
bool CStationEngine::ConfigureUnit(Unit& unit) {
    if (!OpenUnitJournal(unit)) return false;

    SessionSettings sessionSettings;
    sessionSettings.backup = settings.backup;
    sessionSettings.keepBackups = settings.keepBackups;
    sessionSettings.keep = settings.keep;
    sessionSettings.journal = unit.run.get();
    sessionSettings.onlooker = settings.onlooker;
    sessionSettings.quiet = settings.quiet;
    sessionSettings.descriptions = settings.descriptions;
    sessionSettings.language = settings.language;
    sessionSettings.onStep = [this, &unit](UnitStep step) {
        observer.OnStep(unit.comNumber, step);
    };
    CPortTrace trace =
        settings.trace ? CPortTrace(stdout, unit.run->Record().port + ": ") : CPortTrace();
    UnitSession port(unit.log, settings.replyTimeout, sessionSettings, std::move(trace));
    CExchangeSession& session = port.session;
    unit.table = &session.Table();

    SessionResult result =
        session.Station(unit.comNumber, settings.recipe,
                        [&](std::vector<std::pair<std::string, std::string>>& values) {
                            return TakeUnitValues(unit, values);
                        });
    // The workers call into the session: they end before it is read.
    port.link.StopAll();

    NameUnit(unit);
    const bool passed = result == SessionResult::Ok;
    if (!passed) {
        unit.reason = UnitFailureReason(unit.log.Entries());
        // The unit's own values come first: the session saw only a refusal.
        if (unit.code == ReasonCode::None) unit.code = session.FailureCode();
        if (unit.code == ReasonCode::None) unit.code = ReasonCode::Other;
    }
    // No reply, or the port lost, before anything was written: the same
    // unit may pass when tried again. After a write it fails with what was
    // written, never tried blindly.
    unit.retryable =
        (result == SessionResult::NoReply || result == SessionResult::PortUnavailable) &&
        NothingWritten(session.Progress());
    CloseUnitJournal(unit, passed, session.Progress());
    unit.table = nullptr;
    return passed;
}
