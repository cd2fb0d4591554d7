#include "app/varnel_dlg.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdlib>

#include "app/about_dlg.h"
#include "app/dialog_templates.h"
#include "app/edit_browse_ctrl.h"
#include "app/import_review_dlg.h"
#include "app/message_box.h"
#include "app/port_tooltip.h"
#include "app/resources.h"
#include "app/status_line.h"
#include "editing/gbk_text.h"
#include "editing/import_review.h"
#include "editing/param_file.h"
#include "editing/program_path.h"
#include "os/com_names.h"
#include "serial/discovery/com_ports.h"
#include "serial/discovery/port_notices.h"
#include "serial/serial_link.h"
#include "serial/serialport.h"

CVarnelDlg* g_mainWindow = nullptr;

namespace {

QString ObjectNameOf(int id) {
    return QStringLiteral("control%1").arg(id);
}

}  // namespace

CVarnelDlg::CVarnelDlg(QWidget* parent)
    : QDialog(parent),
      valueEditor(paramTable, *this),
      currentItem(valueEditor.currentItem),
      displayMode(valueEditor.displayMode),
      sequencer(paramTable, *this, serialLink),
      portMessages(this),
      // The window's trace lines go to standard output.
      serialLink(&sequencer, &portMessages, SystemSerialBackends(), CPortTrace(stdout)) {
    sequencer.SetVerifyAfterStore(true);
}

CVarnelDlg::~CVarnelDlg() {
    ShutDown();
}

// ---------------------------------------------------------------- creation

bool CVarnelDlg::Create() {
    if (units) return true;
    if (!CreateControls()) return false;
    OnInitDialog();
    DeferTextCursors();
    return true;
}

// The text boxes' I-beam cursor is read from the cursor theme (three theme
// files, one of them 50 KB) when the window first shows them, ahead of the
// first frame: the boxes take it once the window is on screen.
void CVarnelDlg::DeferTextCursors() {
    for (QWidget* widget : findChildren<QWidget*>()) {
        if (widget->testAttribute(Qt::WA_SetCursor) &&
            widget->cursor().shape() == Qt::IBeamCursor) {
            deferredTextCursors.emplace_back(widget);
            widget->unsetCursor();
        }
    }
}

int CVarnelDlg::DoModal() {
    if (!Create()) return kResultFailed;
    return exec() == QDialog::Accepted ? kResultOk : kResultCancel;
}

