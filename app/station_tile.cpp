#include "app/station_tile.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLabel>
#include <algorithm>
#include <cmath>

#include "i18n/tr.h"

namespace {

constexpr char kSlotCountsText[] = N_("通过: %1  失败: %2");
constexpr char kUnpluggedText[] = N_("已拔出");
// The result words are those of varnel-cli station's lines, in every language.
constexpr char kPassWord[] = "PASS";
constexpr char kFailWord[] = "FAIL";

constexpr char kIdleColour[] = "#9e9e9e";
constexpr char kPassColour[] = "#2e7d32";
constexpr char kFailColour[] = "#c62828";
// A unit that left: its result stays, paler, until the next unit comes.
constexpr char kLeftPassColour[] = "#81c784";
constexpr char kLeftFailColour[] = "#e57373";

// The small texts: their share of the tile's height, and the least cap
// height on the screen (2 mm: 16 minutes of arc at half a metre).
constexpr double kSmallShareOfHeight = 0.045;
constexpr double kSmallMinMm = 2.0;
constexpr double kPortPerSmall = 1.15;
constexpr double kPathPerSmall = 0.85;
constexpr double kUnitPerWord = 0.5;
constexpr double kGapPerSmall = 0.2;
// The coloured field is this many times the word's cap height, and as much
// wider than the word on either side.
constexpr double kFieldPerWord = 1.3;
constexpr double kFieldSidePerWord = 0.15;
// The tile is sized for a device path beside the port and a reason of
// three lines; a longer path takes lines of its own from the reason, which
// shrinks when it has to.
constexpr int kReasonLines = 3;
constexpr int kPathMostLines = 2;
// A reason that does not fit at the small size may shrink to this share of
// it before the others give it room: the field down to this height per
// word cap, then the unit's line down to this share of its size.
constexpr double kReasonLeastPerSmall = 0.75;
constexpr double kFieldLeastPerWord = 1.12;
constexpr double kUnitLeastShare = 0.8;
// The unit and the word in the regular weight: the bold of a family that
// has none is made up by the toolkit and not drawn at large sizes, so its
// weight would change with the window.
constexpr bool kLargeBold = false;
// No text is made smaller than this, whatever the window.
constexpr int kMinPixels = 8;
constexpr int kReferencePixels = 100;

QString Text(const char* sourceText) {
    return QString::fromUtf8(Tr(sourceText));
}

// A path or a reason may break after its separators as well as at blanks,
// so a long device path wraps between its parts instead of running out of
// its tile.
QString Breakable(const QString& text) {
    constexpr QLatin1StringView kBreakAfter("/_,;:-.");
    QString out;
    out.reserve(text.size() * 2);
    for (QChar c : text) {
        out += c;
        if (kBreakAfter.contains(c)) out += QChar(0x200B);  // zero-width space
    }
    return out;
}

struct FontShape {
    double capPerPixel;     // cap height of a font one pixel in size
    double linePerCap;      // a line's height per cap height
    double wordWidthToCap;  // the wider of PASS and FAIL, per cap height
};

FontShape ShapeOf(const QFont& base, bool bold) {
    QFont font = base;
    font.setBold(bold);
    font.setPixelSize(kReferencePixels);
    const QFontMetricsF metrics(font);
    const double cap = std::max(1.0, metrics.capHeight());
    const double word = std::max(metrics.horizontalAdvance(QString::fromLatin1(kPassWord)),
                                 metrics.horizontalAdvance(QString::fromLatin1(kFailWord)));
    return {cap / kReferencePixels, metrics.height() / cap, word / cap};
}

// The tile's font with a capital at least `cap` pixels high.
QFont FontWithCap(const QFont& base, double cap, bool bold) {
    QFont font = base;
    font.setBold(bold);
    const int pixels = static_cast<int>(std::ceil(cap / ShapeOf(base, bold).capPerPixel));
    font.setPixelSize(std::max(kMinPixels, pixels));
    return font;
}

int LineHeight(const QFont& font) {
    return QFontMetrics(font).height();
}

// `font`, made smaller until `text` fits `width` on one line.
QFont FitWidth(QFont font, const QString& text, int width) {
    const int advance = QFontMetrics(font).horizontalAdvance(text);
    if (advance <= width || text.isEmpty()) return font;
    int pixels = std::max(kMinPixels, font.pixelSize() * width / std::max(1, advance));
    font.setPixelSize(pixels);
    while (pixels > kMinPixels && QFontMetrics(font).horizontalAdvance(text) > width) {
        font.setPixelSize(--pixels);
    }
    return font;
}

// Gives a wrapping label `fullText` in `font` or smaller so that it fits
// `width` × `height`; one that does not fit even at the smallest size
// ends in "…". Returns the height the text takes.
int FitWrapped(QLabel& label, const QString& fullText, QFont font, int width, int height) {
    label.setText(fullText);
    label.setFont(font);
    if (fullText.isEmpty() || label.heightForWidth(width) <= height) {
        return fullText.isEmpty() ? 0 : label.heightForWidth(width);
    }
    for (int pixels = font.pixelSize() - 1; pixels >= kMinPixels; --pixels) {
        font.setPixelSize(pixels);
        label.setFont(font);
        if (label.heightForWidth(width) <= height) return label.heightForWidth(width);
    }
    // The longest start of the text that fits, with "…" after it.
    int fits = 0;
    int tooLong = static_cast<int>(fullText.size());
    while (tooLong - fits > 1) {
        const int middle = (fits + tooLong) / 2;
        label.setText(fullText.left(middle) + QChar(0x2026));
        (label.heightForWidth(width) <= height ? fits : tooLong) = middle;
    }
    label.setText(fullText.left(fits) + QChar(0x2026));
    return std::min(height, label.heightForWidth(width));
}

}  // namespace

