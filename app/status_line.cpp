#include "app/status_line.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QStringList>
#include <QWidget>
#include <algorithm>

#include "app/write_backup.h"
#include "editing/gbk_text.h"
#include "params/exchange_kind.h"
#include "params/sequencer.h"
#include "serial/port_record.h"

namespace {

// Place in dialog units: the left margin of the port label, the line's top
// this far above the window's bottom edge, room for two lines of text. The
// lowest control of the template ends 48 units above the bottom edge.
constexpr int kLeftMargin = 18;
constexpr int kTopAboveBottom = 30;
constexpr int kLinesHeight = 20;

QString Filled(const char* format) {
    return QString::fromUtf8(Tr(format));
}

// Messages may span lines; the line takes the first.
QString FirstLine(const std::string& message) {
    const QString text = QString::fromStdString(message);
    return text.section(QLatin1Char('\n'), 0, 0);
}

}  // namespace

CStatusLine::CStatusLine(QWidget* dialog, const CDialogUnits& units, const ParamTable& table)
    : QObject(dialog), dialog(dialog), units(units), table(table) {
    label = new QLabel(dialog);
    label->setObjectName(QStringLiteral("statusLine"));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    label->setFocusPolicy(Qt::NoFocus);
    silenceTimer.setSingleShot(true);
    silenceTimer.setInterval(kSilenceDelayMs);
    connect(&silenceTimer, &QTimer::timeout, this, [this]() { OnSilence(); });
    dialog->installEventFilter(this);
    Place();
    label->show();
}

void CStatusLine::SetSilenceDelay(int milliseconds) {
    silenceDelayMs = milliseconds;
    silenceTimer.setInterval(milliseconds);
}

void CStatusLine::Stop() {
    stopped = true;
    silenceTimer.stop();
    awaitedRecord = nullptr;
}

// ---------------------------------------------------------------- the exchanges

void CStatusLine::OnCommandSent(const ExchangeCommand& sent) {
    if (stopped) return;
    if (sent.startsChain) {
        ++chainsStarted;
        fileNote.clear();
        backupNote.clear();
        storedNote.clear();
        verifyNote.clear();
        writesDone = 0;
    }
    awaitedRecord = sent.record;
    awaitedComNumber = sent.comNumber;
    awaitedCommand = QString::fromStdString(sent.command);
    awaitedSince = QDateTime::currentDateTime();
    sentAt = std::chrono::steady_clock::now();
    silent = false;
    valuesEntered = false;
    lastMessage.clear();
    switch (sent.kind) {
        case ExchangeKind::Set:
            writesDone = sent.writeIndex;
            activity = Filled(kStatusWriting).arg(sent.writeIndex).arg(sent.writeCount);
            break;
        case ExchangeKind::Save:
            activity = Filled(kStatusStoring);
            break;
        case ExchangeKind::Items:
        case ExchangeKind::Values:
        case ExchangeKind::None:
            activity = Filled(kStatusReading);
            break;
    }
    // The write path took the backup just before the chain's first write.
    if (sent.kind == ExchangeKind::Set && sent.writeIndex == 1) ShowBackup();
    silenceTimer.start(silenceDelayMs);
    Refresh();
}

void CStatusLine::ShowBackup() {
    if (backup == nullptr) return;
    const BackupOutcome& outcome = backup->LastOutcome();
    backupNote = outcome.written ? Filled(kStatusBackup).arg(QString::fromStdString(outcome.path))
                                 : Filled(kStatusBackupFailed).arg(FirstLine(outcome.errorText));
    if (outcome.written && !beyondTable.isEmpty()) {
        backupNote += Filled(kStatusSeparator) + Filled(kBackupLacksFormat)
                                                     .arg(beyondTable.size())
                                                     .arg(beyondTable.join(QStringLiteral(", ")));
    }
}

