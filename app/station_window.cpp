/*
 * Shows the production station as a dialog: a top line over a grid with one tile per port, and
 * runs the engine behind it on a second thread. The engine reports to an Observer, which posts
 * each report to the window's event loop, where a private handler updates the port's tile, the
 * totals or the state text. Layout is computed by hand from the window size and the pixels per
 * millimetre, and is redone when a tile is added or the window's size, state or font changes.
 * Closing takes two steps while the engine runs: closeEvent refuses and stops the engine, then
 * OnEngineEnded ends the dialog. Run may join the thread only after that.
 */
#include "app/station_window.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QKeySequence>
#include <QMetaObject>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "app/message_box.h"
#include "i18n/tr.h"

namespace {

// These are kept as source text and translated by Text() at the point of use.
constexpr char kStationTitle[] = N_("工位");
constexpr char kRecipeText[] = N_("配方: %1");
constexpr char kWaitingText[] = N_("等待设备：插入设备即开始配置");
constexpr char kFinishingText[] = N_("正在完成进行中的设备，完成后关闭…");
constexpr char kEndedText[] = N_("工位已停止");
constexpr char kTotalText[] = N_("合计  通过: %1  失败: %2");
// After the unit's id when a retry ended it.
constexpr char kAttemptText[] = N_("%1 (第 %2 次尝试)");
// The 3 seconds are spelled out in the text, so a change to kLeaveFullScreenHoldMs needs a change
// here and in the translations.
constexpr char kLeaveFullScreenText[] = N_("长按此栏3秒退出全屏");
constexpr char kReadingText[] = N_("读取中");
constexpr char kBackingUpText[] = N_("备份中");
constexpr char kWritingText[] = N_("写入中");
constexpr char kStoringText[] = N_("保存中");
constexpr char kVerifyingText[] = N_("校验中");
// The top line: its share of the window's height and its least cap
// height on the screen.
constexpr double kTopShareOfHeight = 0.022;
constexpr double kTopMinMm = 2.0;
// Between the tiles and around them.
constexpr double kSpacingMm = 0.6;
constexpr int kMinSpacing = 4;
// Holding the top line this long leaves full screen; a touch in passing
// does not.
constexpr int kLeaveFullScreenHoldMs = 3000;
// A display that reports no size, or a size no screen has, is taken as an
// ordinary monitor.
constexpr double kFallbackDotsPerInch = 96;
constexpr double kLeastDotsPerInch = 40;
constexpr double kMostDotsPerInch = 600;
constexpr double kMmPerInch = 25.4;
constexpr int kReferencePixels = 100;
constexpr int kMinPixels = 8;

QString Text(const char* sourceText) {
    return QString::fromUtf8(Tr(sourceText));
}

// Returns the untranslated literal; OnStep passes it through Text(). The switch has no default, so
// a compiler that warns about unhandled enumerators points out a new UnitStep without a text.
const char* StepText(UnitStep step) {
    switch (step) {
        case UnitStep::Reading:
            return kReadingText;
        case UnitStep::BackingUp:
            return kBackingUpText;
        case UnitStep::Writing:
            return kWritingText;
        case UnitStep::Storing:
            return kStoringText;
        case UnitStep::Verifying:
            return kVerifyingText;
    }
    return "";
}

// The window's font with a capital `cap` pixels high.
QFont TopFont(QFont font, double cap) {
    font.setPixelSize(kReferencePixels);
    // Measures the capital's share of the font size at 100 pixels. The floor of 1.0 keeps the
    // division below from dividing by zero for a font that reports no cap height.
    const double capPerPixel = std::max(1.0, QFontMetricsF(font).capHeight()) / kReferencePixels;
    // With capitals 72 pixels high at size 100, a cap of 24 gives 24 / 0.72 = 33.3, cut to 33. The
    // size never goes below 8 pixels, even if the capitals then exceed the cap asked for.
    font.setPixelSize(std::max(kMinPixels, static_cast<int>(cap / capPerPixel)));
    return font;
}

}  // namespace

