// The production station: configures every device that appears on a port
// with a recipe, one unit per appearance. Each device that appears is read
// (two reads that agree), backed up, given the recipe's values (and the
// unit's own row of a unit-values file) where they differ, stored and
// verified, and leaves one journal record (operation "station").
//
// Ports are learnt from the same notices the window uses (udev and the port
// directory); `present` also takes the ports there at the start. Devices on
// different ports are served at the same time, each unit on a thread of its
// own with its own link object, session, message log (lines prefixed
// "COM<n>: ") and journal run; the units share one journal store (one
// server connection for the process, opened at the first unit). A port that leaves and
// comes back is a new unit; one that leaves while its unit runs makes it
// fail. The run ends after `units` units, or once Stop was asked and the
// units under way have finished.
//
// The engine shows nothing itself: it tells an observer what happens, and
// the front end (the command line, the station window) turns that into its
// own lines or tiles.
//
// Errors: a unit's failure is its result, with the reason; the engine's own
// trouble (a thread that cannot be made) is written to the message stream.
// Threads: Run blocks on the calling thread until the station ends; Stop
// may be called from any thread (a signal watcher, the window's thread),
// before or during Run. The observer is called from the engine's thread and
// from the units' threads, never two OnUnitFinished at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "journal/journal_store.h"
#include "journal/unit_pool.h"
#include "session/session.h"
#include "session/unit_values.h"
#include "station/station_slots.h"
#include "station/unit_row_reserve.h"

struct StationSettings {
    // The program that prints the units' messages ("varnel-cli", "varnel"):
    // the prefix of the lines of its own.
    std::string program;
    std::string recipe;    // the parameter file every unit is given
    bool present = false;  // also serve the ports present at start
    // The ports served (--ports); empty: those the window would list.
    std::vector<StationSlot> portSlots;
    std::string unitName;                  // parameter whose value names the unit
    std::optional<UnitValues> unitValues;  // each unit's own values, one row each
    std::vector<std::string> keep;         // parameters never written
    long units = 0;                        // stop after this many units; 0: until Stop
    // A unit that failed on no reply or a lost port before anything was
    // written is tried again up to this many times.
    int retries = 0;
    // Unit rows kept claimed ahead (--reserve), so that a unit gets its row
    // while the journal server cannot be reached; 0: each unit claims its own.
    int reserve = 0;
    std::string journal;  // --journal as given (empty: the usual choice)
    std::chrono::milliseconds replyTimeout{3000};
    bool backup = true;
    bool trace = false;            // the links' trace lines on standard output
    std::FILE* messages = stderr;  // every unit's messages, one line each
    // The terminal line the messages go through (a progress text is taken
    // away before each), and who hears of each unit's commands (on that
    // unit's thread); null: none.
    CTerminalLine* terminalLine = nullptr;
    bool quiet = false;  // the units' sessions print only what went wrong
    IExchangeObserver* onlooker = nullptr;
    // How many backups of each port are kept; empty: as VARNEL_KEEP_BACKUPS says.
    std::optional<BackupRetention> keepBackups;
    // Where each unit's description comes from, checked before its writes,
    // and the language of its messages.
    DescriptionSources descriptions;
    TextLanguage language = TextLanguage::Chinese;
};

struct StationCounts {
    long passed = 0;
    long failed = 0;
};

struct StationUnitResult {
    int comNumber = 0;
    std::string slot;  // the slot's name: its path for a path slot, else "COM<n>"
    bool passed = false;
    std::string unitId;  // "-" when nothing names the unit
    // why it failed, one line in the user's language; empty for a pass
    std::string reason;
    ReasonCode reasonCode = ReasonCode::None;  // the same as a stable code
    StationCounts counts;  // every unit finished so far, this one included
    int attempt = 1;       // the attempt that ended the unit: 1, or a retry's
};

// "reading", "backing up", "writing", "storing", "verifying".
const char* UnitStepName(UnitStep step);

class IStationObserver {
  public:
    virtual ~IStationObserver() = default;
    // The port watch runs: a device plugged in from now on is served.
    virtual void OnWaiting() = 0;
    // A unit began on the port (`devicePath`: its device, when known).
    virtual void OnUnitStarted(int comNumber, const std::string& devicePath) = 0;
    // What names the unit; told when first known and again when it changes.
    virtual void OnUnitId(int comNumber, const std::string& unitId) = 0;
    virtual void OnStep(int comNumber, UnitStep step) = 0;
    virtual void OnUnitFinished(const StationUnitResult& result) = 0;
    // The device left its port (its unit, if one runs, fails by itself).
    virtual void OnPortLeft(int comNumber) = 0;
};

class CStationEngine {
  public:
    CStationEngine(StationSettings settings, IStationObserver& observer);
    CStationEngine(const CStationEngine&) = delete;
    CStationEngine& operator=(const CStationEngine&) = delete;
    ~CStationEngine();

    // Serves units until the station ends; the counts of the whole run.
    StationCounts Run();
    // No new unit starts; Run returns once the units under way finish.
    void Stop();

  private:
    struct Event {
        enum Kind { Arrived, Left, Finished } kind;
        int comNumber;
    };
    struct Slot {
        bool present = false;  // the port is there (this appearance is served)
        bool running = false;
        std::thread thread;
    };

    void Post(Event event);
    void OnEvent(const Event& event);
    bool Serves(int comNumber) const;
    void StartUnit(int comNumber);
    void ServeUnit(int comNumber);
    struct Unit;
    bool ConfigureUnit(Unit& unit);
    bool OpenUnitJournal(Unit& unit);
    bool TakeUnitValues(Unit& unit, std::vector<std::pair<std::string, std::string>>& values);
    void NameUnit(Unit& unit);
    void CloseUnitJournal(Unit& unit, bool passed, const WriteProgress& progress);
    bool Done();
    size_t Running() const;
    // The units' one store, opened by the first that asks; null with the
    // reason while it cannot be opened (the next unit tries again).
    IJournalStore* Journal(std::string& error);

    const StationSettings settings;
    // The unit-values file's rows as the journal knows them: by content.
    const UnitPool pool;
    IStationObserver& observer;
    std::mutex journalMutex;
    std::unique_ptr<IJournalStore> journal;  // ends after the units, sending what waits
    // The rows claimed ahead, while Run runs (--reserve); null: none.
    std::unique_ptr<CUnitRowReserve> reserve;

    std::mutex mutex;  // guards events, stopping and counts
    std::condition_variable wake;
    std::deque<Event> events;
    bool stopping = false;
    StationCounts counts;
    std::mutex reportMutex;  // one OnUnitFinished at a time, in count order

    // The engine thread's own.
    std::map<int, Slot> ports;
    long started = 0;
};