void CStatusLine::OnBeyondTable(const std::vector<std::string>& names, int held) {
    if (stopped) return;
    beyondTable.clear();
    for (const std::string& name : names) {
        beyondTable << QString::fromStdString(GbkBytesToText(name));
    }
    tableNote =
        names.empty()
            ? QString()
            : Filled(kBeyondTableFormat).arg(static_cast<qsizetype>(names.size()) + held).arg(held);
    Refresh();
}

void CStatusLine::OnValuesEntered(const SerialPortInfo& /*record*/) {
    if (stopped) return;
    valuesEntered = true;
    // What this reply brought, not what the table has kept from earlier.
    int shown = 0;
    for (const ParamItem& item : table) {
        if (!item.name.empty() && item.flags != 0 && item.valueReceived) ++shown;
    }
    activity = Filled(kStatusRead).arg(awaitedComNumber).arg(shown);
    Refresh();
}

void CStatusLine::OnStoreConfirmed() {
    if (stopped) return;
    storedNote = writesDone > 0 ? Filled(kStatusStored).arg(writesDone) : Filled(kStatusStoredNone);
    Refresh();
}

// Nothing was sent: the line tells the failure alone, not what an earlier
// port did.
void CStatusLine::OnOpenFailed(int comNumber) {
    if (stopped) return;
    awaitedRecord = nullptr;
    silenceTimer.stop();
    silent = false;
    fileNote.clear();
    backupNote.clear();
    storedNote.clear();
    verifyNote.clear();
    activity = portMessage.isEmpty() ? Filled(kStatusOpenFailedNoReason).arg(comNumber)
                                     : Filled(kStatusOpenFailed).arg(comNumber).arg(portMessage);
    portMessage.clear();
    Refresh();
}

void CStatusLine::OnVerifyFailed(const std::string& text) {
    if (stopped) return;
    verifyNote = QString::fromStdString(text).replace(QLatin1Char('\n'), QStringLiteral("; "));
    Refresh();
}

// The box's text ends with the port's number and has the system's reason
// on the line before it.
void CStatusLine::OnPortFailure(int comNumber, const QString& text) {
    if (stopped || comNumber == 0 || comNumber != awaitedComNumber) return;
    QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    while (!lines.isEmpty() && lines.last().startsWith(QLatin1String("Port: "))) lines.removeLast();
    const QString reason = lines.isEmpty() ? text.trimmed() : lines.last().trimmed();
    awaitedRecord = nullptr;
    silenceTimer.stop();
    silent = false;
    activity = Filled(kStatusPortFailed).arg(comNumber).arg(reason);
    Refresh();
}

void CStatusLine::OnPortMessageShown(const std::string& message) {
    if (stopped) return;
    portMessage = FirstLine(message);
}

// A frame that leaves the record awaiting nothing ends the wait; a frame the
// exchange ignored leaves it (and a silence note) as it was.
void CStatusLine::OnFrameHandled(const SerialPortInfo& record) {
    if (stopped || &record != awaitedRecord || AwaitsReply(record.exchangeState)) return;
    EndWait();
}

void CStatusLine::EndWait() {
    awaitedRecord = nullptr;
    silenceTimer.stop();
    silent = false;
    // A wait that ends without values ended in a failure, which the
    // window has just shown in a box.
    if (!valuesEntered && !lastMessage.isEmpty()) activity = lastMessage;
    Refresh();
}

// The reply may have come and be waiting on a message box before its frame
// is reported handled: the record then awaits nothing any more. Bytes of a
// reply still arriving put the silence off; once silent, the line keeps
// looking, so a reply that starts late takes the note away.
void CStatusLine::OnSilence() {
    if (stopped || awaitedRecord == nullptr || !AwaitsReply(awaitedRecord->exchangeState)) return;
    using namespace std::chrono;
    const steady_clock::time_point lastByte =
        lastByteClock ? lastByteClock() : steady_clock::time_point{};
    const steady_clock::time_point lastSign = std::max(sentAt, lastByte);
    const auto quiet = duration_cast<milliseconds>(steady_clock::now() - lastSign).count();
    const bool nowSilent = quiet >= silenceDelayMs;
    silenceTimer.start(nowSilent ? std::max(1, silenceDelayMs / 5)
                                 : static_cast<int>(silenceDelayMs - quiet));
    if (nowSilent == silent) return;
    silent = nowSilent;
    Refresh();
}