// The engine's news, from its threads, as queued calls on the window.
class CStationWindow::Observer : public IStationObserver {
  public:
    explicit Observer(CStationWindow& window) : window(window) {}

    void OnWaiting() override {
        Queue([w = &window] { w->OnWaiting(); });
    }
    void OnUnitStarted(int comNumber, const std::string& devicePath) override {
        // The path is converted and captured by value, because the call runs after this callback
        // has returned and the engine's string may be gone by then.
        Queue([w = &window, comNumber, path = QString::fromStdString(devicePath)] {
            w->OnUnitStarted(comNumber, path);
        });
    }
    void OnUnitId(int comNumber, const std::string& unitId) override {
        Queue([w = &window, comNumber, id = QString::fromStdString(unitId)] {
            w->OnUnitId(comNumber, id);
        });
    }
    void OnStep(int comNumber, UnitStep step) override {
        Queue([w = &window, comNumber, step] { w->OnStep(comNumber, step); });
    }
    void OnUnitFinished(const StationUnitResult& result) override {
        Queue([w = &window, result] { w->OnUnitFinished(result); });
    }
    void OnPortLeft(int comNumber) override {
        Queue([w = &window, comNumber] { w->OnPortLeft(comNumber); });
    }

  private:
    template <typename Call>
    void Queue(Call call) {
        // The window is the context object: the call runs on its thread once the event loop gets
        // to it, and Qt drops it if the window is destroyed first. Calls posted from one thread
        // keep their order.
        QMetaObject::invokeMethod(&window, std::move(call), Qt::QueuedConnection);
    }

    CStationWindow& window;
};

// Builds the top line only. The engine does not exist until Run, and tiles come with the first
// news of their port.
CStationWindow::CStationWindow(StationSettings givenSettings, StationView givenView,
                               QWidget* parent)
    : QDialog(parent), settings(std::move(givenSettings)), view(givenView) {
    setWindowTitle(ApplicationTitle() + QStringLiteral(" - ") + Text(kStationTitle));
    header = new QWidget(this);
    // The labels pass mouse presses on to their parent, so one filter on the header catches a
    // press anywhere on the line.
    header->installEventFilter(this);
    recipe = new QLabel(
        Text(kRecipeText).arg(QFileInfo(QString::fromStdString(settings.recipe)).fileName()),
        header);
    state = new QLabel(header);
    hint = new QLabel(Text(kLeaveFullScreenText), header);
    hint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    total = new QLabel(Text(kTotalText).arg(0).arg(0), header);
    total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    hold.setSingleShot(true);
    hold.setInterval(kLeaveFullScreenHoldMs);
    connect(&hold, &QTimer::timeout, this, &CStationWindow::LeaveFullScreen);
    auto* leave = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), this);
    connect(leave, &QShortcut::activated, this, &CStationWindow::LeaveFullScreen);
    // The station is the one thing its screen is for.
    const QScreen* shown = screen();
    resize(shown != nullptr ? shown->availableGeometry().size() : QSize(1024, 600));
    // The labels must exist by now: the state change reaches changeEvent, which lays them out.
    if (view.fullScreen) setWindowState(windowState() | Qt::WindowFullScreen);
    LayOut();
}

// Covers a window destroyed while the thread still runs; destroying a joinable std::thread would
// terminate the program. After a normal Run the thread is already joined and only Stop is
// repeated, so Stop has to bear repeated calls.
CStationWindow::~CStationWindow() {
    if (engine) engine->Stop();
    if (engineThread.joinable()) engineThread.join();
}

