/*
 * Builds the about box from the control table and turns its result into a dialog number. The
 * constructor sets the font, derives the dialog units from it, then makes one child widget per
 * table row at its scaled position. Each child is named after its control id, which is how
 * GetDlgItem finds it again.
 */
#include "app/about_dlg.h"

#include <QLabel>
#include <QPushButton>

#include "app/dialog_templates.h"
#include "app/dialog_units.h"
#include "app/resources.h"

namespace {

constexpr int kIconPixels = 32;
constexpr int kDialogOk = 1;
constexpr int kDialogCancel = 2;

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromUtf8(kAboutDialogTemplate.caption));
    setFont(DialogFont());
    // The font must be set before this: the units are measured from it, and a later change would
    // leave the controls scaled for the old font.
    const CDialogUnits units(font());

    for (const ControlTemplate& control : kAboutDialogControls) {
        const QRect rect = units.Rect(control.x, control.y, control.cx, control.cy);
        QWidget* widget = nullptr;
        if (control.kind == ControlKind::Icon) {
            auto* icon = new QLabel(this);
            icon->setPixmap(LoadAppIcon().pixmap(kIconPixels, kIconPixels));
            icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            widget = icon;
        } else if (control.kind == ControlKind::DefaultPushButton) {
            auto* button = new QPushButton(QString::fromUtf8(control.text), this);
            button->setDefault(true);
            connect(button, &QPushButton::clicked, this, &QDialog::accept);
            widget = button;
        } else {
            auto* label = new QLabel(QString::fromUtf8(control.text), this);
            label->setTextFormat(Qt::PlainText);
            widget = label;
        }
        // Both text rows carry IDC_STATIC and so share one name; GetDlgItem with that id returns
        // just one of them.
        widget->setObjectName(QStringLiteral("control%1").arg(control.id));
        widget->setGeometry(rect);
    }
    // A modal frame: the box keeps the template's size.
    setFixedSize(units.X(kAboutDialogTemplate.cx), units.Y(kAboutDialogTemplate.cy));
}

int CAboutDlg::DoModal() {
    // The OK button accepts; Escape or the title bar's close button rejects, which gives 2.
    return exec() == QDialog::Accepted ? kDialogOk : kDialogCancel;
}

QWidget* CAboutDlg::GetDlgItem(int id) const {
    return findChild<QWidget*>(QStringLiteral("control%1").arg(id), Qt::FindDirectChildrenOnly);
}