// ---------------------------------------------------------------- the window

void CStatusLine::OnMessageShown(const std::string& message) {
    if (stopped) return;
    lastMessage = FirstLine(message);
}

void CStatusLine::OnExported(const std::string& path, bool written) {
    if (stopped) return;
    const QString shown = QString::fromStdString(path);
    fileNote = Filled(written ? kStatusExported : kStatusExportFailed).arg(shown);
    if (written && !beyondTable.isEmpty()) {
        fileNote += Filled(kStatusSeparator) + Filled(kExportLacksFormat)
                                                   .arg(beyondTable.size())
                                                   .arg(beyondTable.join(QStringLiteral(", ")));
    }
    Refresh();
}

void CStatusLine::WatchFileButton(bool import, const std::string& path,
                                  const std::function<void()>& press) {
    const int before = chainsStarted;
    press();
    if (stopped || chainsStarted == before) return;
    fileNote =
        Filled(import ? kStatusWillImport : kStatusWillExport).arg(QString::fromStdString(path));
    Refresh();
}

void CStatusLine::OnImported(const std::string& path) {
    if (stopped) return;
    const int marked = CountPendingWrites(table);
    const QString shown = QString::fromStdString(path);
    fileNote = marked > 0 ? Filled(kStatusImported).arg(shown).arg(marked)
                          : Filled(kStatusImportedNone).arg(shown);
    Refresh();
}

void CStatusLine::OnImportReview(const std::string& path) {
    if (stopped) return;
    fileNote = Filled(kStatusReviewingImport).arg(QString::fromStdString(path));
    Refresh();
}

// ---------------------------------------------------------------- showing

void CStatusLine::Refresh() {
    QStringList parts;
    if (silent) {
        parts << Filled(kStatusNoReply)
                     .arg(awaitedCommand, awaitedSince.toString(QStringLiteral("HH:mm:ss")));
    } else if (!activity.isEmpty()) {
        parts << activity;
    }
    for (const QString* note : {&tableNote, &fileNote, &backupNote, &storedNote, &verifyNote}) {
        if (!note->isEmpty()) parts << *note;
    }
    const QString composed = parts.join(Filled(kStatusSeparator));
    const bool changed = composed != text;
    text = composed;
    ShowFitted();
    label->setToolTip(text);
    if (changed) emit textChanged(text);
}

void CStatusLine::Place() {
    const int margin = units.X(kLeftMargin);
    label->setGeometry(margin, dialog->height() - units.Y(kTopAboveBottom),
                       qMax(0, dialog->width() - 2 * margin), units.Y(kLinesHeight));
}

// The text wraps between its parts; what does not fit the line's room is
// cut out of the middle (the tooltip keeps it whole).
void CStatusLine::ShowFitted() {
    const QFontMetrics metrics = label->fontMetrics();
    const QRect room(0, 0, label->width(), QWIDGETSIZE_MAX);
    QString shown = text;
    if (metrics.boundingRect(room, Qt::TextWordWrap, text).height() > label->height()) {
        const int lines = qMax(1, label->height() / qMax(1, metrics.lineSpacing()));
        shown = metrics.elidedText(text, Qt::ElideMiddle, lines * label->width() * 9 / 10);
    }
    label->setText(shown);
}

bool CStatusLine::eventFilter(QObject* watched, QEvent* event) {
    if (watched == dialog && event->type() == QEvent::Resize) {
        Place();
        ShowFitted();
    }
    return QObject::eventFilter(watched, event);
}
