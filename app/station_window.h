// The station window: the production station (station/station_engine.h)
// for an operator who only plugs and unplugs. One tile per slot (port)
// shows the port, the unit, the step under way, a large PASS (green) or
// FAIL (red) that stays until the next unit in that slot, the slot's
// passed and failed counts and the reason of its last failure; above the
// tiles, the recipe, the station's state and the total counts.
//
// Closing the window (or a stop signal, CloseOnStopSignal) stops new units;
// the window stays until the units under way have finished, then closes.
// A station that ends by itself (its --units reached) keeps its window open
// with the results until it is closed.
//
// Errors: a unit's failure is shown on its tile; the units' messages go to
// standard error as varnel-cli station's do.
// Threads: construct, run and destroy on the user-interface thread. The
// engine runs on a thread of its own; its news reaches the window as queued
// calls, so tiles change on the user-interface thread only.
#pragma once

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <map>
#include <memory>
#include <thread>

#include "station/station_engine.h"

class QGridLayout;

// The labels of one slot's tile.
struct StationTile {
    QFrame* frame = nullptr;
    QLabel* port = nullptr;
    QLabel* unit = nullptr;
    QLabel* step = nullptr;
    QLabel* result = nullptr;  // "PASS", "FAIL" or empty while a unit runs
    QLabel* counts = nullptr;
    QLabel* reason = nullptr;  // the last failure's reason
    long passed = 0;
    long failed = 0;
};

class CStationWindow : public QDialog {
    Q_OBJECT

  public:
    explicit CStationWindow(StationSettings settings, QWidget* parent = nullptr);
    ~CStationWindow() override;

    // Starts the engine and runs the window modally until it closes; the
    // counts of the whole run.
    StationCounts Run();
    // As the close box: no new unit, close once those under way are done.
    void CloseOnStopSignal() { close(); }

    // For the tests: the tile of COM `comNumber`, null before its first unit.
    const StationTile* Tile(int comNumber) const;
    QLabel* TotalLabel() const { return total; }
    QLabel* StateLabel() const { return state; }
    // The port watch runs: a device that appears from now on is served.
    bool Watching() const { return watching; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    class Observer;

    StationTile& TileOf(int comNumber);
    void ShowCounts(StationTile& tile);
    void OnWaiting();
    void OnUnitStarted(int comNumber, const QString& devicePath);
    void OnUnitId(int comNumber, const QString& unitId);
    void OnStep(int comNumber, UnitStep step);
    void OnUnitFinished(const StationUnitResult& result);
    void OnPortLeft(int comNumber);
    void OnEngineEnded(StationCounts counts);

    StationSettings settings;
    std::unique_ptr<Observer> observer;
    std::unique_ptr<CStationEngine> engine;
    std::thread engineThread;
    bool watching = false;
    bool engineEnded = false;
    bool closeAsked = false;
    StationCounts totals;

    QLabel* state = nullptr;
    QLabel* total = nullptr;
    QGridLayout* grid = nullptr;
    std::map<int, StationTile> tiles;
};
