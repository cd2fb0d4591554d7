/*
 * Shows a station engine's run as a grid of tiles, one per COM number. Run starts the engine on
 * its own thread; the engine reports to Observer, which queues each report to the window, where
 * the matching handler changes a tile or the totals. The handlers and the close logic share one
 * thread, so the tiles and flags need no lock. A close during the run only asks the engine to
 * stop; the queued OnEngineEnded then ends the dialog, and Run joins the thread and returns the
 * totals.
 */
#include "app/station_window.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QVBoxLayout>
#include <utility>

#include "app/message_box.h"
#include "i18n/tr.h"

namespace {

constexpr char kStationTitle[] = N_("工位");
constexpr char kRecipeText[] = N_("配方: %1");
constexpr char kWaitingText[] = N_("等待设备：插入设备即开始配置");
constexpr char kFinishingText[] = N_("正在完成进行中的设备，完成后关闭…");
constexpr char kEndedText[] = N_("工位已停止");
constexpr char kTotalText[] = N_("合计  通过: %1  失败: %2");
constexpr char kSlotCountsText[] = N_("通过: %1  失败: %2");
constexpr char kUnitText[] = N_("设备: %1");
constexpr char kLastFailureText[] = N_("上次失败: %1");
constexpr char kUnpluggedText[] = N_("已拔出");
constexpr char kReadingText[] = N_("读取中");
constexpr char kBackingUpText[] = N_("备份中");
constexpr char kWritingText[] = N_("写入中");
constexpr char kStoringText[] = N_("保存中");
constexpr char kVerifyingText[] = N_("校验中");
// The result words are those of varnel-cli station's lines, in every language.
constexpr char kPassWord[] = "PASS";
constexpr char kFailWord[] = "FAIL";

constexpr int kTilesPerRow = 4;
constexpr int kResultPoints = 36;
constexpr int kPortPoints = 14;
// The unit, the step and the counts, readable from an arm's length.
constexpr int kTilePoints = 11;

QString Text(const char* sourceText) {
    return QString::fromUtf8(Tr(sourceText));
}

// Gives the source text, which OnStep still has to pass through Text for translation. The switch
// has no default, so a compiler that checks enumerators can point here when a step is added.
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

// The result field's look: green PASS, red FAIL, a plain grey field while
// a unit runs or before the first.
void ShowResult(QLabel& label, const QString& word, const char* background) {
    label.setText(word);
    label.setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; "
                                       "border-radius: 6px; padding: 8px; }")
                            .arg(QString::fromLatin1(background)));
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
        // The path is copied into the call, because the engine's reference need not be valid any
        // more when the window gets to it.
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
        // The whole result is captured by value for the same reason.
        Queue([w = &window, result] { w->OnUnitFinished(result); });
    }
    void OnPortLeft(int comNumber) override {
        Queue([w = &window, comNumber] { w->OnPortLeft(comNumber); });
    }

  private:
    template <typename Call>
    void Queue(Call call) {
        // The window is the context object, so Qt drops calls still pending when it is destroyed;
        // that is why the lambdas may hold a plain pointer to it.
        QMetaObject::invokeMethod(&window, std::move(call), Qt::QueuedConnection);
    }

    CStationWindow& window;
};

CStationWindow::CStationWindow(StationSettings givenSettings, QWidget* parent)
    : QDialog(parent), settings(std::move(givenSettings)) {
    setWindowTitle(ApplicationTitle() + QStringLiteral(" - ") + Text(kStationTitle));
    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout();
    // The label shows the file name alone; the tooltip keeps the full path for telling apart
    // recipes of the same name.
    auto* recipe = new QLabel(
        Text(kRecipeText).arg(QFileInfo(QString::fromStdString(settings.recipe)).fileName()), this);
    recipe->setToolTip(QString::fromStdString(settings.recipe));
    total = new QLabel(this);
    QFont totalFont = total->font();
    totalFont.setPointSize(kPortPoints);
    totalFont.setBold(true);
    total->setFont(totalFont);
    header->addWidget(recipe);
    header->addStretch();
    header->addWidget(total);
    layout->addLayout(header);
    state = new QLabel(this);
    layout->addWidget(state);
    grid = new QGridLayout();
    grid->setAlignment(Qt::AlignTop);
    layout->addLayout(grid);
    layout->addStretch();
    total->setText(Text(kTotalText).arg(0).arg(0));
    resize(760, 420);
}

