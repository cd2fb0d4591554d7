#include "app/varnel_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <cstdlib>

#include "app/about_dlg.h"
#include "app/described_tree.h"
#include "app/dialog_builder.h"
#include "app/dialog_templates.h"
#include "app/edit_browse_ctrl.h"
#include "app/import_review_dlg.h"
#include "app/message_box.h"
#include "app/port_tooltip.h"
#include "app/resources.h"
#include "app/status_line.h"
#include "app/typed_editor.h"
#include "descriptions/typed_value.h"
#include "descriptions/write_check.h"
#include "editing/gbk_text.h"
#include "editing/import_review.h"
#include "editing/param_file.h"
#include "editing/program_path.h"
#include "i18n/message_language.h"
#include "os/com_names.h"
#include "params/exchange_messages.h"
#include "serial/discovery/com_ports.h"
#include "serial/discovery/port_notices.h"
#include "serial/serial_link.h"
#include "serial/serialport.h"

CVarnelDlg* g_mainWindow = nullptr;

namespace {

// Below the template's height: the controls that give up height, those
// below them that rise, and how much height (dialog units) they may give,
// which leaves the value box some three lines.
constexpr int kShrinkingControls[] = {IDC_PARAM_TREE, IDC_VALUE_EDIT};
constexpr int kRisingControls[] = {IDC_GET_PARAM_LIST, IDC_SET_PARAM, IDC_SUBMIT_PARAMS};
constexpr int kValueBoxHeightToGive = 150;

// Where the controls that come with a description go (dialog units): the
// search box and the filter box over the top of the tree, which then
// starts below them; the typed form's radio button after ASCII.
constexpr int kSearchBoxRect[] = {48, 58, 134, 12};
constexpr int kChangedOnlyRect[] = {48, 72, 134, 10};
constexpr int kTreeTopWithFilters = 84;
constexpr int kTypedRadioRect[] = {350, 71, 44, 10};

// A typed value the description refuses; %1 says why.
constexpr char kTypedValueRefusedFormat[] = N_("无法设置该值: %1");
// Values a submit wrote that take effect only after a restart; %1 names them.
constexpr char kRebootRequiredFormat[] = N_("已写入的参数须重启设备后生效: %1");
// Lines of the description that does not fit the device or cannot be read.
constexpr char kDescriptionProblemsFormat[] = N_("参数说明文件: %1");

}  // namespace

CVarnelDlg::CVarnelDlg(QWidget* parent)
    : QDialog(parent),
      valueEditor(paramTable, *this),
      currentItem(valueEditor.currentItem),
      displayMode(valueEditor.displayMode),
      sequencer(paramTable, *this, serialLink),
      portMessages(this),
      // The window's trace lines go to standard output.
      serialLink(&timedSink, &portMessages, SystemSerialBackends(), CPortTrace(stdout)) {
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
    FitToScreen();
    return exec() == QDialog::Accepted ? kResultOk : kResultCancel;
}

// A screen lower than the template (1024x600) gets a window as low as its
// free height allows with room for the title bar, so that bar stays on it.
void CVarnelDlg::FitToScreen() {
    const QScreen* shown = screen();
    if (shown == nullptr) return;
    const QRect room = shown->availableGeometry();
    const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    const int fitting = room.height() - titleBar;
    if (height() <= fitting) return;
    resize(width(), qMax(minimumHeight(), fitting));
}

namespace {

// Drop-down with an edit field, sorted list (kept sorted by the port list),
// vertical scroll bar. The template's height is that of the dropped list.
QWidget* MakePortCombo(QWidget* parent, QRect& rect) {
    auto* combo = new QComboBox(parent);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setDuplicatesEnabled(false);
    const int fieldHeight = combo->sizeHint().height();
    const int itemHeight = qMax(1, combo->fontMetrics().height() + 2);
    combo->setMaxVisibleItems(qMax(1, (rect.height() - fieldHeight) / itemHeight));
    rect.setHeight(fieldHeight);
    return combo;
}

// Border and horizontal scroll bar; no lines, no expand buttons.
QWidget* MakeParamTree(QWidget* parent) {
    auto* tree = new QTreeWidget(parent);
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
    return tree;
}

// No default button: Enter presses the focused button only (see
// keyPressEvent). The submit button shows its look in colour.
QWidget* MakePushButton(const ControlTemplate& control, const QString& text, QWidget* parent) {
    QPushButton* button = control.id == IDC_SUBMIT_PARAMS ? new CHighlightButton(text, parent)
                                                          : new QPushButton(text, parent);
    button->setAutoDefault(false);
    return button;
}

// Multi-line, border, vertical scroll bar, horizontal auto-scroll (no
// wrapping); Enter inserts a line break. The scroll bar of the empty box
// comes after the first frame (FinishStart): its gradient is the one fill of
// that frame large enough for the toolkit to start a pool of threads for.
QWidget* MakeValueBox(QWidget* parent) {
    auto* edit = new QPlainTextEdit(parent);
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setTabChangesFocus(true);
    return edit;
}

QWidget* MakeStaticText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// The main window's control of each kind; template 102 has no icon.
QWidget* MakeWindowControl(const ControlTemplate& control, QWidget* parent, QRect& rect) {
    const QString text = QString::fromUtf8(Tr(control.text));
    switch (control.kind) {
        case ControlKind::ComboBox:
            return MakePortCombo(parent, rect);
        case ControlKind::TreeView:
            return MakeParamTree(parent);
        case ControlKind::PushButton:
        case ControlKind::DefaultPushButton:
            return MakePushButton(control, text, parent);
        case ControlKind::EditBox:
            return MakeValueBox(parent);
        case ControlKind::RadioButton: {
            auto* radio = new QRadioButton(text, parent);
            radio->setAutoExclusive(true);  // 1005 and 1006 are one group
            return radio;
        }
        case ControlKind::StaticText:
            return MakeStaticText(text, parent);
        case ControlKind::FileBrowse:
            return new CEditBrowseCtrl(parent);
        case ControlKind::Icon:
            break;
    }
    return nullptr;
}

}  // namespace

