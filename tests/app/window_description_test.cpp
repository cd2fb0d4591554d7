// The window with a description of the device: the description chosen
// (--describe, else the user's descriptions directory), the tree's labels,
// typed values and groups, its search and "only changed" filters, the
// typed form with a control of each kind, and the checks of Set and submit
// against the description. Without one the window is as it always was
// (every other window test).
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "app/dialog_templates.h"
#include "app/edit_browse_ctrl.h"
#include "app/typed_editor.h"
#include "descriptions/description_choice.h"
#include "editing/program_path.h"
#include "params/exchange_messages.h"
#include "tests/app/window_fixture.h"

namespace {

const QString kShippedDescription =
    QStringLiteral(VARNEL_SOURCE_DIR "/descriptions/data/descriptions/varnel-rtu-01.json");

// A description of the simulated device with an enum, a bitmask, a bool
// and an address; named with --describe, so it needs no match.
constexpr char kKindsDescription[] = R"({
  "version": 1,
  "parameters": [
    {"name": "addr", "type": "enum", "values": [
      {"value": 1, "description": {"zh": "主站", "en": "master"}},
      {"value": 7, "description": {"zh": "从站", "en": "slave"}}],
     "shortDesc": {"zh": "站类型", "en": "Station kind"}},
    {"name": "volume", "type": "bitmask", "size": 2, "bits": [
      {"index": 0, "description": {"zh": "蜂鸣", "en": "buzzer"}},
      {"index": 1, "description": {"zh": "灯", "en": "lamp"}},
      {"index": 4, "description": {"zh": "继电器", "en": "relay"}}]},
    {"name": "ip", "type": "ipv4", "rebootRequired": true},
    {"name": "interval", "type": "uint16", "units": "s", "min": 1, "max": 3600,
     "longDesc": {"zh": "两次上报之间的秒数。", "en": "Seconds between reports."}}
  ]
})";

}  // namespace

