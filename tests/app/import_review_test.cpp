// The review an import shows before it writes: one row per parameter the
// file would change, the counts of the rest, and only the ticked rows
// written; cancel writes nothing. Against the simulated device, whose trace
// shows every frame it received.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "app/edit_browse_ctrl.h"
#include "app/status_line.h"
#include "editing/param_file.h"
#include "params/exchange_messages.h"
#include "tests/app/window_fixture.h"

namespace {

// Three values that differ from the device's (volume, interval, addr), one
// it holds (baud), a key it does not know, a read-only parameter and an
// invalid value.
constexpr char kReviewedFile[] =
    "[PARAM]\r\nvolume=0099\r\ninterval=0078\r\naddr=08\r\nbaud=0001C200\r\n"
    "nosuch=01\r\nfwver=00\r\nip=zz\r\n";

// Write frames the device received, from its --trace lines.
int SetFramesReceived(const QString& deviceTrace) {
    int count = 0;
    for (const QString& line : deviceTrace.split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("rx ")) && line.contains(QLatin1String("#SET_"))) ++count;
    }
    return count;
}

struct ReviewRow {
    std::string name, deviceHex, deviceText, fileHex, fileText;
    bool ticked;
    bool operator==(const ReviewRow&) const = default;
};

std::vector<ReviewRow> RowsOf(const CImportReviewDlg& review) {
    std::vector<ReviewRow> rows;
    for (int i = 0; i < review.Rows()->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = review.Rows()->topLevelItem(i);
        rows.push_back({row->text(0).toStdString(), row->text(1).toStdString(),
                        row->text(2).toStdString(), row->text(3).toStdString(),
                        row->text(4).toStdString(), row->checkState(0) == Qt::Checked});
    }
    return rows;
}

void Untick(CImportReviewDlg& review, const std::string& name) {
    for (int i = 0; i < review.Rows()->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = review.Rows()->topLevelItem(i);
        if (row->text(0).toStdString() == name) row->setCheckState(0, Qt::Unchecked);
    }
}

}  // namespace