StationTileSizes StationTileSizesFor(QSize inner, double pixelsPerMm, const QFont& font) {
    const FontShape regular = ShapeOf(font, false);
    const FontShape bold = ShapeOf(font, true);
    const FontShape large = ShapeOf(font, kLargeBold);
    StationTileSizes sizes;
    sizes.small = std::max(kSmallShareOfHeight * inner.height(), kSmallMinMm * pixelsPerMm);
    sizes.port = kPortPerSmall * sizes.small;
    const double gap = std::round(kGapPerSmall * sizes.small);
    const double smallLine = std::ceil(sizes.small * regular.linePerCap);
    const double fixed =
        std::ceil(sizes.port * bold.linePerCap) + kReasonLines * smallLine + smallLine + 6 * gap;
    const double left = inner.height() - fixed;
    double word = left / (kUnitPerWord * large.linePerCap + kFieldPerWord);
    const double widest =
        (inner.width() - 2 * gap) / (large.wordWidthToCap + 2 * kFieldSidePerWord);
    word = std::max(sizes.small, std::min(word, widest));
    sizes.word = word;
    sizes.unit = kUnitPerWord * word;
    return sizes;
}

CStationTile::CStationTile(int comNumber, QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::StyledPanel);
    port = new QLabel(QStringLiteral("COM%1").arg(comNumber), this);
    path = new QLabel(this);
    path->setWordWrap(true);
    unit = new QLabel(this);
    step = new QLabel(this);
    result = new QLabel(this);
    result->setAlignment(Qt::AlignCenter);
    counts = new QLabel(this);
    reason = new QLabel(this);
    reason->setWordWrap(true);
    reason->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ShowLook();
    ShowCounts();
}

void CStationTile::ShowUnitStarted(const QString& devicePath) {
    pathText = Breakable(devicePath);
    unit->setText(QStringLiteral("-"));
    unit->setToolTip(QString());
    stepText.clear();
    reasonText.clear();
    left = false;
    look = Look::Idle;
    ShowLook();
    LayOut();
}

void CStationTile::ShowUnitId(const QString& unitId) {
    unit->setText(unitId);
    LayOut();
}

void CStationTile::ShowStep(const QString& text) {
    stepText = text;
    look = Look::Idle;
    ShowLook();
    LayOut();
}

void CStationTile::ShowResult(bool unitPassed, const QString& why) {
    stepText.clear();
    ++(unitPassed ? passed : failed);
    look = unitPassed ? Look::Pass : Look::Fail;
    reasonText = unitPassed ? QString() : Breakable(why);
    ShowLook();
    ShowCounts();
    LayOut();
}

void CStationTile::ShowLeft() {
    left = true;
    ShowLook();
    LayOut();
}

void CStationTile::SetSizes(const StationTileSizes& given) {
    sizes = given;
    ShowLook();
    LayOut();
}

// The field: green PASS, red FAIL, paler once the unit left; a plain grey
// field while a unit runs or before the first.
void CStationTile::ShowLook() {
    const char* colour = kIdleColour;
    QString word;
    switch (look) {
        case Look::Idle:
            break;
        case Look::Pass:
            colour = left ? kLeftPassColour : kPassColour;
            word = QString::fromLatin1(kPassWord);
            break;
        case Look::Fail:
            colour = left ? kLeftFailColour : kFailColour;
            word = QString::fromLatin1(kFailWord);
            break;
    }
    result->setText(word);
    const int radius = std::max(2, static_cast<int>(sizes.word / 8));
    result->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; "
                                         "border-radius: %2px; padding: 0px; }")
                              .arg(QString::fromLatin1(colour))
                              .arg(radius));
    step->setText(stepText);
}

