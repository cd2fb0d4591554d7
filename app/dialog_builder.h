// Makes the controls of a dialog template: one widget per control, made by
// the dialog's own maker for its kind, placed where the template puts it
// (in dialog units), named "control<id>" and taken into the tab order in
// template order. The main window and the about box both build theirs here.
//
// Errors: a control the maker does not make (null) stops the build, which
// returns false. Threads: user-interface thread only.
#pragma once

#include <QRect>
#include <QString>
#include <functional>
#include <map>
#include <span>

#include "app/dialog_templates.h"
#include "app/dialog_units.h"

class QWidget;

// Makes the widget of `control` as a child of `parent`; `rect` is its place
// in pixels, which the maker may change (a combo box's field is lower than
// the list the template sizes).
using ControlMaker =
    std::function<QWidget*(const ControlTemplate& control, QWidget* parent, QRect& rect)>;

// The object name a control's widget is found by.
QString ControlObjectName(int id);

// Builds every control of `controls` into `parent`; the widgets of those
// with an id other than IDC_STATIC go into `made`, by id.
bool BuildDialogControls(QWidget* parent, const CDialogUnits& units,
                         std::span<const ControlTemplate> controls, const ControlMaker& make,
                         std::map<int, QWidget*>& made);
