// Dialog units: template coordinates scaled by the dialog font, the way the
// Windows dialog manager does it. The horizontal base unit is the average
// width of the 52 Latin letters, the vertical one the font's height; a
// horizontal unit is a quarter of the first, a vertical one an eighth of the
// second.
//
// Errors: none. Threads: user-interface thread (font metrics).
#pragma once

#include <QFont>
#include <QRect>

class CDialogUnits {
  public:
    explicit CDialogUnits(const QFont& font);
    CDialogUnits(int baseX, int baseY) : m_baseX(baseX), m_baseY(baseY) {}

    int BaseX() const { return m_baseX; }
    int BaseY() const { return m_baseY; }

    // Pixels of a horizontal / vertical distance in dialog units.
    int X(int units) const;
    int Y(int units) const;
    QRect Rect(int x, int y, int cx, int cy) const;

  private:
    int m_baseX;
    int m_baseY;
};

// a * b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c);