// Template 102: popup with caption, window menu and sizing frame, no
// minimise or maximise box, in the task bar.
bool CVarnelDlg::CreateControls() {
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromUtf8(kVarnelDialogTemplate.caption));
    setFont(DialogFont());
    units = std::make_unique<CDialogUnits>(font());

    QWidget* previousStop = nullptr;
    for (const ControlTemplate& control : kVarnelDialogControls) {
        const QString text = QString::fromUtf8(Tr(control.text));
        QRect rect = units->Rect(control.x, control.y, control.cx, control.cy);
        QWidget* widget = nullptr;
        switch (control.kind) {
            case ControlKind::ComboBox: {
                // Drop-down with an edit field, sorted list (kept sorted by
                // the port list), vertical scroll bar. The template's height
                // is that of the dropped list.
                auto* combo = new QComboBox(this);
                combo->setEditable(true);
                combo->setInsertPolicy(QComboBox::NoInsert);
                combo->setDuplicatesEnabled(false);
                const int fieldHeight = combo->sizeHint().height();
                const int itemHeight = qMax(1, combo->fontMetrics().height() + 2);
                combo->setMaxVisibleItems(qMax(1, (rect.height() - fieldHeight) / itemHeight));
                rect.setHeight(fieldHeight);
                widget = combo;
                break;
            }
            case ControlKind::TreeView: {
                // Border and horizontal scroll bar; no lines, no expand buttons.
                auto* tree = new QTreeWidget(this);
                tree->setColumnCount(1);
                tree->setHeaderHidden(true);
                tree->setRootIsDecorated(false);
                tree->setItemsExpandable(true);
                tree->setExpandsOnDoubleClick(true);
                tree->setSelectionMode(QAbstractItemView::SingleSelection);
                tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
                tree->header()->setStretchLastSection(false);
                tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
                tree->setFrameShape(QFrame::StyledPanel);
                widget = tree;
                break;
            }
            case ControlKind::PushButton:
            case ControlKind::DefaultPushButton: {
                // No default button: Enter presses the focused button only
                // (see keyPressEvent).
                auto* button = control.id == IDC_SUBMIT_PARAMS ? new CHighlightButton(text, this)
                                                               : new QPushButton(text, this);
                button->setAutoDefault(false);
                widget = button;
                break;
            }
            case ControlKind::EditBox: {
                // Multi-line, border, vertical scroll bar, horizontal
                // auto-scroll (no wrapping); Enter inserts a line break.
                // The scroll bar of the empty box comes after the first
                // frame (FinishStart): its gradient is the one fill of that
                // frame large enough for the toolkit to start a pool of
                // threads for.
                auto* edit = new QPlainTextEdit(this);
                edit->setLineWrapMode(QPlainTextEdit::NoWrap);
                edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                edit->setTabChangesFocus(true);
                widget = edit;
                break;
            }
            case ControlKind::RadioButton: {
                auto* radio = new QRadioButton(text, this);
                radio->setAutoExclusive(true);  // 1005 and 1006 are one group
                widget = radio;
                break;
            }
            case ControlKind::StaticText: {
                auto* label = new QLabel(text, this);
                label->setTextFormat(Qt::PlainText);
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                widget = label;
                break;
            }
            case ControlKind::FileBrowse:
                widget = new CEditBrowseCtrl(this);
                break;
            case ControlKind::Icon:
                break;
        }
        if (widget == nullptr) return false;
        widget->setObjectName(ObjectNameOf(control.id));
        widget->setGeometry(rect);
        if (control.id != IDC_STATIC) controls.emplace(control.id, widget);
        // The tab order is the template order of the controls that take focus.
        if (widget->focusPolicy() & Qt::TabFocus) {
            if (previousStop != nullptr) setTabOrder(previousStop, widget);
            previousStop = widget;
        }
    }

    resize(units->X(kVarnelDialogTemplate.cx), units->Y(kVarnelDialogTemplate.cy));
    // Smaller than its template, the window would bring the value box up
    // over the radio buttons and the status line down over the buttons.
    setMinimumSize(size());
    layoutHeight = height();
    valueEditOrigin = controls.at(IDC_VALUE_EDIT)->pos();
    // An addition below the template's controls, fed by the sequencer.
    statusLine = new CStatusLine(this, *units, paramTable);
    sequencer.SetWriteGuard(&writeBackup);
    statusLine->SetBackup(&writeBackup);
    windowJournal.SetInner(statusLine);
    sequencer.SetObserver(&windowJournal);
    portMessages.SetModalShownListener([this](const std::string& text) {
        statusLine->OnPortMessageShown(text);
        windowJournal.OnPortMessageShown(text);
    });
    portMessages.SetPostedListener([this](const QString& text) {
        windowJournal.OnPortFailure(PortNumberOfFailureText(text), text.toStdString());
    });
    return true;
}

QWidget* CVarnelDlg::GetDlgItem(int id) const {
    auto found = controls.find(id);
    return found == controls.end() ? nullptr : found->second;
}

void CVarnelDlg::DoDataExchange() {
    portCombo = qobject_cast<QComboBox*>(GetDlgItem(IDC_PORT_COMBO));
    valueEdit = qobject_cast<QPlainTextEdit*>(GetDlgItem(IDC_VALUE_EDIT));
    paramTree = qobject_cast<QTreeWidget*>(GetDlgItem(IDC_PARAM_TREE));
    setButton = qobject_cast<QPushButton*>(GetDlgItem(IDC_SET_PARAM));
    hexRadio = qobject_cast<QRadioButton*>(GetDlgItem(IDC_HEX_RADIO));
    fileBrowse = static_cast<CEditBrowseCtrl*>(GetDlgItem(IDC_FILE_BROWSE));
    submitButton = static_cast<CHighlightButton*>(GetDlgItem(IDC_SUBMIT_PARAMS));
}