StationCounts CStationWindow::Run() {
    // The engine gets the observer by reference, so the observer is created first; the member
    // order also destroys the engine before it.
    observer = std::make_unique<Observer>(*this);
    engine = std::make_unique<CStationEngine>(settings, *observer);
    // The final counts travel by value in a queued call, so engineEnded and totals are touched on
    // the window's thread alone and need no lock.
    engineThread = std::thread([this] {
        StationCounts counts = engine->Run();
        QMetaObject::invokeMethod(
            this, [this, counts] { OnEngineEnded(counts); }, Qt::QueuedConnection);
    });
    exec();
    // The window closes only once the engine has ended.
    engine->Stop();
    // OnEngineEnded is posted from inside the thread, so the thread may still be finishing when
    // exec() returns.
    engineThread.join();
    return totals;
}

const CStationTile* CStationWindow::Tile(int comNumber) const {
    auto found = tiles.find(comNumber);
    return found == tiles.end() ? nullptr : found->second;
}

double CStationWindow::PixelsPerMm() const {
    // A density given by the caller wins over whatever the screen reports.
    if (view.pixelsPerMm > 0) return view.pixelsPerMm;
    double dotsPerInch = kFallbackDotsPerInch;
    if (const QScreen* shown = screen()) {
        const double reported = shown->physicalDotsPerInchY();
        // A report outside 40 to 600, or one that is not a number, leaves the fallback: 96 / 25.4
        // = 3.78 pixels per millimetre.
        if (reported >= kLeastDotsPerInch && reported <= kMostDotsPerInch) dotsPerInch = reported;
    }
    return dotsPerInch / kMmPerInch;
}

// Finds the port's tile or creates it on first use. The window owns the tile as its Qt parent; the
// map only points to it.
CStationTile& CStationWindow::TileOf(int comNumber) {
    auto found = tiles.find(comNumber);
    if (found != tiles.end()) return *found->second;
    auto* tile = new CStationTile(comNumber, this);
    tiles[comNumber] = tile;
    // One more tile can change the grid and the text sizes of all the others, so everything is
    // laid out again. A child added to a visible window stays hidden until show().
    LayOut();
    tile->show();
    return *tile;
}

// The top line, then the tiles in the order of their ports, in the grid
// (columns × rows) whose tiles get the largest result word.
void CStationWindow::LayOut() {
    const double pixelsPerMm = PixelsPerMm();
    // At 3.78 pixels per millimetre, 0.6 mm rounds to 2 pixels, so the minimum of 4 applies.
    const int spacing =
        std::max(kMinSpacing, static_cast<int>(std::round(kSpacingMm * pixelsPerMm)));
    const QRect area = rect().adjusted(spacing, spacing, -spacing, -spacing);
    // In a window 1080 pixels high the share gives 23.8 pixels against 7.6 for 2 mm at 96 dots per
    // inch, so the share decides; the 2 mm take over in low windows or on dense screens.
    const double topCap = std::max(kTopShareOfHeight * height(), kTopMinMm * pixelsPerMm);
    const int topLine = QFontMetrics(TopFont(font(), topCap)).height();
    header->setGeometry(area.left(), area.top(), area.width(), topLine);
    LayOutTop();
    // Without a tile there is no frame width to read and no grid to divide.
    if (tiles.empty()) return;

    const QRect grid = area.adjusted(0, topLine + spacing, 0, 0);
    const int count = static_cast<int>(tiles.size());
    const int frame = 2 * tiles.begin()->second->frameWidth();
    int bestColumns = 1;
    StationTileSizes best;
    // Below any real size, so the single column is accepted first even if its word size comes out
    // as 0.
    best.word = -1;
    for (int columns = 1; columns <= count; ++columns) {
        // Rounds up: 5 tiles in 2 columns need (5 + 1) / 2 = 3 rows.
        const int rows = (count + columns - 1) / columns;
        const QSize tile((grid.width() - (columns - 1) * spacing) / columns,
                         (grid.height() - (rows - 1) * spacing) / rows);
        const StationTileSizes sizes = StationTileSizesFor(
            QSize(tile.width() - frame, tile.height() - frame), pixelsPerMm, font());
        // Strictly larger, so on a tie the grid with fewer columns stays.
        if (sizes.word > best.word) {
            best = sizes;
            bestColumns = columns;
        }
    }
    const int rows = (count + bestColumns - 1) / bestColumns;
    const int tileWidth = (grid.width() - (bestColumns - 1) * spacing) / bestColumns;
    const int tileHeight = (grid.height() - (rows - 1) * spacing) / rows;
    int index = 0;
    // The map runs in ascending port number, so a new lower port moves the later tiles along. With
    // 3 columns, index 4 lands in row 1, column 1.
    for (auto& [number, tile] : tiles) {
        const int row = index / bestColumns;
        const int column = index % bestColumns;
        tile->SetSizes(best);
        tile->setGeometry(grid.left() + column * (tileWidth + spacing),
                          grid.top() + row * (tileHeight + spacing), tileWidth, tileHeight);
        ++index;
    }
}

