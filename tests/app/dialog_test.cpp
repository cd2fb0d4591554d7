// The main window without a device: its start-up state, its layout from
// template 102, the submit look, the keys, the about box, the browse
// button and the messages that need no device.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include "app/about_dlg.h"
#include "app/dialog_templates.h"
#include "app/edit_browse_ctrl.h"
#include "app/resources.h"
#include "app/status_line.h"
#include "editing/program_path.h"
#include "params/exchange_messages.h"
#include "params/sequencer.h"
#include "tests/app/window_fixture.h"

namespace {

// The colour a widget really paints, taken from a grab of it and not from its palette. The point
// lies a tenth of the width in and halfway down, clear of the border and of a caption in the
// middle: (10, 15) for a widget of 100 by 30.
QColor ColourInside(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    return image.pixelColor(image.width() / 10, image.height() / 2);
}

// The control of the window that holds the keyboard focus (a control's
// inner widget counts as the control).
int FocusedControl(CVarnelDlg& dlg) {
    // Walks from the focused widget up through its parents until one is a control of the template,
    // so the browse button inside the path box is reported as IDC_FILE_BROWSE. IDC_STATIC is not
    // looked up by id. The result is 0 when nothing has the focus or no parent is a control.
    for (QWidget* widget = QApplication::focusWidget(); widget != nullptr;
         widget = widget->parentWidget()) {
        for (const ControlTemplate& control : kVarnelDialogControls) {
            if (control.id != IDC_STATIC && dlg.GetDlgItem(control.id) == widget) return control.id;
        }
    }
    return 0;
}

}  // namespace

using DialogTest = WindowTest;

// Nothing has been read or chosen yet, so both length labels are empty rather than "0", the tree
// has no root, and starting must not have brought up a message.
TEST_F(DialogTest, StartsWithHexSelectedEmptyTreeAndGreyDisabledSubmit) {
    RunWindow([&]() {
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Varnel1.1"));
        EXPECT_TRUE(dlg->hexRadio->isChecked());
        EXPECT_FALSE(Button(IDC_ASCII_RADIO)->isChecked());
        EXPECT_EQ(dlg->displayMode, 1);
        EXPECT_EQ(dlg->paramTree->topLevelItemCount(), 0);
        EXPECT_EQ(dlg->rootItem, nullptr);
        EXPECT_FALSE(dlg->submitButton->isEnabled());
        EXPECT_EQ(ColourInside(dlg->submitButton), QColor(240, 240, 240));
        EXPECT_TRUE(BoxText().empty());
        EXPECT_TRUE(dlg->valueEdit->isVisible());
        EXPECT_TRUE(dlg->setButton->isVisible());
        EXPECT_TRUE(Label(IDC_INPUT_LENGTH)->text().isEmpty());
        EXPECT_TRUE(Label(IDC_MAX_LENGTH)->text().isEmpty());
        EXPECT_TRUE(dlg->currentItem.name.empty());
        EXPECT_TRUE(messages.empty());
    });
}

// The path is held twice, in filePath and in the box, and at the start both must agree. They can
// part when the box is edited; the import test below expects filePath to take over the box's text.
TEST_F(DialogTest, PathBoxHoldsParamIniInTheProgramDirectory) {
    RunWindow([&]() {
        const std::string expected = GetProgramDirectory() + "/param.ini";
        EXPECT_EQ(dlg->filePath, expected);
        EXPECT_EQ(dlg->fileBrowse->text().toStdString(), expected);
    });
}

// The window's icon is the one the desktop entry installs, in the sizes a
// window shows (the larger ones are the desktop entry's alone).
TEST_F(DialogTest, WindowIconIsTheDesktopEntrysIcon) {
    RunWindow([&]() {
        const QIcon icon = dlg->windowIcon();
        // Exactly four sizes: one of the desktop entry's larger ones added to the window's icon
        // would fail here.
        EXPECT_EQ(icon.availableSizes().size(), 4);
        for (int size : {16, 24, 32, 48}) {
            SCOPED_TRACE(size);
            EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size)));
            const QString file = QString("%1/packaging/icons/hicolor/%2x%2/apps/varnel.png")
                                     .arg(QString::fromUtf8(VARNEL_SOURCE_DIR))
                                     .arg(size);
            const QImage installed(file);
            ASSERT_FALSE(installed.isNull()) << file.toStdString();
            // QImage's == is false for images of different formats, and a loaded PNG need not have
            // the format a pixmap gives. Both are brought to one format, so that only size and
            // pixels decide.
            const auto premultiplied = QImage::Format_ARGB32_Premultiplied;
            EXPECT_EQ(icon.pixmap(size, size).toImage().convertToFormat(premultiplied),
                      installed.convertToFormat(premultiplied));
        }
    });
}