bool CVarnelDlg::OnInitDialog() {
    // 1. What the dialog base does: bind the members, route the messages.
    DoDataExchange();
    ConnectMessages();

    // 2. The window menu gets the about item (a context menu here: window
    //    managers keep their own menu).
    systemMenu = new QMenu(this);
    const QString aboutText = LoadString(IDS_ABOUTBOX);
    if (!aboutText.isEmpty()) {
        systemMenu->addSeparator();
        QAction* about = systemMenu->addAction(aboutText);
        connect(about, &QAction::triggered, this, [this]() { OnSysCommand(IDM_ABOUTBOX); });
    }

    // 3. Big and small icon: set once the window is on screen (FinishStart).

    // 4. The parameter file beside the program (in the documents directory
    //    when the program is installed); not looked for here.
    filePath = GetUserFilePath(kParamFileName);
    fileBrowse->setText(QString::fromStdString(filePath));

    // 5. The ports present now, kept current by the port notices.
    FillPortList();

    // 6. Hexadecimal display.
    hexRadio->setChecked(true);
    displayMode = 1;

    // 7. Nothing waits to be submitted.
    SetSubmitHighlight(kSubmitNothingWaiting);
    return true;
}

// The message routing of the window, in the order of its message map.
void CVarnelDlg::ConnectMessages() {
    auto* getParamList = qobject_cast<QPushButton*>(GetDlgItem(IDC_GET_PARAM_LIST));
    auto* exportButton = qobject_cast<QPushButton*>(GetDlgItem(IDC_EXPORT_FILE));
    auto* asciiRadio = qobject_cast<QRadioButton*>(GetDlgItem(IDC_ASCII_RADIO));
    auto* importButton = qobject_cast<QPushButton*>(GetDlgItem(IDC_IMPORT_FILE));

    connect(getParamList, &QPushButton::clicked, this, [this]() { OnReadButton(); });
    connect(exportButton, &QPushButton::clicked, this, [this]() { OnExportButton(); });
    connect(setButton, &QPushButton::clicked, this, [this]() { valueEditor.OnSetClicked(); });
    connect(paramTree, &QTreeWidget::currentItemChanged, this, [this]() { OnParamSelected(); });
    connect(submitButton, &QPushButton::clicked, this, [this]() { OnSubmitButton(); });
    connect(hexRadio, &QRadioButton::clicked, this, [this]() { valueEditor.OnHexModeClicked(); });
    connect(asciiRadio, &QRadioButton::clicked, this,
            [this]() { valueEditor.OnAsciiModeClicked(); });
    connect(importButton, &QPushButton::clicked, this, [this]() { OnImportButton(); });
    // Text put into the box by the program is blocked in SetValueText, so
    // this reports the user's changes only.
    connect(valueEdit, &QPlainTextEdit::textChanged, this,
            [this]() { valueEditor.OnValueEdited(); });
    connect(portCombo, &QComboBox::currentTextChanged, this, [this]() { ShowPortPath(); });
    paramTree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(paramTree, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (QMenu* menu = ParamContextMenu(paramTree->itemAt(at))) {
            menu->popup(paramTree->viewport()->mapToGlobal(at));
        }
    });
}

// ---------------------------------------------------------------- window menu

void CVarnelDlg::OnSysCommand(unsigned id) {
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout(this);
        dlgAbout.DoModal();
    }
    // Every other command (move, size, close) belongs to the window manager.
}

void CVarnelDlg::contextMenuEvent(QContextMenuEvent* event) {
    if (systemMenu == nullptr || systemMenu->isEmpty()) {
        event->ignore();
        return;
    }
    systemMenu->popup(event->globalPos());
    event->accept();
}

// ---------------------------------------------------------------- keys and size

// Escape closes the window (the dialog base). Enter presses the push button
// that has the focus; anywhere else but the value box, which takes it as a
// line break, it closes the window like OK.
void CVarnelDlg::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool plain = event->modifiers() == Qt::NoModifier ||
                       (event->modifiers() == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
    if (enter && plain) {
        if (auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
            button != nullptr && button->window() == this) {
            if (button->isEnabled()) button->click();
        } else {
            accept();
        }
        return;
    }
    QDialog::keyPressEvent(event);
}

