// The submit button's two looks: red while changes wait to be submitted,
// light grey otherwise; black text (grey when disabled) and a thin grey
// border, blue while the button has the focus. The same look in every
// widget style.
//
// Why painted here and not by a style sheet: the first style sheet of a
// program builds the toolkit's style sheet machinery, which made up a good
// part of the window's start for one button.
//
// Threads: user-interface thread only.
#pragma once

#include <QPushButton>

class CHighlightButton : public QPushButton {
  public:
    CHighlightButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

    void SetHighlighted(bool highlighted);
    bool IsHighlighted() const { return highlighted; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool highlighted = false;
};
