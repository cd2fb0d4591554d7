// The review an import shows once the device has been read and before
// anything is written: one row per parameter the file would change, with
// the device's value and the file's (hex and text), each ticked; the counts
// of what else the file holds; Write sends the ticked ones, Cancel nothing.
//
// Threads: user-interface thread only.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "editing/import_review.h"
#include "i18n/tr.h"

class QLabel;
class QPushButton;
class QTreeWidget;

inline constexpr char kReviewTitle[] = N_("导入参数确认");
inline constexpr char kReviewIntro[] = N_("以下参数的值将被修改，请勾选要写入设备的参数：");
inline constexpr char kReviewNameColumn[] = N_("参数");
inline constexpr char kReviewDeviceHexColumn[] = N_("设备值(HEX)");
inline constexpr char kReviewDeviceTextColumn[] = N_("设备值(文本)");
inline constexpr char kReviewFileHexColumn[] = N_("文件值(HEX)");
inline constexpr char kReviewFileTextColumn[] = N_("文件值(文本)");
// %1 to change, %2 equal, %3 not on the device, %4 skipped.
inline constexpr char kReviewCounts[] =
    N_("待修改: %1    相同: %2    设备上没有: %3    跳过(无效或不可设置): %4");
inline constexpr char kReviewWrite[] = N_("写入选中的参数");
inline constexpr char kReviewCancel[] = N_("取消");
// The same dialog for the changes waiting for submit: what is left
// unticked is taken back.
inline constexpr char kPendingReviewTitle[] = N_("待提交的修改");
inline constexpr char kPendingReviewIntro[] = N_("以下修改等待提交，取消勾选的修改将被撤销：");
inline constexpr char kPendingReviewKeep[] = N_("保留选中的修改");
inline constexpr char kPendingValueColumnHex[] = N_("新值(HEX)");
inline constexpr char kPendingValueColumnText[] = N_("新值(文本)");
// And for a file compared with the device, without anything written.
inline constexpr char kCompareTitle[] = N_("参数文件与设备比较");
inline constexpr char kCompareIntro[] = N_("参数文件中与设备不同的值(仅比较，不写入)：");
inline constexpr char kCompareClose[] = N_("关闭");
// Columns of the typed values, where a description reads them.
inline constexpr char kReviewDeviceTypedColumn[] = N_("设备值(类型)");
inline constexpr char kReviewFileTypedColumn[] = N_("文件值(类型)");
inline constexpr char kPendingTypedColumn[] = N_("新值(类型)");

// What the review is for: an import's choice, the waiting changes kept or
// taken back, or a file only compared with the device (no ticks, Close).
enum class ReviewPurpose { Import, Pending, Compare };

// The typed text of a parameter's value (name, hex), "" where there is
// none; given when a description applies.
using ReviewTypedText = std::function<std::string(const std::string&, const std::string&)>;

// Shown instead of the review when the file changes nothing.
inline constexpr char kImportNoDifferenceMessage[] =
    N_("参数文件中的值与设备上的相同，没有需要写入的参数");

class CImportReviewDlg : public QDialog {
    Q_OBJECT

  public:
    CImportReviewDlg(const ImportReview& review, QWidget* parent = nullptr,
                     ReviewPurpose purpose = ReviewPurpose::Import,
                     const ReviewTypedText& typed = {});

    // The device names of the rows ticked now.
    std::vector<std::string> Chosen() const;

    QTreeWidget* Rows() const { return rows; }
    QLabel* Counts() const { return counts; }
    QPushButton* WriteButton() const { return writeButton; }
    QPushButton* CancelButton() const { return cancelButton; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void UpdateWriteButton();

    QTreeWidget* rows = nullptr;
    QLabel* counts = nullptr;
    QPushButton* writeButton = nullptr;
    QPushButton* cancelButton = nullptr;
    // Pending: nothing ticked is a choice too, every change taken back.
    bool noneTickedTaken = false;
};