CStationWindow::~CStationWindow() {
    // Matters when the window goes while the thread is still joinable: destroying a joinable
    // std::thread terminates the program, and the thread uses members of this object. After a
    // completed Run the join is skipped. The engine is null if Run was never called.
    if (engine) engine->Stop();
    if (engineThread.joinable()) engineThread.join();
}

StationCounts CStationWindow::Run() {
    // Made before the engine, whose constructor takes it, and declared before it in the class, so
    // it is also destroyed after it.
    observer = std::make_unique<Observer>(*this);
    engine = std::make_unique<CStationEngine>(settings, *observer);
    engineThread = std::thread([this] {
        StationCounts counts = engine->Run();
        // OnEngineEnded changes labels and may end the dialog, which only the window's thread may
        // do, so the end is queued like the other news.
        QMetaObject::invokeMethod(
            this, [this, counts] { OnEngineEnded(counts); }, Qt::QueuedConnection);
    });
    // This event loop delivers the queued calls, so however early the engine reports, no tile
    // changes before this point.
    exec();
    // The window closes only once the engine has ended.
    engine->Stop();
    engineThread.join();
    return totals;
}

// Only looks up, unlike TileOf, which creates a missing tile.
const StationTile* CStationWindow::Tile(int comNumber) const {
    auto found = tiles.find(comNumber);
    return found == tiles.end() ? nullptr : &found->second;
}

// Makes the tile at the first report that needs one; tiles are never removed. The reference stays
// valid when other ports are added later, since std::map does not move its elements.
StationTile& CStationWindow::TileOf(int comNumber) {
    auto found = tiles.find(comNumber);
    if (found != tiles.end()) return found->second;
    StationTile& tile = tiles[comNumber];
    // The window owns the frame and the frame owns its labels through Qt parenthood; the pointers
    // in StationTile own nothing.
    tile.frame = new QFrame(this);
    tile.frame->setFrameShape(QFrame::StyledPanel);
    tile.frame->setMinimumWidth(170);
    auto* box = new QVBoxLayout(tile.frame);
    tile.port = new QLabel(QStringLiteral("COM%1").arg(comNumber), tile.frame);
    QFont portFont = tile.port->font();
    portFont.setPointSize(kPortPoints);
    portFont.setBold(true);
    tile.port->setFont(portFont);
    tile.unit = new QLabel(tile.frame);
    tile.step = new QLabel(tile.frame);
    tile.result = new QLabel(tile.frame);
    QFont resultFont = tile.result->font();
    resultFont.setPointSize(kResultPoints);
    resultFont.setBold(true);
    tile.result->setFont(resultFont);
    tile.result->setAlignment(Qt::AlignCenter);
    tile.result->setMinimumHeight(80);
    ShowResult(*tile.result, QString(), "#9e9e9e");
    tile.counts = new QLabel(tile.frame);
    tile.reason = new QLabel(tile.frame);
    tile.reason->setWordWrap(true);
    QFont tileFont = tile.unit->font();
    tileFont.setPointSize(kTilePoints);
    for (QLabel* label : {tile.unit, tile.step, tile.counts, tile.reason}) {
        label->setFont(tileFont);
    }
    // An empty step keeps its line, so the results of a row stay level.
    tile.step->setMinimumHeight(QFontMetrics(tileFont).height());
    for (QLabel* label : {tile.port, tile.unit, tile.step, tile.result, tile.counts, tile.reason}) {
        box->addWidget(label);
    }
    box->addStretch();
    ShowCounts(tile);
    // The tiles in the order of their ports.
    int index = 0;
    // A new port can fall between existing ones, so every frame is taken out and placed again in
    // map order. With COM3 and COM7 shown, a new COM5 gets index 1 and COM7 moves to index 2.
    for (auto& [number, each] : tiles) {
        grid->removeWidget(each.frame);
        // With four tiles in a row, index 5 lands in row 1, column 1.
        grid->addWidget(each.frame, index / kTilesPerRow, index % kTilesPerRow);
        ++index;
    }
    // The tiles of a row share its width alike, whatever their texts.
    for (int column = 0; column < kTilesPerRow; ++column) {
        // The index now equals the number of tiles: two tiles stretch columns 0 and 1, while five
        // stretch all four columns.
        grid->setColumnStretch(column, column < index ? 1 : 0);
    }
    return tile;
}