// Template 102: popup with caption, window menu and sizing frame, no
// minimise or maximise box, in the task bar.
bool CVarnelDlg::CreateControls() {
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromUtf8(kVarnelDialogTemplate.caption));
    setFont(DialogFont());
    units = std::make_unique<CDialogUnits>(font());
    if (!BuildDialogControls(this, *units, kVarnelDialogControls, MakeWindowControl, controls)) {
        return false;
    }
    language = CatalogLanguage() == "en" ? TextLanguage::English : TextLanguage::Chinese;
    CreateDescribedControls();
    // The path box's browse button is the stop after the box.
    auto* browse = static_cast<CEditBrowseCtrl*>(controls.at(IDC_FILE_BROWSE));
    setTabOrder(browse, browse->BrowseButton());

    resize(units->X(kVarnelDialogTemplate.cx), units->Y(kVarnelDialogTemplate.cy));
    layoutHeight = height();
    for (int id : kShrinkingControls) templateRects[id] = controls.at(id)->geometry();
    for (int id : kRisingControls) templateRects[id] = controls.at(id)->geometry();
    // Lower than its template (a 1024x600 screen), the tree and the value
    // box give up height down to a few lines, and what lies below them
    // rises with the bottom edge; below that every control would not fit.
    setMinimumSize(width(), layoutHeight - units->Y(kValueBoxHeightToGive));
    // An addition below the template's controls, fed by the sequencer.
    statusLine = new CStatusLine(this, *units, paramTable);
    sequencer.SetWriteGuard(this);
    statusLine->SetBackup(&writeBackup);
    statusLine->SetLastByteClock([this]() { return timedSink.LastByteTime(); });
    windowJournal.SetInner(statusLine);
    sequencer.SetObserver(&windowJournal);
    portMessages.SetModalShownListener([this](const std::string& text) {
        statusLine->OnPortMessageShown(text);
        windowJournal.OnPortMessageShown(text);
    });
    portMessages.SetPostedListener([this](const QString& text) {
        statusLine->OnPortFailure(PortNumberOfFailureText(text), text);
        MarkTableUnitLeft(PortNumberOfFailureText(text));
        windowJournal.OnPortFailure(PortNumberOfFailureText(text), text.toStdString());
    });
    return true;
}