class ImportReviewTest : public WindowTest {
  protected:
    // A device that traces what it receives, the window on its port, the
    // file in the path box; then `whileOpen`.
    void RunWithFile(const char* content, const std::function<void()>& whileOpen) {
        ASSERT_TRUE(StartDevice({QStringLiteral("--trace")})) << device.Output().toStdString();
        QFile file(temp->filePath(QStringLiteral("review.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        RunWindow([&]() {
            const int entry = dlg->portCombo->findText(QString::fromStdString(DevicePortText()));
            ASSERT_GT(entry, 0);
            dlg->portCombo->setCurrentIndex(entry);
            dlg->fileBrowse->setText(file.fileName());
            whileOpen();
        });
    }
    // A read after the import: the device handles frames in order, so
    // anything the import had sent was received before this read.
    void ReadAgain() { ASSERT_TRUE(ReadParameters()) << device.Output().toStdString(); }
};

TEST_F(ImportReviewTest, ShowsOneTickedRowPerChangeWithTheCountsAndCancelWritesNothing) {
    std::vector<ReviewRow> rows;
    QString counts;
    bool writeEnabledWithNoneTicked = true;
    reviewAnswer = [&](CImportReviewDlg& review) {
        rows = RowsOf(review);
        counts = review.Counts()->text();
        for (const ReviewRow& row : rows) Untick(review, row.name);
        writeEnabledWithNoneTicked = review.WriteButton()->isEnabled();
        QTest::mouseClick(review.CancelButton(), Qt::LeftButton);
    };
    RunWithFile(kReviewedFile, [&]() {
        Click(IDC_IMPORT_FILE);
        ASSERT_TRUE(WaitFor([&]() { return reviewsShown == 1 && !rows.empty(); }))
            << device.Output().toStdString();
        ASSERT_TRUE(WaitFor([&]() { return QApplication::activeModalWidget() == dlg.get(); }));
        ReadAgain();
        EXPECT_EQ(SetFramesReceived(device.Output()), 0) << device.Output().toStdString();
        EXPECT_EQ(Entry("volume")->value, "0032");
        EXPECT_EQ(Entry("volume")->pending, 0);
        EXPECT_FALSE(dlg->submitButton->isEnabled());
    });
    // In table order; the text columns show the bytes as the value box's
    // text form does (up to a zero byte), control characters as pictures.
    const std::vector<ReviewRow> expected{
        {"addr", "07", "\u2407", "08", "\u2408", true},
        {"interval", "003C", "", "0078", "", true},
        {"volume", "0032", "", "0099", "", true},
    };
    EXPECT_EQ(rows.size(), 3u);
    for (size_t i = 0; i < std::min(rows.size(), expected.size()); ++i) {
        EXPECT_EQ(rows[i].name, expected[i].name);
        EXPECT_EQ(rows[i].deviceHex, expected[i].deviceHex);
        EXPECT_EQ(rows[i].fileHex, expected[i].fileHex);
        EXPECT_EQ(rows[i].deviceText, expected[i].deviceText);
        EXPECT_EQ(rows[i].fileText, expected[i].fileText);
        EXPECT_TRUE(rows[i].ticked);
    }
    // 3 to change, baud equal, nosuch not on the device, fwver and ip skipped.
    EXPECT_EQ(counts.toStdString(),
              QString::fromUtf8(kReviewCounts).arg(3).arg(1).arg(1).arg(2).toStdString());
    EXPECT_FALSE(writeEnabledWithNoneTicked);
    // The invalid value was said, as an import always says it.
    EXPECT_EQ(MessageTexts(),
              std::vector<std::string>{std::string(kImportInvalidValuesMessage) + "ip"});
}

// While the review is open the status line says the file is being looked
// over, not that it was imported; after Cancel, that nothing was.
TEST_F(ImportReviewTest, StatusLineSaysTheReviewIsUnderWayAndThenThatNothingWasImported) {
    std::string duringReview;
    reviewAnswer = [&](CImportReviewDlg& review) {
        duringReview = dlg->StatusLine()->Text().toStdString();
        QTest::mouseClick(review.CancelButton(), Qt::LeftButton);
    };
    RunWithFile(kReviewedFile, [&]() {
        const std::string path = dlg->fileBrowse->text().toStdString();
        Click(IDC_IMPORT_FILE);
        ASSERT_TRUE(WaitFor([&]() { return reviewsShown == 1 && !duringReview.empty(); }))
            << device.Output().toStdString();
        EXPECT_NE(duringReview.find("正在核对 " + path + " 中的参数..."), std::string::npos)
            << duringReview;
        EXPECT_EQ(duringReview.find("已从"), std::string::npos) << duringReview;
        ASSERT_TRUE(WaitFor([&]() { return QApplication::activeModalWidget() == dlg.get(); }));
        EXPECT_NE(Status().find("未从 " + path + " 导入参数"), std::string::npos) << Status();
        EXPECT_EQ(Status().find("导入 0 个参数"), std::string::npos) << Status();
    });
}

TEST_F(ImportReviewTest, UntickedRowIsNotWrittenAndTheTickedOnesAreStored) {
    reviewAnswer = [&](CImportReviewDlg& review) {
        Untick(review, "interval");
        QTest::mouseClick(review.WriteButton(), Qt::LeftButton);
    };
    RunWithFile(kReviewedFile, [&]() {
        Click(IDC_IMPORT_FILE);
        ASSERT_TRUE(WaitForMessage(kSubmittedMessage)) << device.Output().toStdString();
        ASSERT_TRUE(WaitFor([&]() { return device.StoredValue("volume") == "0099"; }));
        EXPECT_EQ(device.StoredValue("addr"), "08");
        EXPECT_NE(device.StoredValue("interval"), "0078");
        ReadAgain();
        EXPECT_EQ(SetFramesReceived(device.Output()), 2) << device.Output().toStdString();
        EXPECT_EQ(Entry("interval")->value, "003c");
    });
    EXPECT_EQ(reviewsShown, 1);
}

// By keyboard alone: an arrow key on 写入 leaves the focus there, Space
// on a row unticks it, Space on 写入 writes what is ticked.
TEST_F(ImportReviewTest, KeyboardAloneReviewsAndWritesWithoutArrowsMovingOffWrite) {
    bool stayedOnWrite = false;
    reviewAnswer = [&](CImportReviewDlg& review) {
        review.activateWindow();
        review.Rows()->setFocus();
        review.Rows()->setCurrentItem(review.Rows()->topLevelItem(1));  // interval
        QTest::keyClick(review.Rows(), Qt::Key_Space);
        review.WriteButton()->setFocus();
        stayedOnWrite = true;
        for (Qt::Key key : {Qt::Key_Right, Qt::Key_Down, Qt::Key_Left, Qt::Key_Up}) {
            QTest::keyClick(review.WriteButton(), key);
            stayedOnWrite = stayedOnWrite && review.focusWidget() == review.WriteButton();
        }
        QTest::keyClick(review.WriteButton(), Qt::Key_Space);
    };
    RunWithFile(kReviewedFile, [&]() {
        Click(IDC_IMPORT_FILE);
        ASSERT_TRUE(WaitForMessage(kSubmittedMessage)) << device.Output().toStdString();
        EXPECT_EQ(device.StoredValue("volume"), "0099");
        EXPECT_NE(device.StoredValue("interval"), "0078");
    });
    EXPECT_EQ(reviewsShown, 1);
    EXPECT_TRUE(stayedOnWrite);
}

TEST_F(ImportReviewTest, FileThatChangesNothingSaysSoAndWritesNothing) {
    RunWithFile("[PARAM]\r\nvolume=0032\r\naddr=07\r\n", [&]() {
        Click(IDC_IMPORT_FILE);
        ASSERT_TRUE(WaitForMessage(kImportNoDifferenceMessage)) << device.Output().toStdString();
        ReadAgain();
        EXPECT_EQ(SetFramesReceived(device.Output()), 0) << device.Output().toStdString();
        EXPECT_FALSE(dlg->submitButton->isEnabled());
    });
    EXPECT_EQ(reviewsShown, 0);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{kImportNoDifferenceMessage});
}