// The value box has its vertical scroll bar, never a horizontal one, and the
// text boxes their I-beam cursor once the window is up (both follow the
// first frame).
TEST_F(DialogTest, TextBoxesHaveTheirScrollBarAndCursorOnceTheWindowIsUp) {
    RunWindow([&]() {
        EXPECT_EQ(dlg->valueEdit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        EXPECT_EQ(dlg->valueEdit->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // The value box is a scroll area: the cursor shown over its text is that of its viewport,
        // not its own. The path box has no viewport and is asked directly.
        EXPECT_EQ(dlg->valueEdit->viewport()->cursor().shape(), Qt::IBeamCursor);
        EXPECT_EQ(dlg->fileBrowse->cursor().shape(), Qt::IBeamCursor);
    });
}

// Which ports the machine has is not the test's business: only the empty
// entry and the selection rule are looked at.
TEST_F(DialogTest, PortBoxStartsWithTheEmptyEntryAndSelectsTheLast) {
    RunWindow([&]() {
        ASSERT_GE(dlg->portCombo->count(), 1);
        EXPECT_TRUE(dlg->portCombo->itemText(0).isEmpty());
        EXPECT_EQ(dlg->portCombo->currentIndex(), dlg->portCombo->count() - 1);
        // With the empty entry alone, the first and the last entry are the same one. With one port
        // listed the count is 2 and index 1, the port, is selected.
        if (dlg->portCombo->count() == 1) {
            EXPECT_TRUE(dlg->portCombo->currentText().isEmpty());
        }
        EXPECT_TRUE(dlg->portCombo->isEditable());
    });
}

// The watch on ports coming and going starts after the window's first
// paint; a port that came, or went, between the list's fill and that start
// is still seen.
TEST_F(DialogTest, PortsThatComeOrGoBeforeTheWatchStartsAreSeen) {
    // findText gives -1 when no entry has the text, so 0 and above mean listed.
    const auto listed = [&]() {
        return dlg->portCombo->findText(QString::fromStdString(DevicePortText())) >= 0;
    };
    // Comes: the list is filled before the device is there.
    dlg = std::make_unique<CVarnelDlg>();
    // Create fills the port list without the window being shown, so the device started next misses
    // the fill.
    ASSERT_TRUE(dlg->Create());
    ASSERT_TRUE(StartDevice());
    // Shows that the fill did not see the device; if it is listed later, the watch must have found
    // it.
    ASSERT_FALSE(listed());
    RunMadeWindow([&]() { EXPECT_TRUE(listed()); });

    // Goes: listed at the fill, its link gone before the window shows.
    dlg = std::make_unique<CVarnelDlg>();
    ASSERT_TRUE(dlg->Create());
    // The device from the first half is still running, so a new window's fill lists it at once.
    ASSERT_TRUE(listed());
    const QString link = configHome + QStringLiteral("/varnel/ports/com%1").arg(comNumber);
    // Only the link is removed and the device process runs on: for the list, a port without its
    // link is gone.
    ASSERT_TRUE(QFile::remove(link));
    RunMadeWindow([&]() { EXPECT_FALSE(listed()); });
}

// The horizontal base unit is the average letter width, rounded in whole numbers: with 52 letters
// 317 pixels wide, 317 / 26 is 12, and (12 + 1) / 2 gives 6. The vertical one is the font's
// height. The expected values are measured here, so the test holds for whatever font the machine
// has.
TEST_F(DialogTest, BaseUnitsComeFromTheDialogFont) {
    const QFont font = DialogFont();
    const CDialogUnits units(font);
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    EXPECT_EQ(units.BaseX(), (letters / 26 + 1) / 2);
    EXPECT_EQ(units.BaseY(), metrics.height());
}

TEST_F(DialogTest, DialogUnitsScaleAndRoundLikeTheDialogManager) {
    const CDialogUnits units(6, 13);
    // A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
    // height: 587 * 6 / 4 is 880.5, and 378 * 13 / 8 is 614.25, which rounds down to 614.
    EXPECT_EQ(units.X(587), 881);  // 880.5 rounds up
    EXPECT_EQ(units.Y(378), 614);
    // Position and size are rounded each by itself: 77 gives 115.5, so 116, and 107 gives 160.5,
    // so 161. The right edge is then 277, although 184 units scaled at once would give 276.
    EXPECT_EQ(units.Rect(77, 31, 107, 96), QRect(116, 50, 161, 156));
    EXPECT_EQ(MulDiv(-3, 6, 4), -5);  // halves away from zero
    // A zero divisor gives 0 instead of a division by zero.
    EXPECT_EQ(MulDiv(1, 1, 0), 0);
}

TEST_F(DialogTest, EveryControlStandsWhereTheTemplatePutsIt) {
    RunWindow([&]() {
        const CDialogUnits& units = dlg->Units();
        // Expected places are worked out with the window's own units, as they change with the
        // font.
        EXPECT_EQ(dlg->size(), QSize(units.X(587), units.Y(378)));
        for (const ControlTemplate& control : kVarnelDialogControls) {
            SCOPED_TRACE(control.id);
            // IDC_STATIC is found by its object name, "control" and the id, while the other
            // controls are found through GetDlgItem.
            QWidget* widget =
                control.id == IDC_STATIC
                    ? dlg->findChild<QWidget*>(QStringLiteral("control%1").arg(IDC_STATIC))
                    : dlg->GetDlgItem(control.id);
            ASSERT_NE(widget, nullptr);
            const QRect expected = units.Rect(control.x, control.y, control.cx, control.cy);
            EXPECT_EQ(widget->pos(), expected.topLeft());
            EXPECT_EQ(widget->width(), expected.width());
            // The port box's template height is that of its dropped list.
            if (control.id != IDC_PORT_COMBO) {
                EXPECT_EQ(widget->height(), expected.height());
            }
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                EXPECT_EQ(button->text().toStdString(), control.text);
            }
            if (auto* label = qobject_cast<QLabel*>(widget)) {
                EXPECT_EQ(label->text().toStdString(), control.text);
            }
        }
    });
}

TEST_F(DialogTest, ChineseTextsUseAFontThatHoldsThem) {
    RunWindow([&]() {
        // Where the family is not installed Qt picks another font, so the name is checked only
        // where it is. The glyph checks below hold in both cases.
        if (QFontDatabase::families().contains(QString::fromUtf8(kChineseFontFamily))) {
            EXPECT_EQ(QFontInfo(dlg->font()).family(), QString::fromUtf8(kChineseFontFamily));
        }
        const QFontMetrics metrics(dlg->font());
        for (const ControlTemplate& control : kVarnelDialogControls) {
            for (const QChar character : QString::fromUtf8(control.text)) {
                EXPECT_TRUE(metrics.inFont(character)) << control.text;
            }
        }
        // This character stands in the program's messages, so it is checked whatever texts the
        // template holds.
        EXPECT_TRUE(metrics.inFont(QChar(u'参')));
    });
}

// The window is made both wider and higher. The added width must change nothing, and the added
// height only the value box's y: it moves down by exactly the growth and keeps its size.
TEST_F(DialogTest, GrowingTheWindowMovesOnlyTheValueBoxDown) {
    RunWindow([&]() {
        std::map<int, QRect> before;
        for (const ControlTemplate& control : kVarnelDialogControls) {
            if (control.id != IDC_STATIC)
                before[control.id] = dlg->GetDlgItem(control.id)->geometry();
        }
        const int growth = dlg->Units().Y(40);
        dlg->resize(dlg->width() + 30, dlg->height() + growth);
        // The controls are placed again only when the resize is handled, so the value box's move
        // is awaited before anything is compared.
        ASSERT_TRUE(WaitFor([&]() { return dlg->valueEdit->y() != before[IDC_VALUE_EDIT].y(); }));
        for (const auto& [id, rect] : before) {
            SCOPED_TRACE(id);
            const QRect now = dlg->GetDlgItem(id)->geometry();
            EXPECT_EQ(now, id == IDC_VALUE_EDIT ? rect.translated(0, growth) : rect);
        }
        // Only the height is taken back. The window stays 30 pixels wider, and the value box must
        // still return to its first place.
        dlg->resize(dlg->width(), dlg->height() - growth);
        ASSERT_TRUE(
            WaitFor([&]() { return dlg->valueEdit->geometry() == before[IDC_VALUE_EDIT]; }));
    });
}

TEST_F(DialogTest, TabFollowsTheTemplateOrder) {
    RunWindow([&]() {
        dlg->activateWindow();
        dlg->portCombo->setFocus();
        // Tab is sent to whatever holds the focus, so the walk may start only once the window is
        // active and the port box really has it.
        ASSERT_TRUE(WaitFor([&]() { return FocusedControl(*dlg) == IDC_PORT_COMBO; }));
        std::vector<int> order{IDC_PORT_COMBO};
        // Nine Tabs visit the other stops and the tenth comes back to the port box. The limit of
        // 12 ends the walk if the focus never returns there.
        for (int step = 0; step < 12; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            const int focused = FocusedControl(*dlg);
            if (focused == IDC_PORT_COMBO) break;
            order.push_back(focused);
        }
        // The unchecked radio button and the disabled submit button are passed;
        // the path box is followed by its browse button.
        const std::vector<int> expected{
            IDC_PORT_COMBO, IDC_PARAM_TREE, IDC_GET_PARAM_LIST, IDC_EXPORT_FILE, IDC_VALUE_EDIT,
            IDC_HEX_RADIO,  IDC_SET_PARAM,  IDC_FILE_BROWSE,    IDC_FILE_BROWSE, IDC_IMPORT_FILE};
        EXPECT_EQ(order, expected);
    });
}

TEST_F(DialogTest, SubmitLookIsRedAndEnabledOrGreyAndDisabled) {
    RunWindow([&]() {
        // The red look is set first, so that the call with 0 has something to leave alone; from
        // the grey start, a call that wrongly turned the button grey would pass unseen.
        dlg->SetSubmitHighlight(1);
        EXPECT_TRUE(dlg->submitButton->isEnabled());
        EXPECT_EQ(ColourInside(dlg->submitButton), QColor(255, 0, 0));
        EXPECT_EQ(dlg->submitButton->palette().color(QPalette::ButtonText), QColor(0, 0, 0));
        dlg->SetSubmitHighlight(0);  // no such look: nothing changes
        EXPECT_TRUE(dlg->submitButton->isEnabled());
        EXPECT_EQ(ColourInside(dlg->submitButton), QColor(255, 0, 0));
        dlg->SetSubmitHighlight(-1);
        EXPECT_FALSE(dlg->submitButton->isEnabled());
        EXPECT_EQ(ColourInside(dlg->submitButton), QColor(240, 240, 240));
    });
}

TEST_F(DialogTest, ContextMenuOffersTheAboutBox) {
    RunWindow([&]() {
        QMenu* menu = dlg->SystemMenu();
        ASSERT_NE(menu, nullptr);
        const QList<QAction*> actions = menu->actions();
        ASSERT_EQ(actions.size(), 2);
        EXPECT_TRUE(actions[0]->isSeparator());
        EXPECT_EQ(actions[1]->text(), QStringLiteral("&About Varnel..."));

        QString caption;
        QStringList texts;
        // trigger() below does not return until the modal about box is closed, so the code that
        // reads the box and presses OK is queued beforehand and runs in the box's own event loop.
        QTimer::singleShot(0, [&]() {
            WaitFor([]() { return qobject_cast<CAboutDlg*>(QApplication::activeModalWidget()); });
            auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
            if (about == nullptr) return;
            caption = about->windowTitle();
            for (QLabel* label : about->findChildren<QLabel*>()) texts << label->text();
            QTest::mouseClick(qobject_cast<QPushButton*>(about->GetDlgItem(IDOK)), Qt::LeftButton);
        });
        actions[1]->trigger();
        // The caption and the texts were filled in by the queued code while the box was up; if no
        // about box was found they are still empty and these checks fail.
        EXPECT_EQ(caption, QStringLiteral("About Varnel"));
        EXPECT_TRUE(texts.contains(QStringLiteral("Varnel, Version 1.0")));
        EXPECT_TRUE(texts.contains(QString::fromUtf8(kAboutSecondLine)));
        EXPECT_TRUE(dlg->isVisible());
    });
}

TEST_F(DialogTest, RightClickOnTheBackgroundOpensTheMenu) {
    RunWindow([&]() {
        // Five pixels in from the lower right corner no control stands, so the event belongs to
        // the window itself. The menu also needs the point in screen coordinates, hence
        // mapToGlobal.
        const QPoint background(dlg->width() - 5, dlg->height() - 5);
        QContextMenuEvent event(QContextMenuEvent::Mouse, background, dlg->mapToGlobal(background));
        QApplication::sendEvent(dlg.get(), &event);
        EXPECT_TRUE(WaitFor([&]() { return dlg->SystemMenu()->isVisible(); }));
        dlg->SystemMenu()->close();
    });
}

// The box is made but never run: its size and controls are there after construction. The units
// come from the box's own font; with base units of 6 by 13, its 170 by 62 units are 255 by 101
// pixels.
TEST_F(DialogTest, AboutBoxFollowsTemplate100) {
    CAboutDlg about;
    const CDialogUnits units(about.font());
    EXPECT_EQ(about.size(), QSize(units.X(170), units.Y(62)));
    auto* ok = qobject_cast<QPushButton*>(about.GetDlgItem(IDOK));
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(ok->geometry(), units.Rect(113, 41, 50, 14));
    EXPECT_EQ(about.GetDlgItem(IDR_MAINFRAME)->geometry(), units.Rect(14, 14, 21, 20));
}

// The key goes to the tree, not to the window, so this also shows that a control with no use for
// Escape passes it on.
TEST_F(DialogTest, EscapeClosesTheWindow) {
    RunWindow([&]() {
        QTest::keyClick(dlg->paramTree, Qt::Key_Escape);
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_EQ(dlg->result(), QDialog::Rejected);
    });
    // Inside RunWindow only the dialog's own result can be seen; the value the modal run ended
    // with is read after it.
    EXPECT_EQ(modalResult, CVarnelDlg::kResultCancel);
}

// Enter closes the window, so each control gets a window of its own. Unlike Escape, it ends the
// dialog as accepted, with kResultOk.
TEST_F(DialogTest, EnterOutsideButtonsAndValueBoxClosesTheWindow) {
    for (int id : {IDC_PARAM_TREE, IDC_HEX_RADIO, IDC_FILE_BROWSE, IDC_PORT_COMBO}) {
        SCOPED_TRACE(id);
        RunWindow([&]() {
            QWidget* control = dlg->GetDlgItem(id);
            control->setFocus();
            // A control may hand its focus to an inner widget, as an editable combo box does to
            // its line edit, and a real key press would arrive there. The control itself is used
            // when nothing has the focus.
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : control;
            QTest::keyClick(target, Qt::Key_Return);
            EXPECT_FALSE(dlg->isVisible());
            EXPECT_EQ(dlg->result(), QDialog::Accepted);
        });
        EXPECT_EQ(modalResult, CVarnelDlg::kResultOk);
    }
}

TEST_F(DialogTest, EnterInTheValueBoxInsertsALineBreak) {
    RunWindow([&]() {
        // The window starts in hexadecimal, where typed text is checked; in ASCII the letters and
        // the line break go in as they are.
        Click(IDC_ASCII_RADIO);
        dlg->valueEdit->setFocus();
        QTest::keyClicks(dlg->valueEdit, QStringLiteral("A"));
        QTest::keyClick(dlg->valueEdit, Qt::Key_Return);
        QTest::keyClicks(dlg->valueEdit, QStringLiteral("B"));
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(BoxText(), "A\nB");
        EXPECT_EQ(dlg->GetValueText(), "A\nB");
    });
}

TEST_F(DialogTest, EnterOnAFocusedButtonPressesIt) {
    RunWindow([&]() {
        // With the empty port chosen, the button's action ends at once in a message, which proves
        // the press without a device.
        dlg->portCombo->setCurrentIndex(0);
        QWidget* button = dlg->GetDlgItem(IDC_GET_PARAM_LIST);
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Return);
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{kNoSerialPortMessage});
    });
}

