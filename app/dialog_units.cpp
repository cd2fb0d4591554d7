/*
 * Converts dialog units to pixels for a given font. The constructor measures the font once into
 * two base units; X, Y and Rect then scale by them through MulDiv, so each distance is rounded the
 * same way.
 */
#include "app/dialog_units.h"

#include <QFontMetrics>
#include <QString>
#include <cstdlib>

namespace {

constexpr char kLatinLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kLetterPairs = 26;  // 52 letters
constexpr int kHorizontalDivisor = 4;
constexpr int kVerticalDivisor = 8;

}  // namespace

int MulDiv(int a, int b, int c) {
    if (c == 0) return 0;
    const long long product = static_cast<long long>(a) * b;
    // Doubling both sides rounds halves up without fractions: for 7 * 6 / 4, (84 + 4) / 8 gives 11
    // for 10.5. Working on magnitudes and restoring the sign afterwards makes -10.5 come out as
    // -11.
    const long long magnitude = (std::llabs(product) * 2 + std::llabs(c)) / (2 * std::llabs(c));
    const bool negative = (product < 0) != (c < 0);
    return static_cast<int>(negative ? -magnitude : magnitude);
}

// The average letter width is rounded as the dialog manager rounds it:
// (width of the 52 letters / 26 + 1) / 2.
CDialogUnits::CDialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int lettersWidth = metrics.horizontalAdvance(QString::fromLatin1(kLatinLetters));
    // A width of 340 gives 340 / 26 = 13, then (13 + 1) / 2 = 7.
    m_baseX = (lettersWidth / kLetterPairs + 1) / 2;
    m_baseY = metrics.height();
}

int CDialogUnits::X(int units) const {
    return MulDiv(units, m_baseX, kHorizontalDivisor);
}

int CDialogUnits::Y(int units) const {
    return MulDiv(units, m_baseY, kVerticalDivisor);
}

QRect CDialogUnits::Rect(int x, int y, int cx, int cy) const {
    return QRect(X(x), Y(y), X(cx), Y(cy));
}
