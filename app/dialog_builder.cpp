/*
 * Walks a template's controls in order, having the caller's maker create each widget and then
 * naming, placing and chaining it for Tab. A null widget ends the walk, and those made before it
 * stay in the parent.
 */
#include "app/dialog_builder.h"

#include <QWidget>

QString ControlObjectName(int id) {
    return QStringLiteral("control%1").arg(id);
}

bool BuildDialogControls(QWidget* parent, const CDialogUnits& units,
                         std::span<const ControlTemplate> controls, const ControlMaker& make,
                         std::map<int, QWidget*>& made) {
    QWidget* previousStop = nullptr;
    for (const ControlTemplate& control : controls) {
        QRect rect = units.Rect(control.x, control.y, control.cx, control.cy);
        // The maker may alter `rect`, so the geometry is set from it afterwards.
        QWidget* widget = make(control, parent, rect);
        if (widget == nullptr) return false;
        widget->setObjectName(ControlObjectName(control.id));
        widget->setGeometry(rect);
        // If an id came twice, emplace would keep the first widget.
        if (control.id != IDC_STATIC) made.emplace(control.id, widget);
        // The tab order is the template order of the controls that take focus.
        if (widget->focusPolicy() & Qt::TabFocus) {
            if (previousStop != nullptr) QWidget::setTabOrder(previousStop, widget);
            previousStop = widget;
        }
    }
    return true;
}
