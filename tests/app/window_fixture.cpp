/*
 * Runs a CVarnelDlg against a simulated device and lets a test act on it from inside the dialog's
 * modal loop. SetUp points the configuration, lock and state variables into a temporary directory
 * and installs the two message hooks, so both must precede the making of the window. RunMadeWindow
 * queues the test's function, enters DoModal, and keeps two timers running beside it, one for a
 * stuck run and one for import reviews. Boxes and questions collect in `messages` and `questions`,
 * which the waiting helpers read. Clicks and typing go through QTest events, while lookups read
 * the dialog's own members.
 */
#include "tests/app/window_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "app/status_line.h"

namespace {

// Far beyond what any test needs, and below the test runner's own limit.
constexpr int kModalRunLimitMs = 90000;
// How often the fixture looks for an import review to answer.
constexpr int kReviewLookMs = 20;
constexpr char kAnsweredMark[] = "answeredByTest";

// Every device of one test process gets its own number, so a port record
// left by an earlier test never meets a new device. COM2..COM49 are the
// numbers the window probes at start.
int NextComNumber() {
    static int next = 10;
    const int number = next;
    // Stays within 10..49: the call that returns 49 sets `next` back to 10, and the first call
    // returns 10.
    next = next >= 49 ? 10 : next + 1;
    return number;
}

}  // namespace

std::vector<QMessageBox*> VisibleBoxes() {
    std::vector<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box != nullptr && box->isVisible()) boxes.push_back(box);
    }
    return boxes;
}

// Key events pass through the box's own key handling, which setPlainText would bypass. Ctrl+A and
// Delete clear the old value first; otherwise the new text would be added to it. An empty `text`
// leaves the box empty.
void TypeInto(QPlainTextEdit* box, const QString& text) {
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, text);
}

void WindowTest::SetUp() {
    temp = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(temp->isValid());
    configHome = temp->filePath(QStringLiteral("config"));
    configHomeEnv.emplace("XDG_CONFIG_HOME", configHome.toUtf8().constData());
    // Port lock files go to the test's own directory, not the system's.
    const QString locks = temp->filePath(QStringLiteral("locks"));
    // Only the lock directory is made here. The state path is left free, and a test may put a
    // plain file there to make the journal unopenable.
    QDir().mkpath(locks);
    lockDirEnv.emplace("VARNEL_LOCK_DIR", locks.toUtf8().constData());
    // Backups taken before writes go to the test's own tree too.
    stateHomeEnv.emplace("XDG_STATE_HOME",
                         temp->filePath(QStringLiteral("state")).toUtf8().constData());
    SetMessageBoxHook([this](const MessageBoxRequest& request) { messages.push_back(request); });
    // The answer is read when the question is asked, so a test can change questionAnswer while the
    // window runs.
    SetQuestionHook([this](const MessageBoxRequest& request) {
        questions.push_back(request);
        return questionAnswer;
    });
}

// Also runs after a failed ASSERT in SetUp, so each step must cope with a member that was never
// filled. The window goes first, while its hooks, device and directories are still in place. The
// hooks capture `this` and must be cleared before the fixture dies.
void WindowTest::TearDown() {
    dlg.reset();
    device.Stop();
    SetMessageBoxHook({});
    lockDirEnv.reset();
    SetQuestionHook({});
    configHomeEnv.reset();
    stateHomeEnv.reset();
}

void WindowTest::RunWindow(const std::function<void()>& whileOpen) {
    dlg = std::make_unique<CVarnelDlg>();
    RunMadeWindow(whileOpen);
}

