#include "app/port_message_boxes.h"

#include <QRegularExpression>
#include <utility>
#include <vector>

#include "app/message_box.h"

QMessageBox::Icon ToBoxIcon(MessageIcon icon) {
    return icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon;
}

namespace {

// A box without a title of its own takes the application's.
QString BoxTitle(const std::string& title) {
    return title.empty() ? ApplicationTitle() : QString::fromStdString(title);
}

}  // namespace

CPortMessageBoxes::CPortMessageBoxes(QWidget* owner) : owner(owner) {}

CPortMessageBoxes::~CPortMessageBoxes() {
    Shutdown();
}

// The worker's texts begin "COM<n> ERROR_..." or end with a "Port: <n>" line.
int PortNumberOfFailureText(const QString& text) {
    static const QRegularExpression leading(QStringLiteral("^COM(\\d+)\\b"));
    static const QRegularExpression trailing(QStringLiteral("(?:^|\\n)Port: (\\d+)\\s*$"));
    QRegularExpressionMatch match = leading.match(text);
    if (!match.hasMatch()) match = trailing.match(text);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

void CPortMessageBoxes::ShowModal(const std::string& text, const std::string& title,
                                  MessageIcon icon) {
    if (modalShown) modalShown(text);
    ShowMessageBox(owner, QString::fromStdString(text), BoxTitle(title), ToBoxIcon(icon));
}

void CPortMessageBoxes::Post(const std::string& text, const std::string& title, MessageIcon icon,
                             std::function<void()> closed) {
    int id = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!shutDown) {
            id = ++nextId;
            pendingClosed.emplace(id, std::move(closed));
        }
    }
    if (id == 0) {
        if (closed) closed();
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, id, text = QString::fromStdString(text), title = BoxTitle(title),
         boxIcon = ToBoxIcon(icon)]() { ShowPosted(id, text, title, boxIcon); },
        Qt::QueuedConnection);
}

void CPortMessageBoxes::ShowPosted(int id, const QString& text, const QString& title,
                                   QMessageBox::Icon icon) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (shutDown || pendingClosed.count(id) == 0) return;
    }
    if (postedShown) postedShown(text);
    for (const auto& [openId, open] : openBoxes) {
        if (open && open->text() == text && open->windowTitle() == title) {
            Dismissed(id);  // the same failure is on screen already
            return;
        }
    }
    // The window runs modally and blocks input to every window that is not
    // its own: the box belongs to the window so that it can be answered,
    // and stays non-modal so that the window stays usable too.
    auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, owner);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    connect(box, &QMessageBox::finished, this, [this, id]() { Dismissed(id); });
    openBoxes.emplace(id, box);
    box->show();
}

void CPortMessageBoxes::Dismissed(int id) {
    openBoxes.erase(id);
    std::function<void()> closed;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto pending = pendingClosed.find(id);
        if (pending == pendingClosed.end()) return;
        closed = std::move(pending->second);
        pendingClosed.erase(pending);
    }
    if (closed) closed();
}

void CPortMessageBoxes::CloseBoxesOfPort(int number) {
    std::vector<QPointer<QMessageBox>> toClose;
    for (const auto& [id, box] : openBoxes) {
        if (box && PortNumberOfFailureText(box->text()) == number) toClose.push_back(box);
    }
    // Closing a box dismisses it, which takes it out of openBoxes.
    for (const QPointer<QMessageBox>& box : toClose) {
        if (!box) continue;
        box->done(QMessageBox::Ok);
        box->deleteLater();
    }
}

void CPortMessageBoxes::Shutdown() {
    std::vector<std::function<void()>> release;
    {
        std::lock_guard<std::mutex> lock(mutex);
        shutDown = true;
        for (auto& [id, closed] : pendingClosed) release.push_back(std::move(closed));
        pendingClosed.clear();
    }
    for (auto& [id, box] : openBoxes) {
        if (!box) continue;
        box->disconnect(this);
        box->close();
    }
    openBoxes.clear();
    for (auto& closed : release) {
        if (closed) closed();
    }
}