// Made hidden; shown while a description applies (PlaceTree,
// OnParamSelected).
void CVarnelDlg::CreateDescribedControls() {
    const auto rect = [this](const int(&place)[4]) {
        return units->Rect(place[0], place[1], place[2], place[3]);
    };
    searchBox = new QLineEdit(this);
    searchBox->setPlaceholderText(QString::fromUtf8(Tr(kSearchPlaceholder)));
    searchBox->setGeometry(rect(kSearchBoxRect));
    searchBox->hide();
    changedOnlyBox = new QCheckBox(QString::fromUtf8(Tr(kChangedOnlyText)), this);
    changedOnlyBox->setGeometry(rect(kChangedOnlyRect));
    changedOnlyBox->hide();
    typedRadio = new QRadioButton(QString::fromUtf8(Tr(kTypedFormText)), this);
    typedRadio->setAutoExclusive(true);
    typedRadio->setGeometry(rect(kTypedRadioRect));
    typedRadio->hide();
    // Tab order: the filters before the tree, the third form after ASCII.
    setTabOrder(controls.at(IDC_PORT_COMBO), searchBox);
    setTabOrder(searchBox, changedOnlyBox);
    setTabOrder(controls.at(IDC_ASCII_RADIO), typedRadio);
    typedEditor = new CTypedEditor(this);
    typedEditor->setGeometry(controls.at(IDC_VALUE_EDIT)->geometry());
    typedEditor->hide();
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
    connect(setButton, &QPushButton::clicked, this, [this]() { OnSetButton(); });
    connect(paramTree, &QTreeWidget::currentItemChanged, this, [this]() { OnParamSelected(); });
    connect(submitButton, &QPushButton::clicked, this, [this]() { OnSubmitButton(); });
    connect(hexRadio, &QRadioButton::clicked, this, [this]() {
        LeaveTypedMode();
        valueEditor.OnHexModeClicked();
    });
    connect(asciiRadio, &QRadioButton::clicked, this, [this]() {
        LeaveTypedMode();
        valueEditor.OnAsciiModeClicked();
    });
    connect(typedRadio, &QRadioButton::clicked, this, [this]() { OnTypedModeClicked(); });
    connect(searchBox, &QLineEdit::textChanged, this, [this]() { FilterTree(); });
    connect(changedOnlyBox, &QCheckBox::toggled, this, [this]() { FilterTree(); });
    connect(importButton, &QPushButton::clicked, this, [this]() { OnImportButton(); });
    // Text put into the box by the program is blocked in SetValueText, so
    // this reports the user's changes only.
    connect(valueEdit, &QPlainTextEdit::textChanged, this,
            [this]() { valueEditor.OnValueEdited(); });
    connect(portCombo, &QComboBox::currentTextChanged, this, [this]() { ShowPortPath(); });
    paramTree->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu key (or Shift+F10) opens the menu of the selected node.
    paramTree->installEventFilter(this);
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

bool CVarnelDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == paramTree && event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() != QContextMenuEvent::Mouse) {
        QTreeWidgetItem* node = paramTree->currentItem();
        if (QMenu* menu = ParamContextMenu(node)) {
            const QPoint at = paramTree->visualItemRect(node).center();
            menu->popup(paramTree->viewport()->mapToGlobal(at));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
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
        QWidget* focused = QApplication::focusWidget();
        // A push button, or the path box's browse button.
        auto* button = qobject_cast<QPushButton*>(focused) != nullptr
                           ? qobject_cast<QAbstractButton*>(focused)
                           : (fileBrowse != nullptr && focused == fileBrowse->BrowseButton()
                                  ? fileBrowse->BrowseButton()
                                  : nullptr);
        if (button != nullptr && button->window() == this) {
            if (button->isEnabled()) button->click();
        } else {
            accept();
        }
        return;
    }
    QDialog::keyPressEvent(event);
}

// Taller than the template, only the value box moves: down by the whole
// change of the height. Lower, the tree and the value box shrink by it and
// the buttons below them rise by it, so each control stays in the window.
void CVarnelDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (valueEdit == nullptr || layoutHeight == 0) return;
    const int change = height() - layoutHeight;
    const int lost = qMax(0, -change);
    for (int id : kShrinkingControls) {
        controls.at(id)->setGeometry(templateRects.at(id).adjusted(0, 0, 0, -lost));
    }
    for (int id : kRisingControls) {
        controls.at(id)->setGeometry(templateRects.at(id).translated(0, -lost));
    }
    if (change > 0) valueEdit->move(templateRects.at(IDC_VALUE_EDIT).topLeft() + QPoint(0, change));
    PlaceTree();
    typedEditor->setGeometry(valueEdit->geometry());
}

// With a description the filters take the top of the tree's place. The
// search box gets its clear button when it is first shown: the button's
// icon is looked for in every icon theme directory, which would hold up the
// window's first frame for a box it does not show.
void CVarnelDlg::PlaceTree() {
    const bool filters = description.has_value();
    if (filters && !searchBox->isClearButtonEnabled()) searchBox->setClearButtonEnabled(true);
    searchBox->setVisible(filters);
    changedOnlyBox->setVisible(filters);
    if (layoutHeight == 0) return;
    // Without them (another device, read since) it has its whole place back.
    QRect tree = templateRects.at(IDC_PARAM_TREE);
    tree.setBottom(paramTree->geometry().bottom());
    if (filters) tree.setTop(units->Y(kTreeTopWithFilters));
    paramTree->setGeometry(tree);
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
        MarkTableUnitLeft(comNumber);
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
    ApplyDescription();
    FillTree();
}