// Only the value box moves: down by the whole change of the height.
void CVarnelDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (valueEdit == nullptr || layoutHeight == 0) return;
    valueEdit->move(valueEditOrigin.x(), valueEditOrigin.y() + height() - layoutHeight);
}

// ---------------------------------------------------------------- ports

// The entries' tooltips, which read each device's identity, follow the
// first paint (FinishStart).
void CVarnelDlg::FillPortList() {
    portList.FillPortList([this](int number) { return serialLink.ProbeSerialPort(number); });
    const QSignalBlocker blocker(portCombo);
    portCombo->clear();
    for (size_t index = 0; index < portList.entries().size(); ++index) {
        portCombo->insertItem(static_cast<int>(index),
                              QString::fromStdString(portList.entries()[index]));
    }
    SelectPort(portList.selection());
}

void CVarnelDlg::ShowPortTooltips() {
    for (int index = 0; index < portCombo->count(); ++index) ShowPortEntryTooltip(index);
    ShowPortPath();
}

// An entry's tooltip names the device its number stands for now.
void CVarnelDlg::ShowPortEntryTooltip(int index) {
    const int number = ParseComName(portCombo->itemText(index).toStdString());
    if (number > 0) {
        portCombo->setItemData(index, QString::fromStdString(PortTooltipForCom(number)),
                               Qt::ToolTipRole);
    }
}

// Notices are posted to this thread. A port that came or went between the
// list's fill and the start of the watch told nobody, so the list is
// checked against the ports present once the watch runs.
void CVarnelDlg::StartPortNotices() {
    portNotices = std::make_unique<CPortNotices>([this](bool arrived, int comNumber) {
        QMetaObject::invokeMethod(
            this, [this, arrived, comNumber]() { OnPortNotice(arrived, comNumber); },
            Qt::QueuedConnection);
    });
    CPortList present;
    present.FillPortList([this](int number) { return serialLink.ProbeSerialPort(number); });
    const auto numbers = [](const CPortList& list) {
        std::vector<int> listed;
        for (const std::string& text : list.entries()) {
            if (const int number = ParseComName(text); number > 0) listed.push_back(number);
        }
        return listed;
    };
    const std::vector<int> before = numbers(portList);
    const std::vector<int> now = numbers(present);
    for (int number : before) {
        if (std::find(now.begin(), now.end(), number) == now.end()) RemovePortEntry(number);
    }
    for (int number : now) {
        if (std::find(before.begin(), before.end(), number) == before.end()) {
            AddPortEntry(number);
        }
    }
}

// The first paint means the window is on screen. What the user does not see
// at once follows it, so that it does not hold up the window's first show:
// the icon the window manager shows, the port tooltips (each reads its
// device's identity), the watch on ports coming and going, the empty
// value box's scroll bar and the text boxes' cursor.
void CVarnelDlg::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    if (finishStartQueued) return;
    finishStartQueued = true;
    QTimer::singleShot(0, this, [this]() { FinishStart(); });
}

void CVarnelDlg::FinishStart() {
    if (closing) return;
    valueEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    for (const QPointer<QWidget>& widget : deferredTextCursors) {
        if (widget) widget->setCursor(Qt::IBeamCursor);
    }
    deferredTextCursors.clear();
    appIcon = LoadAppIcon();
    setWindowIcon(appIcon);
    ShowPortTooltips();
    StartPortNotices();
    startFinished = true;
}

// The port box's own tooltip tells what port its text names.
void CVarnelDlg::ShowPortPath() {
    const std::string identity = PortTooltipForCom(ParseComName(GetPortText()));
    portCombo->setToolTip(QString::fromStdString(identity));
}

void CVarnelDlg::OnPortNotice(bool arrived, int comNumber) {
    if (closing) return;
    if (arrived) {
        AddPortEntry(comNumber);
    } else {
        RemovePortEntry(comNumber);
    }
}

// An arrival may be another device under a number already listed: the
// entry's identity is read again every time.
void CVarnelDlg::AddPortEntry(int comNumber) {
    const int added = portList.AddPortEntry(comNumber);
    if (added >= 0) {
        InsertPortItem(added, portList.entries()[static_cast<size_t>(added)]);
    } else {
        const int index = portCombo->findText(QString::fromStdString(ComName(comNumber)));
        if (index >= 0) ShowPortEntryTooltip(index);
    }
    SelectPort(portList.selection());
    ShowPortPath();
}