void CStationTile::ShowCounts() {
    counts->setText(Text(kSlotCountsText).arg(passed).arg(failed));
}

void CStationTile::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    LayOut();
}

// Rows from the top: the port with the device path beside it (or below
// it, when it does not fit there), the unit, the field, then the step while
// a unit runs or the reason of a failure; the counts on the bottom line.
// Every row sits at the same height in every tile, as long as the paths
// fit beside their ports and no reason needs room from its unit.
void CStationTile::LayOut() {
    const QFont base = font();
    const int gap = static_cast<int>(std::round(kGapPerSmall * sizes.small));
    const QRect box = contentsRect().adjusted(gap, gap, -gap, -gap);
    const int width = std::max(1, box.width());
    const QFont smallFont = FontWithCap(base, sizes.small, false);
    int y = box.top();

    const QFont portFont = FitWidth(FontWithCap(base, sizes.port, true), port->text(), width);
    port->setFont(portFont);
    const int portLine = LineHeight(FontWithCap(base, sizes.port, true));
    const int portWidth = std::min(width, QFontMetrics(portFont).horizontalAdvance(port->text()));
    port->setGeometry(box.left(), y, portWidth, portLine);
    y += portLine + gap;

    const QFont pathFont = FontWithCap(base, kPathPerSmall * sizes.small, false);
    const QString place = left ? Text(kUnpluggedText) : pathText;
    const int beside = width - portWidth - 2 * gap;
    path->setVisible(!place.isEmpty());
    if (QFontMetrics(pathFont).horizontalAdvance(place) <= beside) {
        path->setText(place);
        path->setFont(pathFont);
        path->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        path->setGeometry(box.right() + 1 - beside, box.top(), beside, portLine);
    } else {
        path->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        const int height =
            FitWrapped(*path, place, pathFont, width, kPathMostLines * LineHeight(pathFont));
        path->setGeometry(box.left(), y, width, height);
        y += height + gap;
    }

    // A reason too long for its place even at its least size takes room
    // from the field's margins, then from the unit's line (in this tile only).
    int fieldHeight = static_cast<int>(std::round(kFieldPerWord * sizes.word));
    const int countsLine = LineHeight(smallFont);
    const int countsTop = box.bottom() + 1 - countsLine;
    double unitCap = sizes.unit;
    if (!reasonText.isEmpty()) {
        const int nominalLine = LineHeight(FontWithCap(base, unitCap, kLargeBold));
        const int room = countsTop - gap - (y + nominalLine + gap + fieldHeight + gap);
        reason->setText(reasonText);
        reason->setFont(FontWithCap(base, kReasonLeastPerSmall * sizes.small, false));
        int deficit = reason->heightForWidth(width) - room;
        const int leastField = static_cast<int>(std::ceil(kFieldLeastPerWord * sizes.word));
        const int fromField = std::clamp(deficit, 0, std::max(0, fieldHeight - leastField));
        fieldHeight -= fromField;
        deficit -= fromField;
        if (deficit > 0) {
            const double linePerCap = ShapeOf(base, kLargeBold).linePerCap;
            unitCap = std::max(kUnitLeastShare * sizes.unit, sizes.unit - deficit / linePerCap);
        }
    }
    const QFont unitFont = FontWithCap(base, unitCap, kLargeBold);
    unit->setFont(FitWidth(unitFont, unit->text(), width));
    unit->setGeometry(box.left(), y, width, LineHeight(unitFont));
    y += LineHeight(unitFont) + gap;

    const int fieldSide = static_cast<int>(std::round(kFieldSidePerWord * sizes.word));
    result->setFont(FitWidth(FontWithCap(base, sizes.word, kLargeBold),
                             QString::fromLatin1(kPassWord), std::max(1, width - 2 * fieldSide)));
    result->setGeometry(box.left(), y, width, fieldHeight);
    y += fieldHeight + gap;

    counts->setFont(FitWidth(smallFont, counts->text(), width));
    counts->setGeometry(box.left(), countsTop, width, countsLine);

    const int room = std::max(0, countsTop - gap - y);
    step->setVisible(!step->text().isEmpty());
    step->setFont(FitWidth(smallFont, step->text(), width));
    step->setGeometry(box.left(), y, width, std::min(room, countsLine));
    reason->setVisible(!reasonText.isEmpty());
    FitWrapped(*reason, reasonText, smallFont, width, room);
    reason->setGeometry(box.left(), y, width, room);
}