class DescriptionWindowTest : public WindowTest {
  protected:
    // Runs the window with `sources` against the simulated device's default
    // profile, after a read.
    void RunDescribed(const DescriptionSources& sources, const std::function<void()>& whileOpen) {
        ASSERT_TRUE(StartDevice()) << device.Output().toStdString();
        dlg = std::make_unique<CVarnelDlg>();
        dlg->SetDescriptionSources(sources);
        RunMadeWindow([&]() {
            ASSERT_TRUE(ChoosePort(comNumber));
            ASSERT_TRUE(ReadParameters()) << ::testing::PrintToString(MessageTexts());
            whileOpen();
        });
    }
    // The description directories as the program has them, the user's
    // holding `file` when one is given.
    DescriptionSources Searched(const QString& file = QString()) const {
        const QString dir = configHome + QStringLiteral("/varnel/descriptions");
        QDir().mkpath(dir);
        if (!file.isEmpty()) QFile::copy(file, dir + QStringLiteral("/rtu.json"));
        return DescriptionSources{"", DescriptionDirectories(GetProgramDirectory())};
    }
    DescriptionSources Named(const std::string& text) const {
        const QString path = temp->filePath(QStringLiteral("kinds.json"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
        file.close();
        return DescriptionSources{path.toStdString(), {}};
    }
    QTreeWidgetItem* Node(const std::string& name) const { return dlg->ParamNode(name); }
    std::string NodeText(const std::string& name) const {
        QTreeWidgetItem* node = Node(name);
        return node == nullptr ? std::string("(none)") : node->text(0).toStdString();
    }
    void SelectNode(const std::string& name) {
        QTreeWidgetItem* node = Node(name);
        ASSERT_NE(node, nullptr) << name;
        dlg->rootItem->setExpanded(true);
        dlg->paramTree->scrollToItem(node);
        const QRect place = dlg->paramTree->visualItemRect(node);
        ASSERT_TRUE(place.isValid()) << name;
        // Near the start of the row: a long row reaches past the view.
        QTest::mouseClick(dlg->paramTree->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(place.left() + 8, place.center().y()));
        ASSERT_EQ(dlg->paramTree->currentItem(), node) << name;
        // The form's new controls are laid out before the user reaches them.
        QCoreApplication::processEvents();
    }
    void ChooseTypedForm() {
        ASSERT_TRUE(dlg->typedRadio->isVisible());
        QTest::mouseClick(dlg->typedRadio, Qt::LeftButton);
        ASSERT_TRUE(dlg->typedEditor->isVisible());
        ASSERT_FALSE(dlg->valueEdit->isVisible());
    }
    static void Retype(QLineEdit* box, const QString& text) {
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        // Characters beyond ASCII come as an input method gives them.
        bool ascii = true;
        for (QChar c : text) ascii = ascii && c.unicode() < 0x80;
        if (ascii) {
            QTest::keyClicks(box, text);
        } else {
            box->insert(text);
        }
    }
    // On its box, where a user clicks a check box.
    static void Tick(QCheckBox* box) {
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
    }
    std::vector<std::string> ShownNames() const {
        std::vector<std::string> names;
        for (const char* name : {"baud", "addr", "devname", "ip", "interval", "volume", "fwver"}) {
            QTreeWidgetItem* node = Node(name);
            if (node != nullptr && !node->isHidden() &&
                (node->parent() == dlg->rootItem || !node->parent()->isHidden())) {
                names.emplace_back(name);
            }
        }
        return names;
    }
};

// The user's descriptions directory holds the shipped description, whose
// match fits the device: the tree shows labels and typed values, grouped.
TEST_F(DescriptionWindowTest, TheDescriptionThatFitsTheDeviceGivesLabelsTypedValuesAndGroups) {
    RunDescribed(Searched(kShippedDescription), [&]() {
        ASSERT_NE(dlg->CurrentDescription(), nullptr);
        EXPECT_EQ(NodeText("baud"), "baud  波特率: 115200 bd");
        EXPECT_EQ(NodeText("ip"), "ip  IP 地址: 192.168.1.100");
        EXPECT_EQ(NodeText("interval"), "interval  上报间隔: 60 s");
        ASSERT_NE(Node("baud"), nullptr);
        EXPECT_EQ(Node("baud")->parent()->text(0).toStdString(), "串口");
        EXPECT_EQ(Node("addr")->parent(), Node("baud")->parent());
        EXPECT_EQ(Node("ip")->parent()->text(0).toStdString(), "网络");
        EXPECT_TRUE(dlg->searchBox->isVisible());
        EXPECT_TRUE(dlg->changedOnlyBox->isVisible());
        // The filters sit above the tree, inside the window.
        EXPECT_LT(dlg->changedOnlyBox->geometry().bottom(), dlg->paramTree->geometry().top());
        EXPECT_TRUE(MessageTexts().empty()) << ::testing::PrintToString(MessageTexts());
    });
}

// A description whose match does not fit leaves the window as it is.
TEST_F(DescriptionWindowTest, ADescriptionThatDoesNotMatchTheDeviceIsNotUsed) {
    const QString other = temp->filePath(QStringLiteral("other.json"));
    QFile file(other);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"version": 1, "match": {"parameters": ["pressure"]},
                  "parameters": [{"name": "baud", "type": "uint32"}]})");
    file.close();
    RunDescribed(Searched(other), [&]() {
        EXPECT_EQ(dlg->CurrentDescription(), nullptr);
        ASSERT_NE(TreeNode("baud"), nullptr);
        EXPECT_FALSE(dlg->searchBox->isVisible());
        Select("interval");
        EXPECT_FALSE(dlg->typedRadio->isVisible());
        EXPECT_EQ(BoxText(), "003c");
    });
}