// The entry is selected, then deleted: the edit field keeps its text, and
// no other entry is selected in its place.
void CVarnelDlg::RemovePortEntry(int comNumber) {
    const int removed = portList.RemovePortEntry(comNumber);
    if (removed < 0) return;
    const QString removedText = portCombo->itemText(removed);
    portCombo->removeItem(removed);
    portCombo->setCurrentIndex(-1);
    portCombo->setEditText(removedText);
}

void CVarnelDlg::InsertPortItem(int index, const std::string& text) {
    portCombo->insertItem(index, QString::fromStdString(text));
    ShowPortEntryTooltip(index);
}

void CVarnelDlg::SelectPort(int index) {
    portCombo->setCurrentIndex(index);
    if (index < 0) portCombo->setEditText(QString());
}

std::string CVarnelDlg::GetPortText() {
    return portCombo->currentText().toStdString();
}

// ---------------------------------------------------------------- tree and value

void CVarnelDlg::BuildParamTree() {
    // Deleting the selected node is a change of the selection to none.
    paramTree->setCurrentItem(nullptr);
    paramTree->clear();
    rootItem = new QTreeWidgetItem(paramTree, QStringList(QString::fromUtf8(Tr(kParamTreeRoot))));
    for (const std::string& name : ParamTreeNames(paramTable)) {
        // Names are the device's 8-bit text, shown the way the value box
        // shows 8-bit text.
        new QTreeWidgetItem(rootItem, QStringList(QString::fromStdString(GbkBytesToText(name))));
    }
    rootItem->setExpanded(false);
    RefreshParamMarks();
}

void CVarnelDlg::ClearParamTree() {
    paramTree->setCurrentItem(nullptr);
    paramTree->clear();
    rootItem = nullptr;
}

namespace {

// The marks beside a parameter's name: a dot for a change waiting, a cross
// for a write the device refused. Drawn, so no image file is read for them.
QIcon MarkIcon(bool refused) {
    constexpr int kMarkSize = 16;
    QPixmap pixmap(kMarkSize, kMarkSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (refused) {
        painter.setPen(QPen(QColor(200, 0, 0), 3));
        painter.drawLine(4, 4, 12, 12);
        painter.drawLine(12, 4, 4, 12);
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(230, 120, 0));
        painter.drawEllipse(QRectF(3.5, 3.5, 9, 9));
    }
    return QIcon(pixmap);
}

}  // namespace

// Each node shows whether its parameter waits for submit or was refused.
void CVarnelDlg::RefreshParamMarks() {
    if (rootItem == nullptr) return;
    for (int i = 0; i < rootItem->childCount(); ++i) {
        QTreeWidgetItem* node = rootItem->child(i);
        const std::string name = TextToGbkBytes(node->text(0).toStdString());
        const ParamItem* entry = FindParam(paramTable, name);
        const bool pending = entry != nullptr && entry->pending == 1;
        const bool refused = pending && !entry->refusal.empty();
        if (refused) {
            node->setIcon(0, MarkIcon(true));
            node->setToolTip(0, QString::fromUtf8(Tr(kRefusedTooltip))
                                    .arg(QString::fromStdString(GbkBytesToText(entry->refusal))));
        } else if (pending) {
            node->setIcon(0, MarkIcon(false));
            node->setToolTip(
                0,
                QString::fromUtf8(Tr(kPendingTooltip)).arg(QString::fromStdString(entry->value)));
        } else {
            node->setIcon(0, QIcon());
            node->setToolTip(0, QString());
        }
    }
}

QMenu* CVarnelDlg::ParamContextMenu(QTreeWidgetItem* node) {
    if (node == nullptr || node == rootItem || ExchangeBusy()) return nullptr;
    const std::string name = TextToGbkBytes(node->text(0).toStdString());
    const ParamItem* entry = FindParam(paramTable, name);
    if (entry == nullptr || entry->pending != 1) return nullptr;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* takeBack = menu->addAction(QString::fromUtf8(Tr(kTakeBackChangeText)));
    connect(takeBack, &QAction::triggered, this, [this, name]() { TakeBackChange(name); });
    return menu;
}

