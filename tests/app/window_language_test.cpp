// The window in the language of the locale the run is given (CTest runs
// these tests once under en_US.UTF-8 and once under zh_CN.UTF-8, named in
// VARNEL_TEST_LOCALE): every text the window itself shows on its
// main paths and its error paths, the review of an import and the status
// line included, is English without a Chinese character, or the Chinese
// source text byte for byte.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include "app/dialog_templates.h"
#include "app/edit_browse_ctrl.h"
#include "app/status_line.h"
#include "editing/param_file.h"
#include "editing/value_editor.h"
#include "params/exchange_messages.h"
#include "tests/app/window_fixture.h"

namespace {

bool HasCjk(const QString& text) {
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) ||
            (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFFEF)) {
            return true;
        }
    }
    return false;
}

// With VARNEL_SCREENSHOT_DIR set (run under xvfb-run for the real look),
// the window and the review are saved there as <name>-<en|zh>.png for the
// documentation.
void SaveScreenshot(QWidget* widget, const char* name) {
    const QString directory = qEnvironmentVariable("VARNEL_SCREENSHOT_DIR");
    if (directory.isEmpty()) return;
    const QString language = qgetenv("VARNEL_TEST_LOCALE").startsWith("en") ? "en" : "zh";
    widget->grab().save(directory +
                        QStringLiteral("/%1-%2.png").arg(QString::fromLatin1(name), language));
}

bool ExpectEnglish() {
    return qgetenv("VARNEL_TEST_LOCALE").startsWith("en");
}

// Every text a widget and its children show: labels, buttons, titles,
// tooltips, tree items and headers. Boxes that hold the device's data (the
// value box, the port box's entries) are left out.
void CollectTexts(QWidget* root, std::vector<QString>& texts) {
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        if (!widget->windowTitle().isEmpty()) texts.push_back(widget->windowTitle());
        if (!widget->toolTip().isEmpty()) texts.push_back(widget->toolTip());
        if (auto* label = qobject_cast<QLabel*>(widget)) texts.push_back(label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) texts.push_back(button->text());
        if (auto* tree = qobject_cast<QTreeWidget*>(widget)) {
            QTreeWidgetItem* header = tree->headerItem();
            for (int c = 0; c < tree->columnCount(); ++c) texts.push_back(header->text(c));
            for (int i = 0; i < tree->topLevelItemCount(); ++i) {
                // Below the root are the device's names; the review's cells
                // are the device's and the file's values.
                texts.push_back(tree->topLevelItem(i)->text(0));
            }
        }
    }
}

}  // namespace