void CVarnelDlg::FillTree() {
    // Deleting the selected node is a change of the selection to none.
    paramTree->setCurrentItem(nullptr);
    paramTree->clear();
    rootItem = new QTreeWidgetItem(paramTree, QStringList(RootText()));
    std::map<std::string, QTreeWidgetItem*> groups;
    for (const std::string& name : ParamTreeNames(paramTable)) {
        // Names are the device's 8-bit text, shown the way the value box
        // shows 8-bit text.
        const QString shown = QString::fromStdString(GbkBytesToText(name));
        if (!description) {
            new QTreeWidgetItem(rootItem, QStringList(shown));
            continue;
        }
        // Described: the node's text is more than the name, which it keeps
        // aside; a parameter with a group goes under the group's node.
        QTreeWidgetItem* parent = rootItem;
        const ParamDescription* param = DescriptionOf(name);
        const std::string group = param != nullptr ? param->group.In(language) : std::string();
        if (!group.empty()) {
            QTreeWidgetItem*& groupNode = groups[group];
            if (groupNode == nullptr) {
                groupNode =
                    new QTreeWidgetItem(rootItem, QStringList(QString::fromStdString(group)));
                groupNode->setData(0, Qt::UserRole, QByteArray());
                groupNode->setExpanded(true);
            }
            parent = groupNode;
        }
        auto* node = new QTreeWidgetItem(parent, QStringList(shown));
        node->setData(0, Qt::UserRole, QByteArray::fromStdString(name));
    }
    rootItem->setExpanded(false);
    PlaceTree();
    RefreshParamMarks();
}

std::string CVarnelDlg::NodeName(const QTreeWidgetItem* node) {
    if (node == nullptr) return std::string();
    const QVariant name = node->data(0, Qt::UserRole);
    if (name.isValid()) return name.toByteArray().toStdString();
    return TextToGbkBytes(node->text(0).toStdString());
}

namespace {

// The nodes that stand for parameters: the root's, and those of its groups.
std::vector<QTreeWidgetItem*> ParamNodes(QTreeWidgetItem* root) {
    std::vector<QTreeWidgetItem*> nodes;
    if (root == nullptr) return nodes;
    for (int i = 0; i < root->childCount(); ++i) {
        QTreeWidgetItem* child = root->child(i);
        if (child->childCount() == 0) {
            nodes.push_back(child);
            continue;
        }
        for (int j = 0; j < child->childCount(); ++j) nodes.push_back(child->child(j));
    }
    return nodes;
}

}  // namespace

QTreeWidgetItem* CVarnelDlg::ParamNode(const std::string& name) const {
    for (QTreeWidgetItem* node : ParamNodes(rootItem)) {
        if (NodeName(node) == name) return node;
    }
    return nullptr;
}

const ParamDescription* CVarnelDlg::DescriptionOf(const std::string& name) const {
    return description ? description->Find(name) : nullptr;
}

// The description is chosen again at every read: the device on the port
// may be another. What is wrong with it is told once.
void CVarnelDlg::ApplyDescription() {
    description.reset();
    if (descriptionSources.describeFile.empty() && descriptionSources.directories.empty()) return;
    DescriptionChoice choice = ChooseDescription(descriptionSources, paramTable);
    description = std::move(choice.description);
    QStringList fresh;
    for (const std::string& line : choice.messages) {
        if (std::find(toldDescriptionLines.begin(), toldDescriptionLines.end(), line) !=
            toldDescriptionLines.end()) {
            continue;
        }
        toldDescriptionLines.push_back(line);
        fresh
            << QString::fromUtf8(Tr(kDescriptionProblemsFormat)).arg(QString::fromStdString(line));
    }
    if (!fresh.isEmpty()) ShowMessage(fresh.join(QLatin1Char('\n')).toStdString());
}

// The search box's text and the filter box hide the parameters that do not
// fit them, and a group left empty.
void CVarnelDlg::FilterTree() {
    if (rootItem == nullptr || !description) return;
    const std::string search = searchBox->text().toStdString();
    const bool changedOnly = changedOnlyBox->isChecked();
    const auto shown = [&](QTreeWidgetItem* node) {
        const std::string name = NodeName(node);
        const ParamItem* entry = FindParam(paramTable, name);
        const ParamDescription* param = DescriptionOf(name);
        return MatchesSearch(GbkBytesToText(name), param, search) &&
               (!changedOnly || (entry != nullptr && ChangedFromDefault(*entry, param)));
    };
    // While a filter is on, what it found is open to see.
    const bool filtering = changedOnly || !QString::fromStdString(search).trimmed().isEmpty();
    for (int i = 0; i < rootItem->childCount(); ++i) {
        QTreeWidgetItem* child = rootItem->child(i);
        if (child->childCount() == 0) {
            child->setHidden(!shown(child));
            continue;
        }
        bool any = false;
        for (int j = 0; j < child->childCount(); ++j) {
            const bool one = shown(child->child(j));
            child->child(j)->setHidden(!one);
            any = any || one;
        }
        child->setHidden(!any);
        if (any && filtering) child->setExpanded(true);
    }
    if (filtering) rootItem->setExpanded(true);
}