// The value returns to the device's; submit stays red while others wait.
void CVarnelDlg::TakeBackChange(const std::string& name) {
    if (ExchangeBusy() || !::TakeBackChange(paramTable, name)) return;
    SetSubmitHighlight(HasPendingChanges(paramTable) ? kSubmitChangesWaiting
                                                     : kSubmitNothingWaiting);
    // The box shows the value again if this parameter is the one selected.
    OnParamSelected();
}

void CVarnelDlg::OnParamSelected() {
    QTreeWidgetItem* selected = paramTree->currentItem();
    if (selected == nullptr) {
        valueEditor.OnParamSelected(false, false, std::string());
        return;
    }
    valueEditor.OnParamSelected(true, selected->childCount() > 0, selected->text(0).toStdString());
}

// The value editor decides what a line break or a control picture in the
// box stands for; the box only holds the text.
std::string CVarnelDlg::GetValueText() {
    return valueEdit->toPlainText().toStdString();
}

// A rejected character is taken off the end of what was typed: the caret
// stays where it was (at most the new end), not at the start.
void CVarnelDlg::SetValueText(const std::string& text) {
    const QSignalBlocker blocker(valueEdit);
    const QString newText = QString::fromStdString(text);
    const QString oldText = valueEdit->toPlainText();
    const int caret = valueEdit->textCursor().position();
    valueEdit->setPlainText(newText);
    if (newText.size() < oldText.size() && oldText.startsWith(newText)) {
        QTextCursor cursor = valueEdit->textCursor();
        cursor.setPosition(qMin(caret, static_cast<int>(newText.size())));
        valueEdit->setTextCursor(cursor);
    }
}

void CVarnelDlg::ShowValueBox(bool shown) {
    valueEdit->setVisible(shown);
}

void CVarnelDlg::ShowSetButton(bool shown) {
    setButton->setVisible(shown);
}

void CVarnelDlg::SetInputLengthLabel(const std::string& text) {
    static_cast<QLabel*>(GetDlgItem(IDC_INPUT_LENGTH))->setText(QString::fromStdString(text));
}

void CVarnelDlg::SetMaxLengthLabel(const std::string& text) {
    static_cast<QLabel*>(GetDlgItem(IDC_MAX_LENGTH))->setText(QString::fromStdString(text));
}

// Red and enabled while changes wait, grey and disabled otherwise; black
// text in every look. The button is repainted at once.
void CVarnelDlg::SetSubmitHighlight(int mode) {
    if (mode == kSubmitChangesWaiting || mode == kSubmitNothingWaiting) {
        changesWaiting = mode == kSubmitChangesWaiting;
        submitButton->SetHighlighted(changesWaiting);
        submitButton->repaint();
        submitButton->setEnabled(changesWaiting);
    }
    RefreshParamMarks();
}

// ---------------------------------------------------------------- file buttons

// A click while a chain runs is not taken: a second chain on the same port
// would take the first one's replies for its own. A device silent past the
// status line's delay no longer holds the buttons, or an unplugged device
// would keep them dead for good.
bool CVarnelDlg::ExchangeBusy() const {
    if (!sequencer.ChainRunning()) return false;
    // A port that failed under the chain will not answer it either.
    const SerialPortInfo* record = sequencer.CurrentRecord();
    if (record->serialPort != nullptr && !record->serialPort->IsOpen()) return false;
    return !(statusLine != nullptr && statusLine->DeviceSilent());
}

// As closing does: Set changes that wait for submit go only if the user
// says so; then the read replaces them with the device's values.
bool CVarnelDlg::ConfirmDiscard() {
    if (!changesWaiting) return true;
    ++messageDepth;
    const bool discard =
        AskYesNo(this, QString::fromUtf8(Tr(kDiscardUnsubmittedQuestion)), ApplicationTitle());
    --messageDepth;
    ResumeFrameTasks();
    if (!discard) return false;
    for (ParamItem& item : paramTable) {
        if (!item.name.empty() && item.pending == 1) ::TakeBackChange(paramTable, item.name);
    }
    SetSubmitHighlight(kSubmitNothingWaiting);
    return true;
}

