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
// A posted box whose text and title equal those of a box still on screen is
// not shown again (the port's failure text names the port, so one unplug
// gives one box however often the worker meets it); its `closed` is called
// at once. When a port opens again, CloseBoxesOfPort closes the boxes of its
// earlier failures that nobody answered.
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
    // Closes the posted boxes on screen whose text names COM `number`.
    void CloseBoxesOfPort(int number);
    // Told the text of every box shown with ShowModal (an open that failed).
    void SetModalShownListener(std::function<void(const std::string&)> listener) {
        modalShown = std::move(listener);
    }
    // Told the text of every posted failure as it reaches the window (a
    // port that failed under an exchange), shown again or not.
    void SetPostedListener(std::function<void(const QString&)> listener) {
        postedShown = std::move(listener);
    }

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
    std::function<void(const std::string&)> modalShown;
    std::function<void(const QString&)> postedShown;
};

// The COM number a port failure's text names ("COM<n> ..." at its start or
// a last line "Port: <n>"); 0 when it names none.
int PortNumberOfFailureText(const QString& text);

// The toolkit's icon for a link message icon.
QMessageBox::Icon ToBoxIcon(MessageIcon icon);
