// The main window: template 102 with the port box, the parameter tree, the
// value box and the buttons. It only translates: clicks become calls on the
// exchange sequencer, the value editor and the parameter-file buttons, and
// what they report (messages, the submit look, the tree) is shown here.
//
// Errors: the window reports nothing of its own; every message comes from
// the logic below and is shown modally through ShowMessage (app/message_box.h,
// where tests capture it). The port workers' failures go through the
// presenter CPortMessageBoxes.
//
// Threads: everything runs on the user-interface thread, except PostToUi,
// which a port worker calls (through the sequencer) to hand over a whole
// frame; it is a queued call on this window. Closing the window (done)
// closes the port workers' message boxes, then stops and joins every port
// worker and the port notices before the window object goes away.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dialog_units.h"
#include "app/highlight_button.h"
#include "app/import_review_dlg.h"
#include "app/port_message_boxes.h"
#include "app/unit_identity.h"
#include "app/window_journal.h"
#include "app/write_backup.h"
#include "descriptions/description_choice.h"
#include "editing/value_editor.h"
#include "i18n/tr.h"
#include "params/exchange_window.h"
#include "params/param_table.h"
#include "params/sequencer.h"
#include "params/write_guard.h"
#include "serial/discovery/port_list.h"
#include "serial/serial_link.h"
#include "session/session.h"

class CEditBrowseCtrl;
class CTypedEditor;
class QCheckBox;
class QLineEdit;
class CPortNotices;
class CStatusLine;
class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

class CVarnelDlg : public QDialog, public IExchangeWindow, public IValueView, public IWriteGuard {
    Q_OBJECT

  public:
    // Results of DoModal.
    static constexpr int kResultOk = 1;
    static constexpr int kResultCancel = 2;
    static constexpr int kResultFailed = -1;
    // Asked when the window is closed while Set changes wait for submit.
    static constexpr char kLeaveUnsubmittedQuestion[] = N_("参数已修改但未提交，确定退出吗?");
    // Asked when a read, export or import would replace such changes.
    static constexpr char kDiscardUnsubmittedQuestion[] = N_("参数已修改但未提交，确定放弃修改吗?");
    // With a description, the tree's context menu also offers the waiting
    // changes for review and the path box's file compared with the device.
    static constexpr char kReviewPendingText[] = N_("查看待提交的修改...");
    static constexpr char kCompareFileText[] = N_("与参数文件比较...");
    // The tree's context-menu item that takes a waiting change back.
    static constexpr char kTakeBackChangeText[] = N_("撤销修改");
    // Tooltips of the tree's marks: the value waiting, the device's answer.
    static constexpr char kPendingTooltip[] = N_("待提交: %1");
    static constexpr char kRefusedTooltip[] = N_("设备拒绝: %1");
    // A write that cannot be put on record is not sent; %1 says why.
    static constexpr char kJournalRefusedFormat[] = N_("无法写入日志，未发送参数: %1");
    // The tree's root while its table is from a unit whose port went away.
    static constexpr char kUnitLeftRoot[] = N_("参数列表 (来自已断开的设备)");
    // Submit, export or import read the port again and found another unit.
    static constexpr char kUnitChangedMessage[] =
        N_("端口上的设备已更换，未写入任何参数或文件；已读取当前设备的参数");

    explicit CVarnelDlg(QWidget* parent = nullptr);
    ~CVarnelDlg() override;

    // Creates the window from its template and initialises it, without
    // showing it. False when the window could not be created.
    bool Create();
    // Create, then run the window modally until it closes.
    int DoModal();
    // Closes the window as Yes to the close question would, answering any
    // box that is up; for SIGINT, SIGTERM and SIGHUP.
    void CloseOnStopSignal();
    // Where the journal records of submits and imports go (the --journal
    // option; empty: VARNEL_JOURNAL, else the default file).
    void SetJournal(const std::string& selector) { windowJournal.SetSelector(selector); }
    // Where the device's description comes from (--describe, else the
    // description directories); none set: no description applies.
    void SetDescriptionSources(DescriptionSources sources) {
        descriptionSources = std::move(sources);
    }
    // The description that applies to the table's device, fitted to it.
    const Description* CurrentDescription() const { return description ? &*description : nullptr; }
    // The parameter name a tree node stands for (its 8-bit bytes).
    static std::string NodeName(const QTreeWidgetItem* node);
    // The node of parameter `name`, wherever it is in the tree.
    QTreeWidgetItem* ParamNode(const std::string& name) const;