// A real line feed makes a second line, while U+240D and U+240A, the visible signs for CR and LF,
// stay ordinary characters within it. So the text has two blocks, not four, and the signs must not
// come back as control characters.
TEST_F(DialogTest, ValueTextComesBackAsItWasPut) {
    RunWindow([&]() {
        dlg->SetValueText("a\nb\u240Dc\u240Ad");
        EXPECT_EQ(dlg->GetValueText(), "a\nb\u240Dc\u240Ad");
        EXPECT_EQ(dlg->valueEdit->document()->blockCount(), 2);
    });
}

TEST_F(DialogTest, ProgramTextInTheValueBoxIsNoEdit) {
    RunWindow([&]() {
        // Typing into the box has its text checked and its length shown; text set by the program
        // must do neither, so both the messages and the length label stay empty.
        dlg->SetValueText("zz");  // not hexadecimal, yet no check runs
        EXPECT_TRUE(messages.empty());
        EXPECT_TRUE(Label(IDC_INPUT_LENGTH)->text().isEmpty());
    });
}

TEST_F(DialogTest, BrowseButtonPutsTheChosenFileIntoThePathBox) {
    RunWindow([&]() {
        QString offered;
        dlg->fileBrowse->SetFileChooser([&](QWidget*, const QString& current) {
            offered = current;
            return QStringLiteral("/tmp/chosen.ini");
        });
        const QString before = dlg->fileBrowse->text();
        QTest::mouseClick(dlg->fileBrowse->BrowseButton(), Qt::LeftButton);
        EXPECT_EQ(offered, before);
        EXPECT_EQ(dlg->fileBrowse->text(), QStringLiteral("/tmp/chosen.ini"));

        // An empty result means that the user cancelled: the path chosen before must stay.
        dlg->fileBrowse->SetFileChooser([](QWidget*, const QString&) { return QString(); });
        QTest::mouseClick(dlg->fileBrowse->BrowseButton(), Qt::LeftButton);
        EXPECT_EQ(dlg->fileBrowse->text(), QStringLiteral("/tmp/chosen.ini"));
    });
}