void WindowTest::RunMadeWindow(const std::function<void()>& whileOpen) {
    // The queued lambda captures locals by reference. That holds because DoModal below blocks this
    // function until the run is over.
    bool started = false;
    // Runs inside DoModal's loop, once it has begun.
    QTimer::singleShot(0, dlg.get(), [&]() {
        started = true;
        // The icon and the port watch follow the window's first paint.
        if (QTest::qWaitForWindowExposed(dlg.get()) &&
            QTest::qWaitFor([&]() { return dlg->StartFinished(); }, kGenerousWaitMs)) {
            whileOpen();
        } else {
            ADD_FAILURE() << "the window was not shown";
        }
        // An ASSERT that fails in `whileOpen` returns only from that function, so this step still
        // ends the modal run. `whileOpen` may itself have closed the window or dropped `dlg`,
        // hence both checks.
        if (dlg != nullptr && dlg->isVisible()) {
            questionAnswer = true;
            CloseWindow();
        }
    });
    // A box nobody can answer would keep the modal run going for ever.
    QTimer watchdog;
    watchdog.setInterval(kModalRunLimitMs);
    // The timer repeats: if closing everything did not end the run, it fires again after another
    // interval. It is a local, so the connection ends with this function.
    QObject::connect(&watchdog, &QTimer::timeout, [&]() {
        ADD_FAILURE() << "the window's modal run did not end in time";
        CloseEverythingOpen();
    });
    watchdog.start();
    // An import's review runs modally inside the window's run; it is
    // answered from there, once it is up.
    QTimer reviewWatch;
    reviewWatch.setInterval(kReviewLookMs);
    QObject::connect(&reviewWatch, &QTimer::timeout, [&]() {
        auto* review = qobject_cast<CImportReviewDlg*>(QApplication::activeModalWidget());
        if (review == nullptr || !review->isVisible() || review->property(kAnsweredMark).toBool()) {
            return;
        }
        // Marked before it is answered: an answer that lets events run would let this timer fire
        // again and find the same review still up, answering and counting it twice.
        review->setProperty(kAnsweredMark, true);
        ++reviewsShown;
        if (reviewAnswer) {
            reviewAnswer(*review);
        } else {
            QTest::mouseClick(review->WriteButton(), Qt::LeftButton);
        }
    });
    reviewWatch.start();
    g_mainWindow = dlg.get();
    modalResult = dlg->DoModal();
    g_mainWindow = nullptr;
    watchdog.stop();
    // Stays false when DoModal returns without its loop having run the queued lambda, so a test
    // whose body never ran cannot pass.
    EXPECT_TRUE(started);
}

void WindowTest::CloseWindow() {
    ASSERT_NE(dlg, nullptr);
    dlg->close();
}

// Every box and menu still up goes, then the window, whatever it asks.
void WindowTest::CloseEverythingOpen() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // The main window is skipped here and closed last, after the boxes that may be running on
        // top of it.
        if (widget != dlg.get() && widget->isVisible()) {
            if (auto* dialog = qobject_cast<QDialog*>(widget)) {
                dialog->reject();
            } else {
                widget->close();
            }
        }
    }
    if (dlg != nullptr && dlg->isVisible()) {
        questionAnswer = true;
        dlg->reject();
    }
}

int WindowTest::TakeComNumber() {
    return NextComNumber();
}