void CStationWindow::ShowCounts(StationTile& tile) {
    tile.counts->setText(Text(kSlotCountsText).arg(tile.passed).arg(tile.failed));
}

void CStationWindow::OnWaiting() {
    watching = true;
    // A waiting report may still arrive after a close was asked for; it must not replace the
    // finishing text.
    if (!closeAsked) state->setText(Text(kWaitingText));
}

void CStationWindow::OnUnitStarted(int comNumber, const QString& devicePath) {
    StationTile& tile = TileOf(comNumber);
    // The path is filled in last, so a percent sign and digit inside it cannot be taken for a
    // placeholder.
    tile.port->setText(devicePath.isEmpty()
                           ? QStringLiteral("COM%1").arg(comNumber)
                           : QStringLiteral("COM%1  %2").arg(comNumber).arg(devicePath));
    // The dash stands until OnUnitId or OnUnitFinished brings an id.
    tile.unit->setText(Text(kUnitText).arg(QStringLiteral("-")));
    tile.step->clear();
    // The last unit's result stays until this one's comes.
}

void CStationWindow::OnUnitId(int comNumber, const QString& unitId) {
    TileOf(comNumber).unit->setText(Text(kUnitText).arg(unitId));
}

void CStationWindow::OnStep(int comNumber, UnitStep step) {
    StationTile& tile = TileOf(comNumber);
    tile.step->setText(Text(StepText(step)));
    // The previous unit's PASS or FAIL outlasts OnUnitStarted and is cleared here, at the new
    // unit's first step.
    ShowResult(*tile.result, QString(), "#9e9e9e");
}

void CStationWindow::OnUnitFinished(const StationUnitResult& result) {
    StationTile& tile = TileOf(result.comNumber);
    tile.unit->setText(Text(kUnitText).arg(QString::fromStdString(result.unitId)));
    tile.step->clear();
    if (result.passed) {
        ++tile.passed;
        ShowResult(*tile.result, QString::fromLatin1(kPassWord), "#2e7d32");
    } else {
        ++tile.failed;
        ShowResult(*tile.result, QString::fromLatin1(kFailWord), "#c62828");
        // Set only on a failure, so a later PASS leaves the last reason readable on the tile.
        tile.reason->setText(Text(kLastFailureText).arg(QString::fromStdString(result.reason)));
    }
    ShowCounts(tile);
    // The tile adds up its own units, but the totals are taken over from the engine rather than
    // summed here.
    totals = result.counts;
    total->setText(Text(kTotalText).arg(totals.passed).arg(totals.failed));
}

void CStationWindow::OnPortLeft(int comNumber) {
    auto found = tiles.find(comNumber);
    // Uses find instead of TileOf, so a port that leaves without having had a unit does not get a
    // tile.
    if (found == tiles.end()) return;
    // Only the step text changes; the result stays readable after the unit is pulled out.
    found->second.step->setText(Text(kUnpluggedText));
}

void CStationWindow::OnEngineEnded(StationCounts counts) {
    // Set before done is called, so that closeEvent and reject no longer hold the dialog back.
    engineEnded = true;
    totals = counts;
    total->setText(Text(kTotalText).arg(totals.passed).arg(totals.failed));
    state->setText(Text(kEndedText));
    if (closeAsked) done(QDialog::Accepted);
}

void CStationWindow::closeEvent(QCloseEvent* event) {
    // Without an engine, before Run, there is nothing to wait for.
    if (engineEnded || !engine) {
        event->accept();
        // The base class calls reject on a visible dialog; the same test there leads on to
        // QDialog::reject and not back to close.
        QDialog::closeEvent(event);
        return;
    }
    // No new unit; the window goes once the units under way are done.
    event->ignore();
    closeAsked = true;
    state->setText(Text(kFinishingText));
    // Repeated closes, Run and the destructor call this too, so Stop has to bear being called more
    // than once.
    engine->Stop();
}

// Escape is a close like any other.
void CStationWindow::reject() {
    // While the engine runs, QDialog::reject would end exec at once and leave Run blocked in the
    // join with the window gone; going through close lets closeEvent delay the end.
    if (engineEnded || !engine) {
        QDialog::reject();
        return;
    }
    close();
}