// A port that opens again takes away the boxes of its earlier failures.
void CVarnelDlg::AfterExchangeStarted(int chainsBefore) {
    if (sequencer.ChainsStarted() != chainsBefore) {
        portMessages.CloseBoxesOfPort(sequencer.CurrentComNumber());
    }
}

void CVarnelDlg::OnReadButton() {
    if (ExchangeBusy() || !ConfirmDiscard()) return;
    const int before = sequencer.ChainsStarted();
    sequencer.OnGetParamList();
    AfterExchangeStarted(before);
}

void CVarnelDlg::OnExportButton() {
    if (ExchangeBusy() || !ConfirmDiscard()) return;
    const int before = sequencer.ChainsStarted();
    statusLine->WatchFileButton(false, ParamFileExportPath(),
                                [this]() { OnExportClicked(sequencer); });
    AfterExchangeStarted(before);
}

// Every write is on record before its first command leaves; a write that
// cannot be is not sent. A port box that names no port sends nothing.
void CVarnelDlg::OnSubmitButton() {
    if (ExchangeBusy()) return;
    const int number = PortNumberOfEntry(GetPortText());
    std::string error;
    if (number > 0 && !windowJournal.Begin(kJournalOperationSubmit, number, true, error)) {
        RefuseForJournal(error);
        return;
    }
    const int before = sequencer.ChainsStarted();
    sequencer.OnSubmitParams();
    // Refused before anything left: the reason was shown and is on record.
    if (sequencer.ChainsStarted() == before) windowJournal.Fail("nothing was sent");
    AfterExchangeStarted(before);
}

// Import: the path is taken, the file checked, waiting changes confirmed
// away, then the read after which the file is read into the table.
void CVarnelDlg::OnImportButton() {
    if (ExchangeBusy()) return;
    filePath = fileBrowse->text().toStdString();
    if (!CheckImportFileBeforeRead() || !JournalReady() || !ConfirmDiscard()) return;
    StartImportRead();
}

// An import writes: without a journal to record it in, the device is not
// even read.
bool CVarnelDlg::JournalReady() {
    std::string error;
    if (windowJournal.StoreReady(error)) return true;
    RefuseForJournal(error);
    return false;
}

void CVarnelDlg::RefuseForJournal(const std::string& error) {
    ShowMessage(QString::fromUtf8(Tr(kJournalRefusedFormat))
                    .arg(QString::fromStdString(error))
                    .toStdString());
}

// A file that cannot be imported is refused here, once, before the device
// is read.
bool CVarnelDlg::CheckImportFileBeforeRead() {
    const std::string refusal = ImportFileRefusal(filePath);
    if (refusal.empty()) return true;
    ShowMessage(refusal);
    return false;
}

void CVarnelDlg::StartImportRead() {
    const int before = sequencer.ChainsStarted();
    statusLine->WatchFileButton(true, filePath, [this]() {
        OnImportClicked(sequencer, filePath,
                        [this](const std::string& text) { ShowMessage(text); });
    });
    AfterExchangeStarted(before);
}

void CVarnelDlg::ExportParamFile() {
    const std::string path = ParamFileExportPath();
    ::ExportParamFile(paramTable, path, [this, &path](const std::string& text) {
        if (statusLine != nullptr) statusLine->OnExported(path, text == Tr(kExportDoneMessage));
        ShowMessage(text);
    });
}

void CVarnelDlg::ImportParamFile() {
    importAsRead = paramTable;
    ::ImportParamFile(paramTable, filePath, [this](const std::string& text) { ShowMessage(text); });
    if (statusLine != nullptr) statusLine->OnImported(filePath);
}