// Without a mouse: Tab from the path box reaches its browse button, and
// Space or Enter there opens the chooser (Enter does not close the window).
TEST_F(DialogTest, BrowseButtonIsReachedAndPressedByKeyboard) {
    // The count shows that each key opened the chooser exactly once; the path alone could not, as
    // both presses give the same file.
    RunWindow([&]() {
        int chooserOpened = 0;
        dlg->fileBrowse->SetFileChooser([&](QWidget*, const QString&) {
            ++chooserOpened;
            return QStringLiteral("/tmp/keyboard.ini");
        });
        dlg->activateWindow();
        dlg->fileBrowse->setFocus();
        ASSERT_TRUE(WaitFor([&]() { return QApplication::focusWidget() == dlg->fileBrowse; }));
        QTest::keyClick(dlg->fileBrowse, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), dlg->fileBrowse->BrowseButton());
        QTest::keyClick(dlg->fileBrowse->BrowseButton(), Qt::Key_Space);
        EXPECT_EQ(chooserOpened, 1);
        EXPECT_EQ(dlg->fileBrowse->text(), QStringLiteral("/tmp/keyboard.ini"));
        QTest::keyClick(dlg->fileBrowse->BrowseButton(), Qt::Key_Return);
        EXPECT_EQ(chooserOpened, 2);
        EXPECT_TRUE(dlg->isVisible());
    });
}

