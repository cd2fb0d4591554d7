// The status line in the free band at the bottom of the main window: what
// the window is doing (reading, writing n of m, storing) and what it last
// did (values read, the file exported to or imported from, the backup
// written before a write, the store), and, when a reply has not come within
// the silence delay, that the device does not answer, naming the command
// and since when. Silence counts from the command sent or from the last
// byte of a frame arriving, whichever is later: a slow reply still coming
// in is not silence. It only watches: the exchange keeps waiting as before, a
// late reply is handled as ever, and the note then goes away.
//
// The line keeps its distance from the window's bottom edge and spans its
// width, with room for two lines; no control of the template lies in that
// band.
//
// Errors: none of its own. Threads: user-interface thread only.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/dialog_units.h"
#include "i18n/tr.h"
#include "params/exchange_observer.h"
#include "params/param_table.h"

class CWriteBackup;
class QLabel;
class QWidget;

// Texts of the status line; %1, %2 are filled in.
inline constexpr char kStatusReading[] = N_("正在读取参数...");
inline constexpr char kStatusWriting[] = N_("正在写入参数 %1/%2");
inline constexpr char kStatusStoring[] = N_("正在保存参数...");
// %1 the port's number, %2 the parameters of this reply the tree shows.
inline constexpr char kStatusRead[] = N_("COM%1: 已读取 %2 个参数");
// A port that would not open: %1 its number, %2 why (the box's first line).
inline constexpr char kStatusOpenFailed[] = N_("COM%1: %2");
inline constexpr char kStatusOpenFailedNoReason[] = N_("COM%1: 无法打开");
inline constexpr char kStatusWillExport[] = N_("将导出到 %1");
inline constexpr char kStatusWillImport[] = N_("将从 %1 导入");
inline constexpr char kStatusExported[] = N_("已导出到 %1");
inline constexpr char kStatusExportFailed[] = N_("导出失败: %1");
inline constexpr char kStatusImported[] = N_("已从 %1 导入 %2 个参数");
// While the import's review is open, and after it let nothing through.
inline constexpr char kStatusReviewingImport[] = N_("正在核对 %1 中的参数...");
inline constexpr char kStatusImportedNone[] = N_("未从 %1 导入参数");
inline constexpr char kStatusBackup[] = N_("备份: %1");
// A device that lists more parameters than the table holds: %1 how many it
// lists, %2 how many the table shows. In the line and in one box.
inline constexpr char kBeyondTableFormat[] = N_("设备有 %1 个参数，只能显示前 %2 个");
// What a backup or an export could not hold: %1 how many, %2 their names.
inline constexpr char kBackupLacksFormat[] = N_("备份缺少表外的 %1 个参数: %2");
inline constexpr char kExportLacksFormat[] = N_("未导出表外的 %1 个参数: %2");
inline constexpr char kStatusBackupFailed[] = N_("备份失败: %1");
inline constexpr char kStatusStored[] = N_("已保存 %1 个参数");
inline constexpr char kStatusStoredNone[] = N_("已保存参数");
inline constexpr char kStatusNoReply[] = N_("设备无应答: %1, 自 %2");
// The port of the exchange failed under it (unplugged): %1 its number, %2
// the system's reason.
inline constexpr char kStatusPortFailed[] = N_("COM%1: 端口出错: %2");
inline constexpr char kStatusSeparator[] = "  |  ";

class CStatusLine : public QObject, public IExchangeObserver {
    Q_OBJECT

  public:
    // How long a reply may take before the line says the device is silent.
    static constexpr int kSilenceDelayMs = 5000;

    // Puts the line into `dialog`, below every control.
    CStatusLine(QWidget* dialog, const CDialogUnits& units, const ParamTable& table);

    QLabel* Label() const { return label; }
    // The whole text (the label shows it shortened when it is too wide).
    const QString& Text() const { return text; }
    // The backup the write path takes before the first write of a chain,
    // whose outcome the line shows; null for none.
    void SetBackup(CWriteBackup* writeBackup) { backup = writeBackup; }
    // When the last byte inside a frame came from a port (the link's timed
    // receive sink); unset, only the command sent counts.
    using ByteClock = std::function<std::chrono::steady_clock::time_point()>;
    void SetLastByteClock(ByteClock clock) { lastByteClock = std::move(clock); }
    // For tests, which need not wait the full delay.
    void SetSilenceDelay(int milliseconds);
    int SilenceDelay() const { return silenceDelayMs; }
    // The window is closing: no more timer, no more changes.
    void Stop();
    // A reply has been awaited for longer than the silence delay.
    bool DeviceSilent() const { return silent; }

    // IExchangeObserver.
    void OnCommandSent(const ExchangeCommand& sent) override;
    void OnValuesEntered(const SerialPortInfo& record) override;
    void OnStoreConfirmed() override;
    void OnFrameHandled(const SerialPortInfo& record) override;
    void OnOpenFailed(int comNumber) override;
    void OnVerifyFailed(const std::string& text) override;

    // What the window tells it besides the exchanges.
    void OnMessageShown(const std::string& message);
    // A message of the serial link (a port that would not open).
    void OnPortMessageShown(const std::string& message);
    // A port worker's failure (`text` as its box shows it) on COM
    // `comNumber`: a wait on that port ends, and the line names the failure.
    void OnPortFailure(int comNumber, const QString& text);
    void OnExported(const std::string& path, bool written);
    // The last items reply listed `names` beyond the table of `held`
    // entries (none: it took them all).
    void OnBeyondTable(const std::vector<std::string>& names, int held);
    // The file has been read into the table and its review is up.
    void OnImportReview(const std::string& path);
    // The review is over: what it let through is in the table, to be written.
    void OnImported(const std::string& path);
    // Runs the export or import button's work (`press`); when it started a
    // read, the line names the file that will follow it.
    void WatchFileButton(bool import, const std::string& path, const std::function<void()>& press);

  signals:
    void textChanged(const QString& text);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void ShowBackup();
    void OnSilence();
    void EndWait();
    void Refresh();
    void ShowFitted();
    void Place();

    QWidget* dialog;
    const CDialogUnits& units;
    const ParamTable& table;
    QLabel* label = nullptr;
    CWriteBackup* backup = nullptr;
    QTimer silenceTimer;
    int silenceDelayMs = kSilenceDelayMs;
    ByteClock lastByteClock;
    bool stopped = false;

    // The wait in progress.
    const SerialPortInfo* awaitedRecord = nullptr;
    int awaitedComNumber = 0;
    QString awaitedCommand;
    QDateTime awaitedSince;
    std::chrono::steady_clock::time_point sentAt;
    bool silent = false;
    bool valuesEntered = false;  // since the last command sent
    QString lastMessage;         // shown since the last command sent
    int writesDone = 0;          // writes sent in this chain
    int chainsStarted = 0;

    // What the line shows: the current or last activity, then what the
    // chain left behind, in the order it happened.
    QString activity;
    QString fileNote;
    QString backupNote;
    QString storedNote;
    QString verifyNote;
    QString tableNote;        // the device lists more than the table holds
    QStringList beyondTable;  // the names it could not take
    QString portMessage;      // the link's last box, until an open failure takes it
    QString text;
};
