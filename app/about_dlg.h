// The about box (template 100): the application icon, the program's name
// and version, one line on what it is, and an OK button that closes it.
//
// Threads: user-interface thread only.
#pragma once

#include <QDialog>

class CAboutDlg : public QDialog {
    Q_OBJECT

  public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    // Runs the box modally; 1 when closed with OK, 2 otherwise.
    int DoModal();
    QWidget* GetDlgItem(int id) const;
};