TEST_F(DialogTest, ButtonsWithoutAPortSayThereIsNone) {
    RunWindow([&]() {
        dlg->portCombo->setCurrentIndex(0);  // the empty entry
        Click(IDC_GET_PARAM_LIST);
        Click(IDC_EXPORT_FILE);
        EXPECT_EQ(dlg->Sequencer().FileActionAfterRead(), 1);  // recorded whatever the read did
        // The submit button is disabled at the start and a click on it would do nothing, so it is
        // enabled first.
        dlg->SetSubmitHighlight(1);
        Click(IDC_SUBMIT_PARAMS);
        // Submitting sets the action back to 0; otherwise the 1 left by the export would still
        // apply to the next read.
        EXPECT_EQ(dlg->Sequencer().FileActionAfterRead(), 0);
        // One message for each of the three clicks, and nothing besides.
        const std::vector<std::string> expected(3, kNoSerialPortMessage);
        EXPECT_EQ(MessageTexts(), expected);
        for (const MessageBoxRequest& request : messages) {
            EXPECT_EQ(request.title, ApplicationTitle());
            EXPECT_EQ(request.icon, QMessageBox::NoIcon);
        }
    });
}

// Three clicks, each getting one check further: an empty path, a path with no file, then a file
// that exists. Only the last reaches the port check, and the empty port ends it there with a
// message, so no device is needed.
TEST_F(DialogTest, ImportChecksThePathBeforeReading) {
    RunWindow([&]() {
        dlg->portCombo->setCurrentIndex(0);
        dlg->fileBrowse->clear();
        Click(IDC_IMPORT_FILE);
        dlg->fileBrowse->setText(temp->filePath(QStringLiteral("missing.ini")));
        Click(IDC_IMPORT_FILE);
        QFile existing(temp->filePath(QStringLiteral("there.ini")));
        // Opening for writing creates the file. It can stay empty, as the missing port stops the
        // import before the contents matter.
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.close();
        dlg->fileBrowse->setText(existing.fileName());
        Click(IDC_IMPORT_FILE);
        EXPECT_EQ(dlg->filePath, existing.fileName().toStdString());
        // 2 marks an import, as 1 marks an export in the test above.
        EXPECT_EQ(dlg->Sequencer().FileActionAfterRead(), 2);
        const std::vector<std::string> expected{"请选择导入参数路径", "参数文件不存在",
                                                kNoSerialPortMessage};
        EXPECT_EQ(MessageTexts(), expected);
    });
}

