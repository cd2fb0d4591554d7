// A main window under test: its own configuration tree (so the port
// directory is the test's), message boxes recorded instead of shown, and
// helpers that click and wait the way a user would.
//
// The window runs the way the program runs it: modally, in DoModal. A test
// drives it from inside that modal run (RunWindow), so a box that cannot be
// answered while the window runs holds the test up; a watchdog then fails
// the test and closes what is open instead of letting it hang.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/import_review_dlg.h"
#include "app/message_box.h"
#include "app/resource.h"
#include "app/varnel_dlg.h"
#include "tests/app/devsim_process.h"
#include "tests/app/wait_for.h"
#include "tests/os/scoped_env.h"

// The message boxes on screen now.
std::vector<QMessageBox*> VisibleBoxes();

// Replaces the box's text by typing, as a user does.
void TypeInto(QPlainTextEdit* box, const QString& text);

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the window, runs it modally and calls `whileOpen` from within
    // its modal run. Once `whileOpen` returns, a window still open is closed
    // (a question about unsubmitted changes answered Yes) and RunWindow
    // returns when DoModal does; its result is in modalResult.
    void RunWindow(const std::function<void()>& whileOpen);
    // The same with the window already made in `dlg` (and perhaps created).
    void RunMadeWindow(const std::function<void()>& whileOpen);
    // Closes the window as its close box does.
    void CloseWindow();
    void CloseEverythingOpen();
    // Starts a simulated device under a COM number of its own.
    bool StartDevice(const QStringList& extraArgs = {});
    // A COM number no other device of this test process has had.
    static int TakeComNumber();
    // Writes a device profile into the test's directory; returns its path.
    QString WriteProfile(const QString& fileName, const std::string& text) const;
    // Starts a simulated device holding the parameters of `profile` (the
    // simulator's profile text), with `extraArgs` besides.
    bool StartDeviceWithProfile(const std::string& profile, const QStringList& extraArgs = {});
    // The port box's text for the device.
    std::string DevicePortText() const { return "COM" + std::to_string(comNumber); }

    QAbstractButton* Button(int id) const;
    QLabel* Label(int id) const;
    void Click(int id);
    // Waits until the port box lists COM `number`, then chooses it as a user
    // does; false when it never comes.
    bool ChoosePort(int number);
    // Clicks "获取参数列表" and waits until the tree holds the parameters.
    bool ReadParameters();
    QTreeWidgetItem* TreeNode(const std::string& name) const;
    // Opens the root and selects a parameter, as a user clicks it.
    void Select(const std::string& name);
    // Selects a parameter, types `hex` into the value box and clicks "设置参数".
    void SetValue(const std::string& name, const QString& hex);
    std::string BoxText() const { return dlg->valueEdit->toPlainText().toStdString(); }
    // The status line's whole text.
    std::string Status() const;
    // The backup the status line names, empty when it names none.
    std::string BackupPath() const;
    const ParamItem* Entry(const std::string& name) const;

    std::vector<std::string> MessageTexts() const;
    bool WaitForMessage(const std::string& text, int timeoutMs = kGenerousWaitMs);

    std::unique_ptr<QTemporaryDir> temp;
    QString configHome;
    // The test's own configuration, backup and lock directories, while it runs.
    std::optional<ScopedEnv> configHomeEnv;
    std::optional<ScopedEnv> stateHomeEnv;
    std::optional<ScopedEnv> lockDirEnv;
    std::vector<MessageBoxRequest> messages;
    // Yes/No questions asked, and the answer the fixture gives them.
    std::vector<MessageBoxRequest> questions;
    bool questionAnswer = true;
    // How an import's review is answered once it is up, as a user would;
    // unset, every ticked row is written. The reviews that came up, counted.
    std::function<void(CImportReviewDlg& review)> reviewAnswer;
    int reviewsShown = 0;
    int modalResult = 0;
    std::unique_ptr<CVarnelDlg> dlg;
    CDevsimProcess device;
    int comNumber = 0;
};