QString WindowTest::WriteProfile(const QString& fileName, const std::string& text) const {
    const QString path = temp->filePath(fileName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return QString();
    // The bytes are flushed when `file` is destroyed on return, so the caller can hand the path to
    // another process at once.
    file.write(text.data(), static_cast<qint64>(text.size()));
    return path;
}

bool WindowTest::StartDevice(const QStringList& extraArgs) {
    // Kept before the start, since DevicePortText and the tests' ChoosePort calls use it. The
    // device gets the same configHome that the window finds through XDG_CONFIG_HOME.
    comNumber = NextComNumber();
    return device.Start(comNumber, configHome, temp->path(), extraArgs);
}

bool WindowTest::StartDeviceWithProfile(const std::string& profile, const QStringList& extraArgs) {
    const QString path = WriteProfile(QStringLiteral("device.profile"), profile);
    return StartDevice(QStringList{QStringLiteral("--profile"), path} + extraArgs);
}

QAbstractButton* WindowTest::Button(int id) const {
    // Null when the id names no control or one of another type; Click checks for that.
    return qobject_cast<QAbstractButton*>(dlg->GetDlgItem(id));
}

QLabel* WindowTest::Label(int id) const {
    return qobject_cast<QLabel*>(dlg->GetDlgItem(id));
}

void WindowTest::Click(int id) {
    QAbstractButton* button = Button(id);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

bool WindowTest::ChoosePort(int number) {
    const QString text = QStringLiteral("COM%1").arg(number);
    // Index 0 does not count, as it is the entry for no port. findText matches whole texts, so
    // COM1 is not taken for COM10.
    if (!WaitFor([&]() { return dlg->portCombo->findText(text) > 0; })) return false;
    dlg->portCombo->setCurrentIndex(dlg->portCombo->findText(text));
    return true;
}

bool WindowTest::ReadParameters() {
    // A new message ends the wait early and means failure. With 2 messages before the click, a
    // refusal makes 3: the wait ends at once and the result is false.
    const size_t before = messages.size();
    QTest::mouseClick(Button(IDC_GET_PARAM_LIST), Qt::LeftButton);
    return WaitFor([&]() {
               return messages.size() > before ||
                      (dlg->rootItem != nullptr && dlg->rootItem->childCount() > 0);
           }) &&
           messages.size() == before;
}

QTreeWidgetItem* WindowTest::TreeNode(const std::string& name) const {
    if (dlg->rootItem == nullptr) return nullptr;
    for (int i = 0; i < dlg->rootItem->childCount(); ++i) {
        if (dlg->rootItem->child(i)->text(0).toStdString() == name) return dlg->rootItem->child(i);
    }
    return nullptr;
}

void WindowTest::Select(const std::string& name) {
    QTreeWidgetItem* node = TreeNode(name);
    ASSERT_NE(node, nullptr) << name;
    // An item under a collapsed root has no valid rectangle to click.
    dlg->rootItem->setExpanded(true);
    QTreeWidget* tree = dlg->paramTree;
    const QRect place = tree->visualItemRect(node);
    ASSERT_TRUE(place.isValid()) << name;
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, place.center());
    ASSERT_EQ(tree->currentItem(), node) << name;
}

// Leaves the value pending in the window's table; sending it takes a separate click on
// IDC_SUBMIT_PARAMS.
void WindowTest::SetValue(const std::string& name, const QString& hex) {
    Select(name);
    TypeInto(dlg->valueEdit, hex);
    Click(IDC_SET_PARAM);
}

std::string WindowTest::Status() const {
    return dlg->StatusLine()->Text().toStdString();
}

std::string WindowTest::BackupPath() const {
    const std::string text = Status();
    const std::string label = std::string(kStatusSeparator) + "备份: ";
    const size_t at = text.find(label);
    if (at == std::string::npos) return std::string();
    const size_t start = at + label.size();
    // Takes the text up to the next separator. If the backup is the last part, find gives npos and
    // substr stops at the end of the text. With start 20 and a separator at 35, the path is 15
    // bytes long.
    return text.substr(start, text.find(kStatusSeparator, start) - start);
}

const ParamItem* WindowTest::Entry(const std::string& name) const {
    for (const ParamItem& item : dlg->paramTable) {
        // Points into the window's own table, so look the entry up again after anything that
        // refills the table or destroys the window.
        if (item.name == name) return &item;
    }
    return nullptr;
}

std::vector<std::string> WindowTest::MessageTexts() const {
    std::vector<std::string> texts;
    for (const MessageBoxRequest& request : messages) texts.push_back(request.text.toStdString());
    return texts;
}

// Searches every message recorded since the test began, so an equal text from an earlier step
// satisfies it at once. To wait for a repeat, compare messages.size() instead.
bool WindowTest::WaitForMessage(const std::string& text, int timeoutMs) {
    return WaitFor(
        [&]() {
            return std::any_of(messages.begin(), messages.end(), [&](const MessageBoxRequest& r) {
                return r.text.toStdString() == text;
            });
        },
        timeoutMs);
}