TEST_F(DialogTest, FramesWaitWhileAMessageBoxIsUp) {
    RunWindow([&]() {
        std::vector<std::string> order;
        // The hook takes the place of the message box: ShowMessage returns when the hook does,
        // just as it would when the user closes a box.
        SetMessageBoxHook([&](const MessageBoxRequest&) {
            order.push_back("box shown");
            // A frame arrives while the box's own event loop runs.
            dlg->PostToUi([&]() { order.push_back("next frame"); });
            // Runs the event loop for 50 ms, as an open box would. A frame that did not wait would
            // be run here and land between "box shown" and "box closed".
            QTest::qWait(50);
            order.push_back("box closed");
        });
        dlg->PostToUi([&]() {
            order.push_back("frame");
            dlg->ShowMessage("参数已提交");
            order.push_back("rest of the frame");
        });
        // Five entries means that the held frame has run too, after the first one was finished.
        ASSERT_TRUE(WaitFor([&]() { return order.size() == 5; }));
        const std::vector<std::string> expected{"frame", "box shown", "box closed",
                                                "rest of the frame", "next frame"};
        EXPECT_EQ(order, expected);
    });
}

TEST_F(DialogTest, FramesArrivingAfterTheCloseAreDropped) {
    RunWindow([&]() {
        bool ran = false;
        dlg->close();
        dlg->PostToUi([&]() { ran = true; });
        // Gives a call that was queued after all the time to run; without the wait the check would
        // pass too early.
        QTest::qWait(50);
        EXPECT_FALSE(ran);
    });
}

