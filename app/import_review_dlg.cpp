/*
 * Shows parameter changes as rows of old and new values and lets the operator tick which to take.
 * The constructor builds everything from the review, with the purpose choosing the texts, the
 * ticks and the visible buttons. Each tick change runs UpdateWriteButton, which asks Chosen
 * whether anything is left. The caller runs the dialog and reads the ticked names from Chosen;
 * nothing is written here.
 */
#include "app/import_review_dlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/message_box.h"
#include "app/resources.h"
#include "editing/gbk_text.h"
#include "editing/value_format.h"

namespace {

// The order matches the headers. Typed columns, when shown, follow the last one as kFileTextColumn
// + 1 and + 2, so a column added here must keep kFileTextColumn last.
enum Column { kNameColumn, kDeviceHexColumn, kDeviceTextColumn, kFileHexColumn, kFileTextColumn };
// Where a row keeps the device's own name (8-bit bytes).
constexpr int kNameRole = Qt::UserRole;
constexpr int kInitialWidth = 720;
constexpr int kInitialHeight = 360;

QString Text(const char* sourceText) {
    return QString::fromUtf8(Tr(sourceText));
}

QString HexShown(const std::string& hex) {
    return QString::fromStdString(FormatHexValue(hex, ValueForm::Hex));
}

}  // namespace

// `review` and `typed` are used only while the constructor runs; the rows hold copies, so neither
// has to outlive it.
CImportReviewDlg::CImportReviewDlg(const ImportReview& review, QWidget* parent,
                                   ReviewPurpose purpose, const ReviewTypedText& typed)
    : QDialog(parent) {
    const bool pending = purpose == ReviewPurpose::Pending;
    const bool compare = purpose == ReviewPurpose::Compare;
    noneTickedTaken = pending;
    const char* title = pending ? kPendingReviewTitle : compare ? kCompareTitle : kReviewTitle;
    setWindowTitle(ApplicationTitle() + QStringLiteral(" - ") + Text(title));
    setFont(DialogFont());

    auto* intro = new QLabel(Text(pending   ? kPendingReviewIntro
                                  : compare ? kCompareIntro
                                            : kReviewIntro),
                             this);
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);

    rows = new QTreeWidget(this);
    rows->setObjectName(QStringLiteral("reviewRows"));
    rows->setRootIsDecorated(false);
    rows->setSelectionMode(QAbstractItemView::NoSelection);
    QStringList headers = {Text(kReviewNameColumn), Text(kReviewDeviceHexColumn),
                           Text(kReviewDeviceTextColumn),
                           Text(pending ? kPendingValueColumnHex : kReviewFileHexColumn),
                           Text(pending ? kPendingValueColumnText : kReviewFileTextColumn)};
    // An empty function tests false: the table then has five columns, otherwise seven.
    if (typed) {
        headers << Text(kReviewDeviceTypedColumn)
                << Text(pending ? kPendingTypedColumn : kReviewFileTypedColumn);
    }
    rows->setHeaderLabels(headers);
    for (const ImportChange& change : review.changes) {
        auto* row = new QTreeWidgetItem(rows);
        // Names and values are the device's and the file's: shown, never translated.
        row->setText(kNameColumn, QString::fromStdString(GbkBytesToText(change.name)));
        // The shown name has been converted to Unicode. The original bytes are kept beside it so
        // that Chosen returns the name exactly as the review gave it.
        row->setData(kNameColumn, kNameRole, QByteArray::fromStdString(change.name));
        row->setText(kDeviceHexColumn, HexShown(change.deviceValue));
        row->setText(kDeviceTextColumn,
                     QString::fromStdString(ReviewValueText(change.deviceValue)));
        row->setText(kFileHexColumn, HexShown(change.fileValue));
        row->setText(kFileTextColumn, QString::fromStdString(ReviewValueText(change.fileValue)));
        if (typed) {
            row->setText(kFileTextColumn + 1,
                         QString::fromStdString(typed(change.name, change.deviceValue)));
            row->setText(kFileTextColumn + 2,
                         QString::fromStdString(typed(change.name, change.fileValue)));
        }
        if (compare) {
            // Without a check state a row counts as unticked, so Chosen is empty for a comparison.
            row->setFlags(Qt::ItemIsEnabled);
        } else {
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            row->setCheckState(kNameColumn, Qt::Checked);
        }
    }
    // Done after the rows are in, because the widths come from their contents.
    for (int column = 0; column < rows->columnCount(); ++column)
        rows->resizeColumnToContents(column);

    // Each arg fills the lowest marker left, so the order must stay: to change, equal, not on the
    // device, skipped.
    counts = new QLabel(Text(kReviewCounts)
                            .arg(static_cast<int>(review.changes.size()))
                            .arg(review.equal)
                            .arg(review.notOnDevice)
                            .arg(review.skipped),
                        this);
    counts->setObjectName(QStringLiteral("reviewCounts"));
    counts->setTextFormat(Qt::PlainText);
    counts->setWordWrap(true);

    writeButton = new QPushButton(Text(pending ? kPendingReviewKeep : kReviewWrite), this);
    cancelButton = new QPushButton(Text(compare ? kCompareClose : kReviewCancel), this);
    // The counts describe an imported file. For the other purposes the label is made but hidden,
    // so Counts() still returns a widget.
    counts->setVisible(purpose == ReviewPurpose::Import);
    // Enter does not write: the operator presses Write on purpose.
    writeButton->setAutoDefault(false);
    cancelButton->setDefault(true);
    // An arrow key on a button does not move to the other one: the focus
    // stays where the operator put it (Tab moves it).
    writeButton->installEventFilter(this);
    cancelButton->installEventFilter(this);
    connect(writeButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Connected after the rows are filled and the buttons made. Setting a row's text or tick also
    // emits itemChanged, and UpdateWriteButton would then use writeButton while it is still null.
    connect(rows, &QTreeWidget::itemChanged, this, [this]() { UpdateWriteButton(); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(writeButton);
    // Hidden rather than left out for a comparison, since UpdateWriteButton and the event filter
    // use the button for every purpose.
    writeButton->setVisible(!compare);
    buttons->addWidget(cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(rows, 1);
    layout->addWidget(counts);
    layout->addLayout(buttons);
    resize(kInitialWidth, kInitialHeight);
    // Sets the first state, as no signal has come yet: an import review without rows starts with
    // the button disabled.
    UpdateWriteButton();
}

// Reads the ticks at the time of the call and gives the names in row order.
std::vector<std::string> CImportReviewDlg::Chosen() const {
    std::vector<std::string> names;
    for (int i = 0; i < rows->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = rows->topLevelItem(i);
        if (row->checkState(kNameColumn) != Qt::Checked) continue;
        names.push_back(row->data(kNameColumn, kNameRole).toByteArray().toStdString());
    }
    return names;
}

bool CImportReviewDlg::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == writeButton || watched == cancelButton) && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Left:
            case Qt::Key_Right:
            case Qt::Key_Up:
            case Qt::Key_Down:
                // True swallows the key before the button sees it. Only the two buttons are
                // filtered, so arrows still work in the rows.
                return true;
            default:
                break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Nothing ticked, nothing to write.
void CImportReviewDlg::UpdateWriteButton() {
    // With three rows in an import, unticking two leaves the button enabled and unticking the
    // third disables it. For pending changes it stays enabled, because an empty choice takes them
    // all back.
    writeButton->setEnabled(noneTickedTaken || !Chosen().empty());
}