void CVarnelDlg::ClearParamTree() {
    toldBeyondTable.clear();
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
    for (QTreeWidgetItem* node : ParamNodes(rootItem)) {
        const std::string name = NodeName(node);
        const ParamItem* entry = FindParam(paramTable, name);
        const ParamDescription* param = DescriptionOf(name);
        if (entry != nullptr && param != nullptr) {
            node->setText(0, QString::fromStdString(DescribedNodeText(GbkBytesToText(name), *entry,
                                                                      *param, language)));
        }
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
    FilterTree();
}

QMenu* CVarnelDlg::ParamContextMenu(QTreeWidgetItem* node) {
    if (node == nullptr || ExchangeBusy()) return nullptr;
    if (node == rootItem && !description) return nullptr;
    const std::string name = NodeName(node);
    const ParamItem* entry = node == rootItem ? nullptr : FindParam(paramTable, name);
    const bool pending = entry != nullptr && entry->pending == 1;
    if (!pending && !description) return nullptr;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (pending) {
        QAction* takeBack = menu->addAction(QString::fromUtf8(Tr(kTakeBackChangeText)));
        connect(takeBack, &QAction::triggered, this, [this, name]() { TakeBackChange(name); });
    }
    if (description) {
        QAction* review = menu->addAction(QString::fromUtf8(Tr(kReviewPendingText)));
        review->setEnabled(HasPendingChanges(paramTable));
        connect(review, &QAction::triggered, this, [this]() { ReviewPendingChanges(); });
        QAction* compare = menu->addAction(QString::fromUtf8(Tr(kCompareFileText)));
        connect(compare, &QAction::triggered, this, [this]() { CompareWithFile(); });
    }
    return menu;
}

ReviewTypedText CVarnelDlg::TypedForReview() const {
    if (!description) return {};
    return [this](const std::string& name, const std::string& hex) {
        const ParamDescription* param = DescriptionOf(name);
        if (param == nullptr) return std::string();
        const TypedResult typed = TypedFromHex(*param, hex, language);
        return typed.ok ? typed.text : std::string();
    };
}

// The waiting changes in the review's dialog: those left ticked stay, the
// others go back to the device's values, together.
void CVarnelDlg::ReviewPendingChanges() {
    if (ExchangeBusy()) return;
    ImportReview review;
    for (const ParamItem& item : paramTable) {
        if (!item.name.empty() && item.pending == 1) {
            review.changes.push_back({item.name, item.readValue, item.value});
        }
    }
    if (review.changes.empty()) return;
    ++messageDepth;
    CImportReviewDlg reviewDlg(review, this, ReviewPurpose::Pending, TypedForReview());
    const bool keep = reviewDlg.exec() == QDialog::Accepted;
    --messageDepth;
    ResumeFrameTasks();
    if (!keep || closing) return;
    const std::vector<std::string> chosen = reviewDlg.Chosen();
    for (const ImportChange& change : review.changes) {
        if (std::find(chosen.begin(), chosen.end(), change.name) == chosen.end()) {
            ::TakeBackChange(paramTable, change.name);
        }
    }
    SetSubmitHighlight(HasPendingChanges(paramTable) ? kSubmitChangesWaiting
                                                     : kSubmitNothingWaiting);
    OnParamSelected();
}

// The path box's file against the values the device sent, as an import
// would see it, in the same dialog with nothing to tick: nothing is marked
// or written.
void CVarnelDlg::CompareWithFile() {
    if (ExchangeBusy()) return;
    const std::string path = fileBrowse->text().toStdString();
    const std::string refusal = ImportFileRefusal(path);
    if (!refusal.empty()) {
        ShowMessage(refusal);
        return;
    }
    ParamTable asRead = paramTable;
    for (ParamItem& item : asRead) {
        if (!item.name.empty() && item.pending == 1) {
            item.value = item.readValue;
            item.pending = 0;
        }
    }
    ParamTable marked = asRead;
    ReadParamFile(marked, path);
    const ImportReview review = ReviewImport(asRead, marked, path);
    if (review.changes.empty()) {
        ShowMessage(Tr(kImportNoDifferenceMessage));
        return;
    }
    ++messageDepth;
    CImportReviewDlg compareDlg(review, this, ReviewPurpose::Compare, TypedForReview());
    compareDlg.exec();
    --messageDepth;
    ResumeFrameTasks();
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
        HideTypedForm();
        return;
    }
    if (!selected->data(0, Qt::UserRole).isValid()) {
        valueEditor.OnParamSelected(true, selected->childCount() > 0,
                                    selected->text(0).toStdString());
    } else {
        valueEditor.OnParamSelected(true, selected->childCount() > 0, NodeName(selected));
    }
    // The typed form is offered where the description covers the parameter.
    const std::string name = NodeName(selected);
    const ParamItem* entry = selected->childCount() == 0 ? FindParam(paramTable, name) : nullptr;
    const ParamDescription* param = entry != nullptr ? DescriptionOf(name) : nullptr;
    if (param == nullptr) {
        HideTypedForm();
        return;
    }
    typedRadio->setVisible(true);
    typedEditor->Show(*param, entry->value, language);
    // Tab reaches the form's controls where it reaches the value box.
    QWidget* before = valueEdit;
    for (QWidget* control : typedEditor->findChildren<QWidget*>()) {
        if ((control->focusPolicy() & Qt::TabFocus) == 0) continue;
        setTabOrder(before, control);
        before = control;
    }
    ShowValueArea();
}

