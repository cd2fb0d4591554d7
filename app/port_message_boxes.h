// Shows the serial link's failure messages as Qt message boxes.
//
// ShowModal runs on the user-interface thread and returns when the box is
// closed. Post comes from a port worker: the box is shown on the
// user-interface thread without blocking the window (a worker's box belongs
// to the owner window, so the window's modal run does not block the box
// either), and `closed` is called once the user dismisses it. Shutdown (the
// window closing) closes every box still open and calls every pending
// `closed`, so no worker stays waiting; a Post after it calls `closed` at
// once.
//
// Threads: Post from any thread; everything else on the user-interface
// thread. Each `closed` is called exactly once.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "serial/port_messages.h"

class QWidget;

class CPortMessageBoxes : public QObject, public IPortMessagePresenter {
    Q_OBJECT

  public:
    // `owner` (may be null) parents every box.
    explicit CPortMessageBoxes(QWidget* owner);
    ~CPortMessageBoxes() override;

    void ShowModal(const std::string& text, const std::string& title, MessageIcon icon) override;
    void Post(const std::string& text, const std::string& title, MessageIcon icon,
              std::function<void()> closed) override;

    void Shutdown();

    // Posted boxes on screen now.
    int OpenBoxCount() const { return static_cast<int>(openBoxes.size()); }

  private:
    void ShowPosted(int id, const QString& text, const QString& title, QMessageBox::Icon icon);
    void Dismissed(int id);

    QWidget* owner;
    std::mutex mutex;  // guards the three fields below
    bool shutDown = false;
    int nextId = 0;
    std::map<int, std::function<void()>> pendingClosed;
    std::map<int, QPointer<QMessageBox>> openBoxes;  // user-interface thread only
};

// The toolkit's icon for a link message icon.
QMessageBox::Icon ToBoxIcon(MessageIcon icon);
