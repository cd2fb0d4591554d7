// One slot's tile in the station window: the port (COM<n>) with its device
// path (or, once the unit left, the note that it did), the unit, a large
// PASS (green) or FAIL (red), under it the step while the unit runs or the
// reason of a failure, and the slot's passed and failed counts, in rows
// from the top.
//
// Sizes: the window hands every tile the same StationTileSizes (cap heights
// in pixels, StationTileSizesFor), so the texts of all tiles match; a tile
// shrinks only a text that would not fit its place: the unit and the step
// to their width, the device path and the reason (which wrap) to the height
// left to them; a reason that needs more lines than the tile keeps for it
// takes some of its unit's line. No text is drawn over another or outside
// the tile.
//
// A tile shows one unit: the next unit's arrival clears what the last one
// left (its unit, result, reason and the note that it left); the counts
// are the slot's and stay.
//
// Threads: user-interface thread only.
#pragma once

#include <QFrame>
#include <QSize>
#include <QString>

class QLabel;

// Cap heights (the height of a capital letter) in pixels.
struct StationTileSizes {
    double small = 13;  // the step, the device path, the reason, the counts
    double port = 16;   // COM<n>
    double unit = 32;   // the unit id, readable from a distance
    double word = 64;   // PASS / FAIL
};

// The sizes for tiles of `inner` pixels (inside their frame) on a screen of
// `pixelsPerMm`, with the tiles' font. The small texts keep a cap height
// of at least 2 mm on the screen (readable at arm's length) and grow with
// the tile; what is left of the tile's height goes to the unit id and the
// word, the word twice the unit's size, as wide as the tile lets it be.
StationTileSizes StationTileSizesFor(QSize inner, double pixelsPerMm, const QFont& font);

class CStationTile : public QFrame {
    Q_OBJECT

  public:
    CStationTile(int comNumber, QWidget* parent);

    // A new unit arrived: the last unit's texts go.
    void ShowUnitStarted(const QString& devicePath);
    void ShowUnitId(const QString& unitId);
    void ShowStep(const QString& stepText);
    void ShowResult(bool passed, const QString& reason);
    // The unit left its port: said on the tile, its result stays (faded)
    // until the next unit comes.
    void ShowLeft();
    void SetSizes(const StationTileSizes& sizes);

    // What the tile shows, for the tests.
    const QLabel* Port() const { return port; }
    // The device path, or once the unit left, the note that it did.
    const QLabel* Path() const { return path; }
    const QLabel* Unit() const { return unit; }
    const QLabel* Step() const { return step; }
    const QLabel* Result() const { return result; }
    const QLabel* Counts() const { return counts; }
    const QLabel* Reason() const { return reason; }
    long Passed() const { return passed; }
    long Failed() const { return failed; }
    bool Left() const { return left; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    enum class Look { Idle, Pass, Fail };

    void ShowLook();
    void ShowCounts();
    void LayOut();

    QLabel* port = nullptr;
    QLabel* path = nullptr;
    QLabel* unit = nullptr;
    QLabel* step = nullptr;
    QLabel* result = nullptr;  // "PASS", "FAIL" or empty while a unit runs
    QLabel* counts = nullptr;
    QLabel* reason = nullptr;  // why the unit shown failed
    QString stepText;          // the step under way, shown while the unit is there
    QString pathText;          // the device path, breakable after its separators
    QString reasonText;        // the failure's reason, breakable likewise
    StationTileSizes sizes;
    Look look = Look::Idle;
    long passed = 0;
    long failed = 0;
    bool left = false;
};