// The search box finds a parameter by name, label (either language) or
// long description; "only changed" keeps those that differ from their
// default (addr: 7, its default 1).
TEST_F(DescriptionWindowTest, SearchAndChangedOnlyFilterTheTree) {
    RunDescribed(Searched(kShippedDescription), [&]() {
        const std::vector<std::string> all = {"baud",     "addr",   "devname", "ip",
                                              "interval", "volume", "fwver"};
        EXPECT_EQ(ShownNames(), all);
        Retype(dlg->searchBox, QStringLiteral("波特"));
        EXPECT_EQ(ShownNames(), std::vector<std::string>{"baud"});
        Retype(dlg->searchBox, QStringLiteral("report"));  // the English label and description
        EXPECT_EQ(ShownNames(), std::vector<std::string>{"interval"});
        Retype(dlg->searchBox, QStringLiteral("247"));  // addr's long description
        EXPECT_EQ(ShownNames(), std::vector<std::string>{"addr"});
        Retype(dlg->searchBox, QStringLiteral("VOL"));
        EXPECT_EQ(ShownNames(), std::vector<std::string>{"volume"});
        Retype(dlg->searchBox, QString());
        EXPECT_EQ(ShownNames(), all);
        Tick(dlg->changedOnlyBox);
        EXPECT_EQ(ShownNames(), std::vector<std::string>{"addr"});
        Tick(dlg->changedOnlyBox);
        EXPECT_EQ(ShownNames(), all);
    });
}

// The typed form of a number: its box, units and range, its long
// description; a value outside the range is refused naming it, one inside
// waits for submit in the device's bytes; hex stays the default form.
TEST_F(DescriptionWindowTest, TheTypedFormRefusesAValueOutsideItsRangeAndSetsOneInside) {
    RunDescribed(Searched(kShippedDescription), [&]() {
        SelectNode("interval");
        EXPECT_TRUE(dlg->hexRadio->isChecked());
        EXPECT_TRUE(dlg->valueEdit->isVisible());
        EXPECT_EQ(BoxText(), "003c");
        ChooseTypedForm();
        CTypedEditor* form = dlg->typedEditor;
        ASSERT_NE(form->NumberBox(), nullptr);
        EXPECT_EQ(form->NumberBox()->text().toStdString(), "60");
        EXPECT_EQ(form->RangeLabel()->text().toStdString(), "范围: 1 to 3600 s");
        EXPECT_EQ(form->LongDescription()->text().toStdString(), "两次上报之间的秒数，1 到 3600。");
        Retype(form->NumberBox(), QStringLiteral("70000"));
        Click(IDC_SET_PARAM);
        ASSERT_EQ(MessageTexts().size(), 1u);
        EXPECT_NE(MessageTexts()[0].find("1 to 3600 s"), std::string::npos) << MessageTexts()[0];
        EXPECT_EQ(Entry("interval")->pending, 0);
        Retype(form->NumberBox(), QStringLiteral("120"));
        Click(IDC_SET_PARAM);
        EXPECT_EQ(MessageTexts().size(), 1u);
        EXPECT_EQ(Entry("interval")->value, "0078");
        EXPECT_EQ(Entry("interval")->pending, 1);
        EXPECT_EQ(NodeText("interval"), "interval  上报间隔: 120 s");
        // Back in hex the box holds the value set.
        QTest::mouseClick(dlg->hexRadio, Qt::LeftButton);
        EXPECT_TRUE(dlg->valueEdit->isVisible());
        EXPECT_EQ(BoxText(), "0078");
    });
}

// A value typed in hex is checked against the description as well.
TEST_F(DescriptionWindowTest, AHexValueOutsideTheRangeIsRefusedAtSet) {
    RunDescribed(Searched(kShippedDescription), [&]() {
        SelectNode("interval");
        TypeInto(dlg->valueEdit, QStringLiteral("1000"));  // 4096 s
        Click(IDC_SET_PARAM);
        ASSERT_EQ(MessageTexts().size(), 1u);
        EXPECT_NE(MessageTexts()[0].find("outside 1 to 3600 s"), std::string::npos)
            << MessageTexts()[0];
        EXPECT_EQ(Entry("interval")->pending, 0);
    });
}