    QWidget* GetDlgItem(int id) const;
    // The window menu's command handler (the about box).
    void OnSysCommand(unsigned id);
    // The window menu, offered as the dialog's context menu.
    QMenu* SystemMenu() const { return systemMenu; }
    CExchangeSequencer& Sequencer() { return sequencer; }

    // The window's own link object under the names its calls have always
    // had. User-interface thread only.
    SerialPortInfo* OpenSerialPort(int number, int baud) {
        return serialLink.OpenSerialPort(number, baud);
    }
    bool HasSerialPort(int number) { return serialLink.HasSerialPort(number); }
    void SendHexCommand(CSerialPort* port, const std::string& hex) {
        serialLink.SendHexCommand(port, hex);
    }
    std::vector<SerialPortInfo*> g_serialPorts() const { return serialLink.Records(); }
    CSerialLink& SerialLink() { return serialLink; }
    CStatusLine* StatusLine() const { return statusLine; }
    CPortMessageBoxes& PortMessages() { return portMessages; }
    // The menu the tree offers for a parameter node (null for none); shown
    // at a right click, and by tests without one.
    QMenu* ParamContextMenu(QTreeWidgetItem* node);
    const CDialogUnits& Units() const { return *units; }
    // The icon is set and the port watch runs: the start that follows the
    // window's first paint is done.
    bool StartFinished() const { return startFinished; }

    // IExchangeWindow and IValueView.
    std::string GetPortText() override;
    void ShowMessage(const std::string& text) override;
    void SetSubmitHighlight(int mode) override;
    void BuildParamTree() override;
    void ClearParamTree() override;
    void ExportParamFile() override;
    void ImportParamFile() override;
    bool ConfirmImport() override;
    void PostToUi(std::function<void()> task) override;
    std::string GetValueText() override;
    void SetValueText(const std::string& text) override;
    void ShowValueBox(bool shown) override;
    void ShowSetButton(bool shown) override;
    void SetInputLengthLabel(const std::string& text) override;
    void SetMaxLengthLabel(const std::string& text) override;
    bool AcceptsSetValue(const std::string& name, const std::string& hexValue) override;

    // IWriteGuard: the backup, and for a submit the journal record, just
    // before the chain's first write leaves.
    void OnValuesEntered(const SerialPortInfo& record, int comNumber) override;
    bool BeforeFirstWrite(const SerialPortInfo& record, int comNumber) override;

    // Members of the window, in declaration order.
    QIcon appIcon;
    ParamTable paramTable;

  private:
    CValueEditor valueEditor;  // holds the selection and display mode below

  public:
    QTreeWidgetItem* rootItem = nullptr;
    QTreeWidget* paramTree = nullptr;
    ParamItem& currentItem;
    std::string filePath;
    CHighlightButton* submitButton = nullptr;
    QRadioButton* hexRadio = nullptr;
    int& displayMode;
    QComboBox* portCombo = nullptr;
    QPlainTextEdit* valueEdit = nullptr;
    QPushButton* setButton = nullptr;
    CEditBrowseCtrl* fileBrowse = nullptr;
    // Shown only while a description applies: the filters above the tree,
    // the typed form's radio button and its editor in the value area.
    QLineEdit* searchBox = nullptr;
    QCheckBox* changedOnlyBox = nullptr;
    QRadioButton* typedRadio = nullptr;
    CTypedEditor* typedEditor = nullptr;

  protected:
    virtual void DoDataExchange();
    virtual bool OnInitDialog();

