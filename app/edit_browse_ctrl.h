// A path box with a browse button inside its right end; the button opens a
// file chooser and puts the chosen path into the box.
//
// Threads: user-interface thread only.
#pragma once

#include <QLineEdit>
#include <QString>
#include <functional>

class QToolButton;

class CEditBrowseCtrl : public QLineEdit {
    Q_OBJECT

  public:
    // Returns the chosen path, or an empty text when the user cancelled.
    using FileChooser = std::function<QString(QWidget* parent, const QString& currentPath)>;

    explicit CEditBrowseCtrl(QWidget* parent = nullptr);

    // Replaces the file dialog (tests); an empty function restores it.
    void SetFileChooser(FileChooser chooser);
    QToolButton* BrowseButton() const { return browseButton; }

    void OnBrowse();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void PlaceButton();

    QToolButton* browseButton;
    FileChooser chooser;
};