// A drop-down for an enum, check boxes for a bitmask, four fields for an
// address; a submit that wrote a value needing a restart says so.
TEST_F(DescriptionWindowTest, EnumBitmaskAndAddressHaveTheirControlsAndARestartIsTold) {
    RunDescribed(Named(kKindsDescription), [&]() {
        ASSERT_NE(dlg->CurrentDescription(), nullptr);
        CTypedEditor* form = dlg->typedEditor;
        SelectNode("addr");
        ChooseTypedForm();
        ASSERT_NE(form->ChoiceBox(), nullptr);
        EXPECT_EQ(form->ChoiceBox()->currentText().toStdString(), "从站 (7)");
        form->ChoiceBox()->setCurrentIndex(0);
        Click(IDC_SET_PARAM);
        EXPECT_EQ(Entry("addr")->value, "01");

        SelectNode("volume");  // 0x32: bits 1, 4 and 5
        ASSERT_EQ(form->BitBoxes().size(), 3u);
        EXPECT_FALSE(form->BitBoxes()[0]->isChecked());
        EXPECT_TRUE(form->BitBoxes()[1]->isChecked());
        EXPECT_TRUE(form->BitBoxes()[2]->isChecked());
        Tick(form->BitBoxes()[0]);
        Tick(form->BitBoxes()[2]);
        Click(IDC_SET_PARAM);
        EXPECT_EQ(Entry("volume")->value, "0023");  // bit 5, unnamed, kept

        SelectNode("ip");
        ASSERT_EQ(form->AddressFields().size(), 4u);
        EXPECT_EQ(form->AddressFields()[3]->text().toStdString(), "100");
        Retype(form->AddressFields()[3], QStringLiteral("101"));
        Click(IDC_SET_PARAM);
        EXPECT_EQ(Entry("ip")->value, "c0a80165");
        EXPECT_TRUE(MessageTexts().empty()) << ::testing::PrintToString(MessageTexts());

        Click(IDC_SUBMIT_PARAMS);
        const std::string reboot = "已写入的参数须重启设备后生效: ip";
        ASSERT_TRUE(WaitForMessage(reboot)) << ::testing::PrintToString(MessageTexts());
        EXPECT_EQ(MessageTexts(), (std::vector<std::string>{kSubmittedMessage, reboot}));
        EXPECT_EQ(device.StoredValue("ip"), "c0a80165");
        EXPECT_EQ(device.StoredValue("volume"), "0023");

        // A parameter the description does not cover has no typed form: the
        // value area goes back to the form chosen before.
        SelectNode("ip");
        ChooseTypedForm();
        SelectNode("calib");
        EXPECT_FALSE(dlg->typedRadio->isVisible());
        EXPECT_TRUE(dlg->hexRadio->isChecked());
        EXPECT_TRUE(dlg->valueEdit->isVisible());
        EXPECT_FALSE(dlg->typedEditor->isVisible());
    });
}

// A 1024x600 screen with a description: the filters, the typed form and
// every control still fit, none over another.
TEST_F(DescriptionWindowTest, TheDescribedWindowFitsA1024By600Screen) {
    RunDescribed(Searched(kShippedDescription), [&]() {
        SelectNode("interval");
        ChooseTypedForm();
        dlg->resize(dlg->minimumWidth(), dlg->minimumHeight());
        ASSERT_TRUE(WaitFor([&]() { return dlg->height() == dlg->minimumHeight(); }));
        EXPECT_LE(dlg->minimumHeight(), 600 - 40);
        std::vector<std::pair<std::string, QRect>> placed;
        for (const ControlTemplate& control : kVarnelDialogControls) {
            if (control.id == IDC_STATIC || control.id == IDC_VALUE_EDIT) continue;
            placed.emplace_back(std::to_string(control.id),
                                dlg->GetDlgItem(control.id)->geometry());
        }
        placed.emplace_back("search", dlg->searchBox->geometry());
        placed.emplace_back("changed", dlg->changedOnlyBox->geometry());
        placed.emplace_back("typed radio", dlg->typedRadio->geometry());
        placed.emplace_back("typed form", dlg->typedEditor->geometry());
        placed.emplace_back("status", dlg->StatusLine()->Label()->geometry());
        for (size_t i = 0; i < placed.size(); ++i) {
            SCOPED_TRACE(placed[i].first);
            EXPECT_TRUE(dlg->rect().contains(placed[i].second));
            for (size_t j = i + 1; j < placed.size(); ++j) {
                EXPECT_FALSE(placed[i].second.intersects(placed[j].second)) << placed[j].first;
            }
        }
        EXPECT_GE(dlg->paramTree->height(), 3 * dlg->paramTree->fontMetrics().lineSpacing());
    });
}