// Recipe and state from the left, the totals (and in full screen how to
// leave it) from the right, all on one line: made smaller when they would
// not fit it.
void CStationWindow::LayOutTop() {
    const double pixelsPerMm = PixelsPerMm();
    const double topCap = std::max(kTopShareOfHeight * height(), kTopMinMm * pixelsPerMm);
    const bool showHint = isFullScreen();
    hint->setVisible(showHint);
    // The gap is one line height of the unshrunk font and stays the same while the texts shrink
    // below.
    const int gap = QFontMetrics(TopFont(font(), topCap)).height();
    std::vector<QLabel*> labels = {recipe, state};
    if (showHint) labels.push_back(hint);
    labels.push_back(total);
    QFont topFont = TopFont(font(), topCap);
    QFont totalFont = topFont;
    totalFont.setBold(true);
    auto widthAt = [&](const QFont& regular, const QFont& bold) {
        int sum = gap * static_cast<int>(labels.size() - 1);
        for (QLabel* label : labels) {
            sum += QFontMetrics(label == total ? bold : regular).horizontalAdvance(label->text());
        }
        return sum;
    };
    const int available = header->width();
    // Both fonts shrink together, a pixel at a time, until the texts and gaps fit or the size
    // reaches 8 pixels; past that the labels are cut.
    while (topFont.pixelSize() > kMinPixels && widthAt(topFont, totalFont) > available) {
        topFont.setPixelSize(topFont.pixelSize() - 1);
        totalFont.setPixelSize(topFont.pixelSize());
    }
    const int line = header->height();
    int x = 0;
    int right = available;
    // Must come before widthOf, which measures with each label's own font.
    for (QLabel* label : labels) label->setFont(label == total ? totalFont : topFont);
    auto widthOf = [](QLabel* label) {
        return QFontMetrics(label->font()).horizontalAdvance(label->text()) + 1;
    };
    // Places are given out by importance: the totals first, then the hint, the recipe, and the
    // state gets the rest. With 300 pixels, a gap of 20 and totals of 200, 80 remain; a hint of
    // 150 is cut to 80 and right becomes -20, hence the limits at 0 below.
    const int totalWidth = std::min(available, widthOf(total));
    total->setGeometry(right - totalWidth, 0, totalWidth, line);
    right -= totalWidth + gap;
    if (showHint) {
        const int hintWidth = std::max(0, std::min(right, widthOf(hint)));
        hint->setGeometry(right - hintWidth, 0, hintWidth, line);
        right -= hintWidth + gap;
    }
    const int recipeWidth = std::max(0, std::min(right, widthOf(recipe)));
    recipe->setGeometry(x, 0, recipeWidth, line);
    x += recipeWidth + gap;
    state->setGeometry(x, 0, std::max(0, right - x), line);
}

