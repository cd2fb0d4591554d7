/*
 * Fills the about box from its template and runs it modally. The constructor sets the font,
 * measures dialog units with it, has the shared builder create each control through
 * MakeAboutControl, then fixes the size in the same units. Widgets are looked up later by the
 * object name the builder gave them, so no pointers are kept.
 */
#include "app/about_dlg.h"

#include <QLabel>
#include <QPushButton>
#include <map>

#include "app/dialog_builder.h"
#include "app/dialog_templates.h"
#include "app/dialog_units.h"
#include "app/resources.h"

namespace {

constexpr int kIconPixels = 32;
constexpr int kDialogOk = 1;
constexpr int kDialogCancel = 2;

// The icon, the two lines of text and the OK button, which closes the box.
QWidget* MakeAboutControl(const ControlTemplate& control, QWidget* parent, QRect& /*rect*/) {
    if (control.kind == ControlKind::Icon) {
        auto* icon = new QLabel(parent);
        icon->setPixmap(LoadAppIcon().pixmap(kIconPixels, kIconPixels));
        icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return icon;
    }
    if (control.kind == ControlKind::DefaultPushButton) {
        auto* button = new QPushButton(QString::fromUtf8(control.text), parent);
        button->setDefault(true);
        // The cast holds because the constructor passes the dialog itself as the parent; this
        // maker needs a QDialog there.
        QObject::connect(button, &QPushButton::clicked, static_cast<QDialog*>(parent),
                         &QDialog::accept);
        return button;
    }
    auto* label = new QLabel(QString::fromUtf8(control.text), parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromUtf8(kAboutDialogTemplate.caption));
    setFont(DialogFont());
    // Measured after setFont, since the units scale with the font the controls will be drawn in.
    const CDialogUnits units(font());

    std::map<int, QWidget*> made;
    BuildDialogControls(this, units, kAboutDialogControls, MakeAboutControl, made);
    // A modal frame: the box keeps the template's size.
    setFixedSize(units.X(kAboutDialogTemplate.cx), units.Y(kAboutDialogTemplate.cy));
}

int CAboutDlg::DoModal() {
    // Closing by Esc or the title bar rejects the dialog, so it gives 2 as well.
    return exec() == QDialog::Accepted ? kDialogOk : kDialogCancel;
}

QWidget* CAboutDlg::GetDlgItem(int id) const {
    // Null when no direct child has the name. The text lines share IDC_STATIC, so that id does not
    // tell them apart.
    return findChild<QWidget*>(ControlObjectName(id), Qt::FindDirectChildrenOnly);
}