// No typed form for what is selected: the value area goes back to the
// form chosen before it, hex or ASCII.
void CVarnelDlg::HideTypedForm() {
    typedRadio->setVisible(false);
    if (typedShown) {
        typedShown = false;
        (displayMode == 1 ? hexRadio : qobject_cast<QRadioButton*>(GetDlgItem(IDC_ASCII_RADIO)))
            ->setChecked(true);
    }
    ShowValueArea();
}

// The value area holds the value box, or the typed form in its place.
void CVarnelDlg::ShowValueArea() {
    valueEdit->setVisible(valueBoxShown && !typedShown);
    typedEditor->setVisible(valueBoxShown && typedShown);
}

void CVarnelDlg::OnTypedModeClicked() {
    if (typedShown) return;
    typedShown = true;
    OnParamSelected();
}

// Back to hex or ASCII: the box shows the value as the table now holds it.
void CVarnelDlg::LeaveTypedMode() {
    if (!typedShown) return;
    typedShown = false;
    OnParamSelected();
}

void CVarnelDlg::OnSetButton() {
    if (typedShown) {
        OnTypedSet();
    } else {
        valueEditor.OnSetClicked();
    }
}

// The typed form's value goes through the description's codec, which
// refuses it, saying why, when it is outside its range or not among its
// values; else it waits for submit as a value set in hex does.
void CVarnelDlg::OnTypedSet() {
    const std::string name = currentItem.name;
    const ParamItem* entry = FindParam(paramTable, name);
    const ParamDescription* param = DescriptionOf(name);
    if (entry == nullptr || param == nullptr || (entry->flags & kParamFlagSettable) == 0) return;
    const TypedResult hex =
        HexFromTyped(*param, typedEditor->TypedText(), entry->value, entry->maxLength, language);
    if (!hex.ok) {
        ShowMessage(QString::fromUtf8(Tr(kTypedValueRefusedFormat))
                        .arg(QString::fromStdString(hex.problem))
                        .toStdString());
        return;
    }
    if (QString::fromStdString(entry->value)
            .compare(QString::fromStdString(hex.text), Qt::CaseInsensitive) == 0) {
        return;
    }
    currentItem.value = hex.text;
    for (ParamItem& item : paramTable) {
        if (item.name == name) {
            item.value = hex.text;
            item.pending = 1;
            SetSubmitHighlight(kSubmitChangesWaiting);
            break;
        }
    }
}

// A value set in hex or ASCII is checked against the description too.
bool CVarnelDlg::AcceptsSetValue(const std::string& name, const std::string& hexValue) {
    const ParamItem* entry = FindParam(paramTable, name);
    const ParamDescription* param = DescriptionOf(name);
    if (entry == nullptr || param == nullptr) return true;
    const std::string problem = HexValueProblem(*param, hexValue, entry->maxLength, language);
    if (problem.empty()) return true;
    ShowMessage(QString::fromUtf8(Tr(kTypedValueRefusedFormat))
                    .arg(QString::fromStdString(problem))
                    .toStdString());
    return false;
}

// Every value a submit or an import would write, against the description,
// before anything is written.
bool CVarnelDlg::PassesDescription() {
    if (!description) return true;
    const std::vector<std::string> problems =
        DescriptionWriteProblems(*description, paramTable, language);
    if (problems.empty()) return true;
    QStringList lines;
    for (const std::string& problem : problems) lines << QString::fromStdString(problem);
    ShowMessage(QString::fromUtf8(Tr(kTypedValueRefusedFormat))
                    .arg(lines.join(QLatin1Char('\n')))
                    .toStdString());
    return false;
}