void CStationWindow::LeaveFullScreen() {
    hold.stop();
    // Clears only the full-screen bit, so a maximized state survives. The state change then lays
    // out the window again and hides the hint.
    if (isFullScreen()) setWindowState(windowState() & ~Qt::WindowFullScreen);
}

void CStationWindow::OnWaiting() {
    watching = true;
    // This news may have been queued before the close was asked for and must not replace the
    // finishing text.
    if (!closeAsked) state->setText(Text(kWaitingText));
    LayOutTop();
}

void CStationWindow::OnUnitStarted(int comNumber, const QString& devicePath) {
    TileOf(comNumber).ShowUnitStarted(devicePath);
}

void CStationWindow::OnUnitId(int comNumber, const QString& unitId) {
    TileOf(comNumber).ShowUnitId(unitId);
}

void CStationWindow::OnStep(int comNumber, UnitStep step) {
    TileOf(comNumber).ShowStep(Text(StepText(step)));
}

void CStationWindow::OnUnitFinished(const StationUnitResult& result) {
    CStationTile& tile = TileOf(result.comNumber);
    const QString unitId = QString::fromStdString(result.unitId);
    tile.ShowUnitId(result.attempt > 1 ? Text(kAttemptText).arg(unitId).arg(result.attempt)
                                       : unitId);
    tile.ShowResult(result.passed, QString::fromStdString(result.reason));
    // The result carries the running counts of the station, so they replace the totals and are not
    // added to them.
    totals = result.counts;
    total->setText(Text(kTotalText).arg(totals.passed).arg(totals.failed));
    // Longer numbers need more width, so the line is fitted again.
    LayOutTop();
}

void CStationWindow::OnPortLeft(int comNumber) {
    // Looks up without creating: a port that leaves before any unit was reported on it gets no
    // tile.
    auto found = tiles.find(comNumber);
    if (found == tiles.end()) return;
    found->second->ShowLeft();
}

void CStationWindow::OnEngineEnded(StationCounts counts) {
    engineEnded = true;
    totals = counts;
    total->setText(Text(kTotalText).arg(totals.passed).arg(totals.failed));
    state->setText(Text(kEndedText));
    LayOutTop();
    // Completes a close that closeEvent put off. done() does not pass through reject(), so it
    // works in full screen too.
    if (closeAsked) done(QDialog::Accepted);
}

void CStationWindow::closeEvent(QCloseEvent* event) {
    if (engineEnded || !engine) {
        event->accept();
        QDialog::closeEvent(event);
        return;
    }
    // No new unit; the window goes once the units under way are done.
    event->ignore();
    // Set before Stop, so OnEngineEnded finds it however soon the engine ends.
    closeAsked = true;
    state->setText(Text(kFinishingText));
    LayOutTop();
    engine->Stop();
}

// Escape is a close like any other, except in full screen, where no key
// pressed in passing may end the station.
void CStationWindow::reject() {
    if (isFullScreen()) return;
    // QDialog::closeEvent calls reject() on a visible dialog, so this must test the same condition
    // as closeEvent; going on to close() from there would recurse.
    if (engineEnded || !engine) {
        QDialog::reject();
        return;
    }
    close();
}

void CStationWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    LayOut();
}

void CStationWindow::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Both matter without a resize: the state decides whether the hint shows, and the text sizes
    // derive from the window's font.
    if (event->type() == QEvent::WindowStateChange || event->type() == QEvent::FontChange) {
        LayOut();
    }
}

// A press on the top line (a finger's arrives as one too) that is held
// leaves full screen; letting go earlier does nothing.
bool CStationWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == header) {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
                if (isFullScreen()) hold.start();
                break;
            case QEvent::MouseButtonRelease:
            // Leaving the line cancels the hold just as letting go does.
            case QEvent::Leave:
                hold.stop();
                break;
            default:
                break;
        }
    }
    // The base result is returned, so the header still receives the events watched here.
    return QDialog::eventFilter(watched, event);
}
