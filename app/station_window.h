// The station window: the production station (station/station_engine.h)
// for an operator who only plugs and unplugs. One tile per slot (port,
// app/station_tile.h) shows the port and its device, the unit, the step
// under way, a large PASS (green) or FAIL (red) that stays until the next
// unit in that slot, the reason of a failure and the slot's counts; above
// the tiles, one line with the recipe, the station's state and the totals.
//
// Sizes: the tiles share the window in the grid that gives the largest
// result word, and every text is sized in pixels from the tile's size and
// the screen's physical size (QScreen's physical dots per inch, from the
// millimetres the display reports), so texts grow with the window and the
// small ones never go below 2 mm on the screen. A screen that reports no
// plausible size is taken as 96 dots per inch.
//
// Full screen (StationView::fullScreen, for a panel PC): no frame, no
// close box, and Escape does nothing; only a deliberate action leaves it:
// holding the top line pressed (a finger or the mouse) for three seconds,
// or Ctrl+Shift+F. Then the window is an ordinary one again.
//
// Closing the window (or a stop signal, CloseOnStopSignal) stops new units;
// the window stays until the units under way have finished, then closes.
// A station that ends by itself (its --units reached) keeps its window open
// with the results until it is closed.
//
// Errors: a unit's failure is shown on its tile, its reason in the user's
// language; the units' messages go to standard error as varnel-cli
// station's do, their own lines prefixed "varnel: ".
// Threads: construct, run and destroy on the user-interface thread. The
// engine runs on a thread of its own; its news reaches the window as queued
// calls, so tiles change on the user-interface thread only.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <map>
#include <memory>
#include <thread>

#include "app/station_tile.h"
#include "station/station_engine.h"

struct StationView {
    bool fullScreen = false;
    // Pixels per millimetre on the screen; 0: as the window's screen says.
    double pixelsPerMm = 0;
};

class CStationWindow : public QDialog {
    Q_OBJECT

  public:
    explicit CStationWindow(StationSettings settings, StationView view = {},
                            QWidget* parent = nullptr);
    ~CStationWindow() override;

    // Starts the engine and runs the window modally until it closes; the
    // counts of the whole run.
    StationCounts Run();
    // As the close box: no new unit, close once those under way are done.
    void CloseOnStopSignal() { close(); }

    // For the tests: the tile of COM `comNumber`, null before its first unit.
    const CStationTile* Tile(int comNumber) const;
    QLabel* TotalLabel() const { return total; }
    QLabel* StateLabel() const { return state; }
    // The line whose long press leaves full screen.
    QWidget* TopLine() const { return header; }
    // The port watch runs: a device that appears from now on is served.
    bool Watching() const { return watching; }
    // The pixels per millimetre the sizes are made for.
    double PixelsPerMm() const;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    class Observer;

    CStationTile& TileOf(int comNumber);
    void LayOut();
    void LayOutTop();
    void LeaveFullScreen();
    void OnWaiting();
    void OnUnitStarted(int comNumber, const QString& devicePath);
    void OnUnitId(int comNumber, const QString& unitId);
    void OnStep(int comNumber, UnitStep step);
    void OnUnitFinished(const StationUnitResult& result);
    void OnPortLeft(int comNumber);
    void OnEngineEnded(StationCounts counts);

    StationSettings settings;
    StationView view;
    std::unique_ptr<Observer> observer;
    std::unique_ptr<CStationEngine> engine;
    std::thread engineThread;
    bool watching = false;
    bool engineEnded = false;
    bool closeAsked = false;
    StationCounts totals;

    QWidget* header = nullptr;
    QLabel* recipe = nullptr;
    QLabel* state = nullptr;
    QLabel* hint = nullptr;  // how to leave full screen, while it is
    QLabel* total = nullptr;
    QTimer hold;  // runs while the top line is held pressed
    std::map<int, CStationTile*> tiles;
};