// The waiting changes in the review's dialog, typed values beside hex: a
// change left unticked is taken back, the ticked one still waits.
TEST_F(DescriptionWindowTest, WaitingChangesAreReviewedAndTakenBackTogether) {
    RunDescribed(Searched(kShippedDescription), [&]() {
        SelectNode("interval");
        TypeInto(dlg->valueEdit, QStringLiteral("0078"));
        Click(IDC_SET_PARAM);
        SelectNode("addr");
        TypeInto(dlg->valueEdit, QStringLiteral("09"));
        Click(IDC_SET_PARAM);
        ASSERT_EQ(Entry("addr")->pending, 1);
        QMenu* menu = dlg->ParamContextMenu(dlg->rootItem);
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->actions().size(), 2);
        EXPECT_EQ(menu->actions()[0]->text().toStdString(), CVarnelDlg::kReviewPendingText);
        std::vector<std::vector<std::string>> shown;
        reviewAnswer = [&](CImportReviewDlg& review) {
            QTreeWidget* rows = review.Rows();
            for (int i = 0; i < rows->topLevelItemCount(); ++i) {
                std::vector<std::string> row;
                for (int c = 0; c < rows->columnCount(); ++c) {
                    row.push_back(rows->topLevelItem(i)->text(c).toStdString());
                }
                shown.push_back(row);
            }
            rows->topLevelItem(0)->setCheckState(0, Qt::Unchecked);  // addr
            QTest::mouseClick(review.WriteButton(), Qt::LeftButton);
        };
        menu->actions()[0]->trigger();
        delete menu;
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0],
                  (std::vector<std::string>{"addr", "07", "\u2407", "09", "\u2409", "7", "9"}))
            << ::testing::PrintToString(shown[0]);
        EXPECT_EQ(shown[1][0], "interval");
        EXPECT_EQ(shown[1][5], "60 s");
        EXPECT_EQ(shown[1][6], "120 s");
        EXPECT_EQ(Entry("addr")->pending, 0);
        EXPECT_EQ(Entry("addr")->value, "07");
        EXPECT_EQ(Entry("interval")->pending, 1);
        EXPECT_TRUE(Button(IDC_SUBMIT_PARAMS)->isEnabled());
    });
}