// The file has been read into the table; nothing has been sent. The
// operator sees what would change and ticks what goes; what is left out
// returns to the values read. Frames wait meanwhile, as for any box.
bool CVarnelDlg::ConfirmImport() {
    ImportReview review = ReviewImportChanges(importAsRead, paramTable);
    // Nothing marked at all: the import says so itself, as it always has.
    if (review.changes.empty() && review.equal == 0) return true;
    std::vector<std::string> chosen;
    if (review.changes.empty()) {
        ShowMessage(Tr(kImportNoDifferenceMessage));
    } else {
        // The file is read once more only for the counts the review shows.
        CountImportFileKeys(importAsRead, paramTable, filePath, review);
        ++messageDepth;
        CImportReviewDlg reviewDlg(review, this);
        if (reviewDlg.exec() == QDialog::Accepted) chosen = reviewDlg.Chosen();
        --messageDepth;
        ResumeFrameTasks();
    }
    int kept = KeepChosenChanges(paramTable, importAsRead, chosen);
    // The chosen values go only once they are on record.
    std::string error;
    if (kept > 0 && !closing &&
        !windowJournal.Begin(kJournalOperationImport, sequencer.CurrentComNumber(), false, error)) {
        kept = KeepChosenChanges(paramTable, importAsRead, {});
        RefuseForJournal(error);
    }
    if (statusLine != nullptr) statusLine->OnImported(filePath);
    return kept > 0 && !closing;
}

// ---------------------------------------------------------------- messages and frames

void CVarnelDlg::ShowMessage(const std::string& text) {
    if (statusLine != nullptr) statusLine->OnMessageShown(text);
    // A box while a write is on record tells why it ended without passing.
    windowJournal.Fail(text);
    ++messageDepth;
    ShowMessageBox(this, QString::fromStdString(text), ApplicationTitle(), QMessageBox::NoIcon);
    --messageDepth;
    ResumeFrameTasks();
}

// Frames that waited for a box are handled once the last box is closed.
void CVarnelDlg::ResumeFrameTasks() {
    if (messageDepth == 0 && !frameTasks.empty()) {
        QMetaObject::invokeMethod(
            this, [this]() { RunFrameTasks(); }, Qt::QueuedConnection);
    }
}

void CVarnelDlg::PostToUi(std::function<void()> task) {
    QMetaObject::invokeMethod(
        this,
        [this, task = std::move(task)]() mutable {
            if (closing) return;
            frameTasks.push_back(std::move(task));
            RunFrameTasks();
        },
        Qt::QueuedConnection);
}

void CVarnelDlg::RunFrameTasks() {
    while (!closing && messageDepth == 0 && !frameTasks.empty()) {
        std::function<void()> task = std::move(frameTasks.front());
        frameTasks.pop_front();
        task();
        // A reply may have confirmed or refused a write.
        RefreshParamMarks();
    }
}

// ---------------------------------------------------------------- closing

// Enter, Escape and the close box all end here. With Set changes waiting
// for submit the user is asked first; No keeps the window open.
void CVarnelDlg::done(int result) {
    if (!ConfirmLeave()) return;
    ShutDown();
    QDialog::done(result);
}

// A stop signal: the window closes as on Yes to the close question. Boxes
// that are up are answered with their cancel; their callers then go on
// into a window that is closing.
void CVarnelDlg::CloseOnStopSignal() {
    closing = true;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget == this || !widget->isVisible()) continue;
        if (auto* box = qobject_cast<QDialog*>(widget)) box->reject();
    }
    done(kResultCancel);
}

// Frames wait while the question is up, as they do for any box.
bool CVarnelDlg::ConfirmLeave() {
    if (closing || !changesWaiting) return true;
    ++messageDepth;
    const bool leave =
        AskYesNo(this, QString::fromUtf8(Tr(kLeaveUnsubmittedQuestion)), ApplicationTitle());
    --messageDepth;
    if (!leave) ResumeFrameTasks();
    return leave;
}

// Frames still on their way are dropped, the port workers' boxes are closed
// (which releases a worker waiting for one), then every worker is stopped
// and joined, so none reaches the sequencer once the window is gone.
void CVarnelDlg::ShutDown() {
    closing = true;
    frameTasks.clear();
    sequencer.SetObserver(nullptr);
    windowJournal.Shutdown();
    if (statusLine != nullptr) statusLine->Stop();
    if (shutDown) return;
    shutDown = true;
    portNotices.reset();
    portMessages.Shutdown();
    serialLink.StopAll();
}