// How the user closes the window.
enum class CloseBy { Escape, Enter, CloseBox };

void CloseWindowBy(CVarnelDlg& dlg, CloseBy how) {
    switch (how) {
        case CloseBy::Escape:
            QTest::keyClick(dlg.paramTree, Qt::Key_Escape);
            break;
        case CloseBy::Enter:
            // The tree gets the focus first, because Enter on a focused button presses that button
            // and does not close the window.
            dlg.paramTree->setFocus();
            QTest::keyClick(dlg.paramTree, Qt::Key_Return);
            break;
        case CloseBy::CloseBox:
            dlg.close();
            break;
    }
}

// One way of closing, whether changes wait for submit, the answer to the question, and whether the
// window must then be gone. Where no changes wait, no question is asked and the answer plays no
// part.
struct LeaveCase {
    CloseBy how;
    bool changesWaiting;
    bool answer;  // to the question, if one is asked
    bool closes;
};

TEST_F(DialogTest, ClosingWithChangesWaitingAsksWhetherToLeave) {
    // Each way of closing meets three situations: no changes waiting, changes and the answer No,
    // changes and the answer Yes. Only No keeps the window.
    const LeaveCase cases[] = {
        {CloseBy::Escape, false, false, true},   {CloseBy::Enter, false, false, true},
        {CloseBy::CloseBox, false, false, true}, {CloseBy::Escape, true, false, false},
        {CloseBy::Enter, true, false, false},    {CloseBy::CloseBox, true, false, false},
        {CloseBy::Escape, true, true, true},     {CloseBy::Enter, true, true, true},
        {CloseBy::CloseBox, true, true, true},
    };
    for (const LeaveCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "how " << static_cast<int>(c.how) << " waiting "
                                          << c.changesWaiting << " answer " << c.answer);
        // The recorded questions outlive a window, so they are cleared for the count below to be
        // this row's alone.
        questions.clear();
        RunWindow([&]() {
            if (c.changesWaiting) dlg->SetSubmitHighlight(kSubmitChangesWaiting);
            // Set before the closing, since the question is asked and answered within
            // CloseWindowBy.
            questionAnswer = c.answer;
            CloseWindowBy(*dlg, c.how);
            // Exactly one question: a close that passes through more than one handler must not ask
            // twice.
            ASSERT_EQ(questions.size(), c.changesWaiting ? 1u : 0u);
            if (c.changesWaiting) {
                EXPECT_EQ(questions[0].text.toStdString(), CVarnelDlg::kLeaveUnsubmittedQuestion);
                EXPECT_EQ(questions[0].title, ApplicationTitle());
            }
            EXPECT_EQ(dlg->isVisible(), !c.closes);
            if (!c.closes) {
                // Kept as it was: the changes still wait for submit.
                EXPECT_TRUE(dlg->submitButton->isEnabled());
                EXPECT_EQ(ColourInside(dlg->submitButton), QColor(255, 0, 0));
            }
        });
    }
}