    void done(int result) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    bool CreateControls();
    void FitToScreen();
    void ConnectMessages();
    void FillPortList();
    void ShowPortTooltips();
    void ShowPortEntryTooltip(int index);
    void StartPortNotices();
    void FinishStart();
    void DeferTextCursors();
    void ShowPortPath();
    void OnPortNotice(bool arrived, int comNumber);
    void AddPortEntry(int comNumber);
    void RemovePortEntry(int comNumber);
    void InsertPortItem(int index, const std::string& text);
    void SelectPort(int index);
    void OnParamSelected();
    void CreateDescribedControls();
    void ApplyDescription();
    void FillTree();
    void FilterTree();
    void PlaceTree();
    void ShowValueArea();
    void HideTypedForm();
    void OnTypedModeClicked();
    void LeaveTypedMode();
    void OnSetButton();
    void OnTypedSet();
    bool PassesDescription();
    void TellRebootRequired();
    void ReviewPendingChanges();
    void CompareWithFile();
    ReviewTypedText TypedForReview() const;
    const ParamDescription* DescriptionOf(const std::string& name) const;
    void RefreshParamMarks();
    void TellBeyondTable();
    // The unit the table came from: gone, read again first, checked.
    void MarkTableUnitLeft(int comNumber);
    enum class UnitCheck { None, Submit, Export, Import };
    void PrepareReadOfLeftUnit(bool holdChanges);
    void AfterReadOfLeftUnit(int chainsBefore, UnitCheck then);
    void CheckUnitAfterRead(int comNumber);
    QString RootText() const;
    QString BeyondTableNames() const;
    void TakeBackChange(const std::string& name);
    // The steps of the exchange buttons: whether a click is taken, whether
    // waiting changes may go, the button's work, what follows a started
    // chain.
    bool ExchangeBusy() const;
    bool ConfirmDiscard();
    void AfterExchangeStarted(int chainsBefore);
    void OnReadButton();
    void OnExportButton();
    void OnSubmitButton();
    void OnImportButton();
    bool CheckImportFileBeforeRead();
    bool JournalReady();
    void RefuseForJournal(const std::string& error);
    void StartImportRead();
    void RunFrameTasks();
    void ResumeFrameTasks();
    bool ConfirmLeave();
    void ShutDown();

    CExchangeSequencer sequencer;
    // The sequencer's bytes, timed: a reply still arriving is not silence.
    CTimedReceiveSink timedSink{sequencer};
    CPortMessageBoxes portMessages;
    // The window's ports: made after, and so gone before, the sequencer that
    // takes their bytes and the boxes that show their failures.
    CSerialLink serialLink;
    CPortList portList;
    std::unique_ptr<CPortNotices> portNotices;
    std::unique_ptr<CDialogUnits> units;
    std::map<int, QWidget*> controls;  // by control number
    QMenu* systemMenu = nullptr;
    CStatusLine* statusLine = nullptr;  // a child of the window
    CWriteBackup writeBackup{paramTable};
    // Watches the exchanges after the status line: one record per write.
    CWindowJournal windowJournal{paramTable, writeBackup};
    ParamTable importAsRead;             // the table as read, while an import is reviewed
    int layoutHeight = 0;                // the template's height, which the places below refer to
    std::map<int, QRect> templateRects;  // of the controls that shrink or move

    // Whole frames from the port workers wait here while a message box is
    // up, so a reply is never handled in the middle of another.
    std::deque<std::function<void()>> frameTasks;
    int messageDepth = 0;
    // A submit is under way: its first write opens its journal record.
    bool submitRecordDue = false;
    // The parameters beyond the table a box has told of, for this device.
    std::vector<std::string> toldBeyondTable;
    // The unit the table's values came from; whether its port went away
    // since; the unit the read under way must find, and what follows it;
    // Set changes kept while their unit is away.
    UnitIdentity tableUnit;
    bool tableUnitLeft = false;
    std::optional<UnitIdentity> unitToMatch;
    UnitCheck unitCheckThen = UnitCheck::None;
    std::optional<HeldChanges> heldChanges;
    bool changesWaiting = false;  // the submit button is red
    bool closing = false;
    bool shutDown = false;
    bool finishStartQueued = false;  // the first paint has asked for FinishStart
    bool startFinished = false;
    // The description's sources and the one chosen at the last read; its
    // lines told once each; the language of its labels.
    DescriptionSources descriptionSources;
    std::optional<Description> description;
    std::vector<std::string> toldDescriptionLines;
    TextLanguage language = TextLanguage::Chinese;
    bool typedShown = false;     // the typed form is the value area's
    bool valueBoxShown = false;  // the value editor wants the value area up
    // Parameters a submit under way writes that take effect after a restart.
    std::vector<std::string> rebootNames;
    // Text boxes whose I-beam cursor waits for FinishStart.
    std::vector<QPointer<QWidget>> deferredTextCursors;
};

// The one main window; set by the application before the window runs.
extern CVarnelDlg* g_mainWindow;