class WindowLanguageTest : public WindowTest {
  protected:
    // A text the window showed for `source`: English and not the source,
    // or the source itself.
    void ExpectShown(const QString& shown, const char* source) {
        if (ExpectEnglish()) {
            EXPECT_EQ(shown.toStdString(), Tr(source));
            EXPECT_NE(shown.toStdString(), source);
            EXPECT_FALSE(HasCjk(shown)) << shown.toStdString();
            EXPECT_FALSE(shown.isEmpty()) << source;
        } else {
            EXPECT_EQ(shown.toStdString(), source);
        }
    }
    void Collect() {
        CollectTexts(dlg.get(), texts);
        texts.push_back(dlg->StatusLine()->Text());
    }
    void ImportFile(const QByteArray& content) {
        QFile file(temp->filePath(QStringLiteral("import.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        dlg->fileBrowse->setText(file.fileName());
        Click(IDC_IMPORT_FILE);
    }
    // The last exchange has ended (the read after a store included).
    bool ExchangeOver() {
        return WaitFor([&]() {
            const SerialPortInfo* record = dlg->Sequencer().CurrentRecord();
            return record != nullptr && record->exchangeState == EXCH_IDLE;
        });
    }
    std::vector<QString> texts;
};

TEST_F(WindowLanguageTest, EveryTextOfTheWindowIsInTheLanguageOfTheLocale) {
    ASSERT_TRUE(StartDevice()) << device.Output().toStdString();
    reviewAnswer = [&](CImportReviewDlg& review) {
        CollectTexts(&review, texts);
        SaveScreenshot(&review, "review");
        ExpectShown(review.WriteButton()->text(), kReviewWrite);
        ExpectShown(review.CancelButton()->text(), kReviewCancel);
        QTest::mouseClick(review.WriteButton(), Qt::LeftButton);
    };
    const auto messagesReach = [&](size_t count) {
        return WaitFor([&]() { return messages.size() >= count; });
    };
    RunWindow([&]() {
        // The controls of the template that have a text of their own.
        for (const ControlTemplate& control : kVarnelDialogControls) {
            if (!HasCjk(QString::fromUtf8(control.text)) || control.id == IDC_STATIC) continue;
            ExpectShown(Button(control.id)->text(), control.text);
        }
        // No port chosen.
        dlg->portCombo->setCurrentIndex(0);
        Click(IDC_GET_PARAM_LIST);
        const int entry = dlg->portCombo->findText(QString::fromStdString(DevicePortText()));
        ASSERT_GT(entry, 0);
        dlg->portCombo->setCurrentIndex(entry);
        // Read; a parameter with its length labels; wrong values, an empty one.
        ASSERT_TRUE(ReadParameters()) << device.Output().toStdString();
        ExpectShown(dlg->rootItem->text(0), kParamTreeRoot);
        Select("volume");
        Collect();
        dlg->valueEdit->setPlainText(QStringLiteral("zz"));  // refused as typed, then at Set
        Click(IDC_SET_PARAM);
        dlg->valueEdit->setPlainText(QString());
        Click(IDC_SET_PARAM);
        dlg->valueEdit->setPlainText(QStringLiteral("123"));
        Click(IDC_SET_PARAM);
        dlg->valueEdit->setPlainText(QStringLiteral("0011"));
        Click(IDC_SET_PARAM);
        Collect();
        Click(IDC_SUBMIT_PARAMS);
        ASSERT_TRUE(messagesReach(6)) << device.Output().toStdString();
        ASSERT_TRUE(ExchangeOver());
        Collect();
        // Imports: with a change (reviewed), then with none, with nothing, a
        // missing file and no path at all. Each starts once the last is over.
        ImportFile("[PARAM]\r\nvolume=0099\r\ninterval=0078\r\ndevname=56524e2d3032\r\n");
        ASSERT_TRUE(messagesReach(7)) << device.Output().toStdString();
        ASSERT_TRUE(ExchangeOver());
        Select("location");
        Collect();
        SaveScreenshot(dlg.get(), "window");
        ImportFile("[PARAM]\r\nvolume=0099\r\n");
        ASSERT_TRUE(messagesReach(8)) << device.Output().toStdString();
        ImportFile("[PARAM]\r\n");
        ASSERT_TRUE(messagesReach(9)) << device.Output().toStdString();
        dlg->fileBrowse->setText(temp->filePath(QStringLiteral("missing.ini")));
        Click(IDC_IMPORT_FILE);
        dlg->fileBrowse->setText(QString());
        Click(IDC_IMPORT_FILE);
        Collect();
        // A change left unsubmitted: closing asks.
        Select("addr");
        dlg->valueEdit->setPlainText(QStringLiteral("09"));
        Click(IDC_SET_PARAM);
        Collect();
    });
    EXPECT_EQ(reviewsShown, 1);
    const std::vector<const char*> expectedMessages{
        kNoSerialPortMessage,    kHexInputInvalid,
        kHexInputInvalid,        kSetValueEmpty,
        kHexLengthWrong,         kSubmittedMessage,
        kSubmittedMessage,       kImportNoDifferenceMessage,
        kNothingToImportMessage, kImportFileMissingMessage,
        kNoImportPathMessage};
    ASSERT_EQ(messages.size(), expectedMessages.size()) << ::testing::PrintToString(MessageTexts());
    for (size_t i = 0; i < messages.size(); ++i) {
        ExpectShown(messages[i].text, expectedMessages[i]);
        texts.push_back(messages[i].text);
        texts.push_back(messages[i].title);
    }
    ASSERT_EQ(questions.size(), 1u);
    ExpectShown(questions[0].text, CVarnelDlg::kLeaveUnsubmittedQuestion);
    // Everything collected: in English not one Chinese character; in
    // Chinese the status line's texts are the source texts.
    ASSERT_GT(texts.size(), 20u);
    for (const QString& text : texts) {
        if (ExpectEnglish()) {
            EXPECT_FALSE(HasCjk(text)) << text.toStdString();
        }
    }
    const QString stored = QString::fromUtf8(Tr(kStatusStored)).arg(1);
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const QString& text) {
        return text.contains(stored);
    })) << stored.toStdString();
    if (!ExpectEnglish()) {
        EXPECT_EQ(stored, QStringLiteral("已保存 1 个参数"));
    }
}

// The toolkit's standard buttons speak the same language.
TEST_F(WindowLanguageTest, StandardButtonsFollowTheLanguage) {
    const QString cancel = QCoreApplication::translate("QPlatformTheme", "Cancel");
    const QString yes = QCoreApplication::translate("QPlatformTheme", "&Yes");
    if (ExpectEnglish()) {
        EXPECT_EQ(cancel, QStringLiteral("Cancel"));
        EXPECT_EQ(yes, QStringLiteral("&Yes"));
    } else {
        EXPECT_TRUE(HasCjk(cancel)) << cancel.toStdString();
        EXPECT_TRUE(HasCjk(yes)) << yes.toStdString();
    }
}