// The question is a real box over the running window, answered by key and
// by mouse: No keeps the window, Yes leaves.
TEST_F(DialogTest, LeaveQuestionIsAYesNoBoxThatDefaultsToNo) {
    // An empty hook lets the real message box come up instead of the fixture's recorded answer.
    SetQuestionHook({});
    RunWindow([&]() {
        dlg->SetSubmitHighlight(kSubmitChangesWaiting);
        QString text;
        QString title;
        bool noIsDefault = false;
        // Queues the answer to the next question; it must be called before the close, which does
        // not return while the box is up. With byKey the button given is not used: Enter takes
        // whatever the default is.
        const auto answer = [&](QMessageBox::StandardButton button, bool byKey) {
            // button and byKey are copied, as this call has returned by the time the timer fires;
            // text, title and noIsDefault belong to the test and are still there.
            QTimer::singleShot(0, [&, button, byKey]() {
                if (!WaitFor([]() {
                        return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) !=
                               nullptr;
                    }))
                    return;
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                text = box->text();
                title = box->windowTitle();
                noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
                EXPECT_NE(box->button(QMessageBox::Yes), nullptr);
                // The input goes to the box's native window and not to a widget, so Qt itself
                // finds the button it is meant for, as with a real key or click.
                QWindow* window = box->windowHandle();
                if (byKey) {
                    QTest::keyClick(window, Qt::Key_Return);  // the default
                } else {
                    QAbstractButton* chosen = box->button(button);
                    // The click is given in the box's coordinates, so the button's centre is
                    // mapped to them first.
                    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                                      chosen->mapTo(box, chosen->rect().center()));
                }
            });
        };
        answer(QMessageBox::No, true);
        QTest::keyClick(dlg->paramTree, Qt::Key_Escape);
        EXPECT_EQ(text.toStdString(), CVarnelDlg::kLeaveUnsubmittedQuestion);
        EXPECT_EQ(title, ApplicationTitle());
        EXPECT_TRUE(noIsDefault);
        EXPECT_TRUE(dlg->isVisible());

        // Cleared so that the check after the second close cannot pass on the text of the first
        // question.
        text.clear();
        answer(QMessageBox::Yes, false);
        dlg->close();
        EXPECT_EQ(text.toStdString(), CVarnelDlg::kLeaveUnsubmittedQuestion);
        EXPECT_FALSE(dlg->isVisible());
    });
    // Leaving by the close box counts as a cancel, just like Escape.
    EXPECT_EQ(modalResult, CVarnelDlg::kResultCancel);
}

// A 1024x600 screen: the window may be made low enough to fit under its
// title bar, and then every control and the status line lie inside it,
// none over another, the tree and the value box still some lines high.
TEST_F(DialogTest, TheWindowFitsA1024By600ScreenWithEveryControlReachable) {
    RunWindow([&]() {
        constexpr int kScreenWidth = 1024;
        // 40 pixels are set aside for the title bar, which leaves 560 for the window.
        constexpr int kRoomUnderTitleBar = 600 - 40;
        EXPECT_LE(dlg->minimumWidth(), kScreenWidth);
        EXPECT_LE(dlg->minimumHeight(), kRoomUnderTitleBar);
        // The smallest size the window allows is the hardest case for its layout, so the controls
        // are checked there and not at 1024 by 560.
        dlg->resize(dlg->minimumWidth(), dlg->minimumHeight());
        ASSERT_TRUE(WaitFor([&]() { return dlg->height() == dlg->minimumHeight(); }));
        std::vector<std::pair<int, QRect>> placed;
        for (const ControlTemplate& control : kVarnelDialogControls) {
            if (control.id == IDC_STATIC) continue;
            placed.emplace_back(control.id, dlg->GetDlgItem(control.id)->geometry());
        }
        // The status line is not in the template; it joins the list under id 0, which is what a
        // failure's trace shows for it.
        placed.emplace_back(0, dlg->StatusLine()->Label()->geometry());
        for (size_t i = 0; i < placed.size(); ++i) {
            SCOPED_TRACE(placed[i].first);
            EXPECT_TRUE(dlg->rect().contains(placed[i].second)) << placed[i].second.y();
            // Starting at i + 1 compares each pair once and no control with itself.
            for (size_t j = i + 1; j < placed.size(); ++j) {
                EXPECT_FALSE(placed[i].second.intersects(placed[j].second)) << placed[j].first;
            }
        }
        // Three lines of the control's own font, so the bound follows the font the machine has.
        EXPECT_GE(dlg->valueEdit->height(), 3 * dlg->valueEdit->fontMetrics().lineSpacing());
        EXPECT_GE(dlg->paramTree->height(), 3 * dlg->paramTree->fontMetrics().lineSpacing());
        // Back at the template's height, every control is where it was.
        dlg->resize(dlg->width(), dlg->Units().Y(kVarnelDialogTemplate.cy));
        // The value box gives up height in a low window, so its full template rectangle shows that
        // nothing of the squeeze remains. The width is still the minimum one, which must not
        // matter.
        ASSERT_TRUE(WaitFor([&]() {
            return dlg->valueEdit->geometry() == dlg->Units().Rect(215, 89, 326, 187);
        })) << dlg->valueEdit->geometry().height();
    });
}