// A file compared with the device: the same dialog, nothing to tick, and
// nothing marked or written.
TEST_F(DescriptionWindowTest, AFileIsComparedWithTheDeviceWithoutImporting) {
    const QString path = temp->filePath(QStringLiteral("compare.ini"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[PARAM]\ninterval=0078\nbaud=0001c200\n");
    file.close();
    RunDescribed(Searched(kShippedDescription), [&]() {
        dlg->fileBrowse->setText(path);
        QMenu* menu = dlg->ParamContextMenu(dlg->rootItem);
        ASSERT_NE(menu, nullptr);
        std::vector<std::string> rows;
        bool writeShown = true;
        reviewAnswer = [&](CImportReviewDlg& review) {
            for (int i = 0; i < review.Rows()->topLevelItemCount(); ++i) {
                QTreeWidgetItem* row = review.Rows()->topLevelItem(i);
                rows.push_back(row->text(0).toStdString() + " " + row->text(5).toStdString() +
                               " -> " + row->text(6).toStdString());
                EXPECT_FALSE(row->flags() & Qt::ItemIsUserCheckable);
            }
            writeShown = review.WriteButton()->isVisible();
            QTest::mouseClick(review.CancelButton(), Qt::LeftButton);
        };
        menu->actions().back()->trigger();
        delete menu;
        EXPECT_EQ(rows, std::vector<std::string>{"interval 60 s -> 120 s"});
        EXPECT_FALSE(writeShown);
        EXPECT_EQ(Entry("interval")->pending, 0);
        EXPECT_EQ(Entry("interval")->value, "003c");
        EXPECT_FALSE(Button(IDC_SUBMIT_PARAMS)->isEnabled());
        EXPECT_TRUE(MessageTexts().empty()) << ::testing::PrintToString(MessageTexts());
    });
}

// Another device read next that no description fits: the window is back
// as it is without one, the tree in its whole place, hex in the value area.
TEST_F(DescriptionWindowTest, ADeviceReadNextWithoutADescriptionGetsThePlainWindowBack) {
    RunDescribed(Searched(kShippedDescription), [&]() {
        SelectNode("interval");
        ChooseTypedForm();
        device.Stop();
        ASSERT_TRUE(StartDeviceWithProfile("mode 3 1 01\n")) << device.Output().toStdString();
        ASSERT_TRUE(ChoosePort(comNumber));
        // The window tells of the other unit, as it does with no description.
        Click(IDC_GET_PARAM_LIST);
        ASSERT_TRUE(WaitFor([&]() { return TreeNode("mode") != nullptr; }))
            << ::testing::PrintToString(MessageTexts());
        EXPECT_EQ(dlg->CurrentDescription(), nullptr);
        EXPECT_FALSE(dlg->searchBox->isVisible());
        EXPECT_FALSE(dlg->changedOnlyBox->isVisible());
        EXPECT_EQ(dlg->paramTree->geometry(), dlg->Units().Rect(48, 58, 134, 219));
        EXPECT_FALSE(dlg->typedRadio->isVisible());
        Select("mode");
        EXPECT_TRUE(dlg->hexRadio->isChecked());
        EXPECT_TRUE(dlg->valueEdit->isVisible());
        EXPECT_FALSE(dlg->typedEditor->isVisible());
        EXPECT_EQ(BoxText(), "01");
    });
}

// From the keyboard: Tab reaches the search box before the tree, and the
// typed form's field where the value box would be.
TEST_F(DescriptionWindowTest, TabReachesTheFiltersAndTheTypedForm) {
    RunDescribed(Searched(kShippedDescription), [&]() {
        SelectNode("interval");
        ChooseTypedForm();
        dlg->activateWindow();
        dlg->portCombo->setFocus();
        ASSERT_TRUE(WaitFor([&]() { return dlg->portCombo->hasFocus(); }));
        std::vector<QWidget*> order;
        for (int step = 0; step < 8; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order.push_back(QApplication::focusWidget());
        }
        const std::vector<QWidget*> expected{dlg->searchBox,
                                             dlg->changedOnlyBox,
                                             dlg->paramTree,
                                             dlg->GetDlgItem(IDC_GET_PARAM_LIST),
                                             dlg->GetDlgItem(IDC_EXPORT_FILE),
                                             dlg->typedEditor->NumberBox(),
                                             dlg->typedRadio,
                                             dlg->GetDlgItem(IDC_SET_PARAM)};
        EXPECT_EQ(order, expected);
    });
}

// An import whose file holds a value outside its range writes nothing once
// its review is answered, and says which value and why.
TEST_F(DescriptionWindowTest, AnImportWithAValueOutsideItsRangeWritesNothing) {
    const QString path = temp->filePath(QStringLiteral("wide.ini"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[PARAM]\ninterval=1000\naddr=09\n");
    file.close();
    RunDescribed(Searched(kShippedDescription), [&]() {
        dlg->fileBrowse->setText(path);
        Click(IDC_IMPORT_FILE);
        ASSERT_TRUE(WaitFor([&]() { return !MessageTexts().empty(); }));
        EXPECT_EQ(reviewsShown, 1);
        ASSERT_EQ(MessageTexts().size(), 1u) << ::testing::PrintToString(MessageTexts());
        EXPECT_NE(MessageTexts()[0].find("interval: 4096 s is outside 1 to 3600 s"),
                  std::string::npos)
            << MessageTexts()[0];
        // Nothing was ever stored: the device has no state file yet.
        EXPECT_EQ(device.StoredValue("interval"), "");
        EXPECT_EQ(device.StoredValue("addr"), "");
        EXPECT_EQ(Entry("interval")->value, "003c");
        EXPECT_EQ(Entry("interval")->pending, 0);
        EXPECT_EQ(Entry("addr")->pending, 0);
    });
}