void CVarnelDlg::TellRebootRequired() {
    QStringList names;
    for (const std::string& name : rebootNames) {
        names << QString::fromStdString(GbkBytesToText(name));
    }
    rebootNames.clear();
    ShowMessage(QString::fromUtf8(Tr(kRebootRequiredFormat))
                    .arg(names.join(QStringLiteral(", ")))
                    .toStdString());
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
    valueBoxShown = shown;
    ShowValueArea();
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

// A table whose unit went away keeps its Set changes aside instead of
// asking to drop them: they are offered again when that unit is read.
void CVarnelDlg::OnReadButton() {
    if (ExchangeBusy()) return;
    const bool unitLeft = tableUnitLeft;
    if (unitLeft) {
        PrepareReadOfLeftUnit(true);
    } else if (!ConfirmDiscard()) {
        return;
    }
    const int before = sequencer.ChainsStarted();
    sequencer.OnGetParamList();
    AfterExchangeStarted(before);
    if (unitLeft) AfterReadOfLeftUnit(before, UnitCheck::None);
}

void CVarnelDlg::OnExportButton() {
    if (ExchangeBusy() || !ConfirmDiscard()) return;
    const bool unitLeft = tableUnitLeft;
    if (unitLeft) PrepareReadOfLeftUnit(false);
    const int before = sequencer.ChainsStarted();
    statusLine->WatchFileButton(false, ParamFileExportPath(),
                                [this]() { OnExportClicked(sequencer); });
    AfterExchangeStarted(before);
    if (unitLeft) AfterReadOfLeftUnit(before, UnitCheck::Export);
}

// ---------------------------------------------------------------- the table's unit

QString CVarnelDlg::RootText() const {
    return QString::fromUtf8(Tr(tableUnitLeft ? kUnitLeftRoot : kParamTreeRoot));
}

// The port the table came from went away (removed, or failed under an
// exchange): whatever answers under its number next may be another unit.
void CVarnelDlg::MarkTableUnitLeft(int comNumber) {
    if (comNumber == 0 || comNumber != sequencer.TableComNumber() || rootItem == nullptr) return;
    tableUnitLeft = true;
    rootItem->setText(0, RootText());
}

// Before a read of the port whose unit left: the unit it must find, and
// (for a read or a submit) the Set changes put aside for that unit.
void CVarnelDlg::PrepareReadOfLeftUnit(bool holdChanges) {
    unitToMatch = tableUnit;
    if (holdChanges) {
        HeldChanges held = HoldChanges(paramTable, tableUnit);
        if (!held.values.empty()) heldChanges = std::move(held);
        SetSubmitHighlight(kSubmitNothingWaiting);
    }
}

// The read has started: the old unit's table goes, so nothing of it is
// taken for the new one's. A read that did not start leaves all as it was.
void CVarnelDlg::AfterReadOfLeftUnit(int chainsBefore, UnitCheck then) {
    if (sequencer.ChainsStarted() == chainsBefore) {
        unitToMatch.reset();
        if (heldChanges && SameUnit(heldChanges->unit, tableUnit) &&
            OfferHeldChanges(paramTable, *heldChanges) > 0) {
            heldChanges.reset();
            SetSubmitHighlight(kSubmitChangesWaiting);
        }
        return;
    }
    unitCheckThen = then;
    paramTable = ParamTable{};
    ClearParamTree();
    SetSubmitHighlight(kSubmitNothingWaiting);
}

// A values reply is in the table: it now belongs to the unit that sent it.
// A read that had to find the table's old unit and found another stops
// what was to follow it; changes held for the unit read are offered again.
void CVarnelDlg::CheckUnitAfterRead(int comNumber) {
    const UnitIdentity now = IdentifyUnit(paramTable, ComDevicePath(comNumber));
    tableUnit = now;
    tableUnitLeft = false;
    if (rootItem != nullptr) rootItem->setText(0, RootText());
    const bool checked = unitToMatch.has_value();
    const bool same = !checked || SameUnit(*unitToMatch, now);
    const UnitCheck then = unitCheckThen;
    unitToMatch.reset();
    unitCheckThen = UnitCheck::None;
    if (heldChanges && SameUnit(heldChanges->unit, now)) {
        const int offered = OfferHeldChanges(paramTable, *heldChanges);
        heldChanges.reset();
        if (offered > 0) SetSubmitHighlight(kSubmitChangesWaiting);
    }
    if (!same) {
        sequencer.SetFileActionAfterRead(kFileActionNone);
        ShowMessage(Tr(kUnitChangedMessage));
        return;
    }
    // The same unit: the submit goes on once this reply is handled.
    if (checked && then == UnitCheck::Submit) {
        QTimer::singleShot(0, this, [this]() {
            if (!closing) OnSubmitButton();
        });
    }
}

// Every write is on record before its first command leaves; a write that
// cannot be is not sent. The record begins with that first write
// (BeforeFirstWrite): a submit refused before it, for another port or a
// port that would not open, leaves none. A journal that cannot be opened
// at all refuses the submit before anything starts.
void CVarnelDlg::OnSubmitButton() {
    if (ExchangeBusy() || !JournalReady()) return;
    // The unit the changes were made for may not be the one there now: the
    // port is read first, and the submit goes on only for the same unit.
    if (tableUnitLeft) {
        PrepareReadOfLeftUnit(true);
        const int before = sequencer.ChainsStarted();
        sequencer.OnGetParamList();
        AfterExchangeStarted(before);
        AfterReadOfLeftUnit(before, UnitCheck::Submit);
        return;
    }
    if (!PassesDescription()) return;
    rebootNames.clear();
    for (const ParamItem& item : paramTable) {
        const ParamDescription* param = DescriptionOf(item.name);
        if (!item.name.empty() && item.pending == 1 && param != nullptr && param->rebootRequired) {
            rebootNames.push_back(item.name);
        }
    }
    const int before = sequencer.ChainsStarted();
    submitRecordDue = true;
    sequencer.OnSubmitParams();
    submitRecordDue = false;
    AfterExchangeStarted(before);
}

void CVarnelDlg::OnValuesEntered(const SerialPortInfo& record, int comNumber) {
    writeBackup.OnValuesEntered(record, comNumber);
    CheckUnitAfterRead(comNumber);
    TellBeyondTable();
}

// A device that lists more parameters than the table holds is told once,
// in a box; the status line says it after every read of it.
void CVarnelDlg::TellBeyondTable() {
    const std::vector<std::string>& names = sequencer.NamesBeyondTable();
    if (statusLine != nullptr) statusLine->OnBeyondTable(names, kParamCount);
    if (names.empty() || names == toldBeyondTable) return;
    toldBeyondTable = names;
    ShowMessage(QString::fromUtf8(Tr(kBeyondTableFormat))
                    .arg(static_cast<qsizetype>(names.size()) + kParamCount)
                    .arg(kParamCount)
                    .toStdString());
}

QString CVarnelDlg::BeyondTableNames() const {
    QStringList shown;
    for (const std::string& name : sequencer.NamesBeyondTable()) {
        shown << QString::fromStdString(GbkBytesToText(name));
    }
    return shown.join(QStringLiteral(", "));
}

// An import opened its record when its review chose what goes.
bool CVarnelDlg::BeforeFirstWrite(const SerialPortInfo& record, int comNumber) {
    if (submitRecordDue) {
        submitRecordDue = false;
        std::string error;
        if (!windowJournal.Begin(kJournalOperationSubmit, comNumber, true, error)) {
            RefuseForJournal(error);
            return false;
        }
    }
    return writeBackup.BeforeFirstWrite(record, comNumber);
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
    const bool unitLeft = tableUnitLeft;
    if (unitLeft) PrepareReadOfLeftUnit(false);
    const int before = sequencer.ChainsStarted();
    statusLine->WatchFileButton(true, filePath, [this]() {
        OnImportClicked(sequencer, filePath,
                        [this](const std::string& text) { ShowMessage(text); });
    });
    AfterExchangeStarted(before);
    if (unitLeft) AfterReadOfLeftUnit(before, UnitCheck::Import);
}

void CVarnelDlg::ExportParamFile() {
    const std::string path = ParamFileExportPath();
    ::ExportParamFile(paramTable, path, [this, &path](const std::string& text) {
        const bool written = text == Tr(kExportDoneMessage);
        if (statusLine != nullptr) statusLine->OnExported(path, written);
        const size_t lacking = sequencer.NamesBeyondTable().size();
        if (!written || lacking == 0) {
            ShowMessage(text);
            return;
        }
        ShowMessage(text + "\n" +
                    QString::fromUtf8(Tr(kExportLacksFormat))
                        .arg(static_cast<qsizetype>(lacking))
                        .arg(BeyondTableNames())
                        .toStdString());
    });
}

void CVarnelDlg::ImportParamFile() {
    importAsRead = paramTable;
    ::ImportParamFile(paramTable, filePath, [this](const std::string& text) { ShowMessage(text); });
    if (statusLine != nullptr) statusLine->OnImportReview(filePath);
}

// The file has been read into the table; nothing has been sent. The
// operator sees what would change and ticks what goes; what is left out
// returns to the values read. Frames wait meanwhile, as for any box.
bool CVarnelDlg::ConfirmImport() {
    ImportReview review = ReviewImportChanges(importAsRead, paramTable);
    // Nothing marked at all: the import says so itself, as it always has.
    if (review.changes.empty() && review.equal == 0) {
        if (statusLine != nullptr) statusLine->OnImported(filePath);
        return true;
    }
    std::vector<std::string> chosen;
    if (review.changes.empty()) {
        ShowMessage(Tr(kImportNoDifferenceMessage));
    } else {
        // The file is read once more only for the counts the review shows.
        CountImportFileKeys(importAsRead, paramTable, filePath, review);
        ++messageDepth;
        CImportReviewDlg reviewDlg(review, this, ReviewPurpose::Import, TypedForReview());
        if (reviewDlg.exec() == QDialog::Accepted) chosen = reviewDlg.Chosen();
        --messageDepth;
        ResumeFrameTasks();
    }
    int kept = KeepChosenChanges(paramTable, importAsRead, chosen);
    if (kept > 0 && !closing && !PassesDescription()) {
        kept = KeepChosenChanges(paramTable, importAsRead, {});
    }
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
    // A submit that wrote values taking effect after a restart says so.
    if (text == Tr(kSubmittedMessage) && !rebootNames.empty() && !closing) TellRebootRequired();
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
