#include "app/varnel_app.h"

#include <QApplication>
#include <QByteArray>
#include <cstdio>

#include "app/resources.h"
#include "app/varnel_dlg.h"

namespace {

constexpr char kRegistryKey[] = "Local AppWizard-Generated Applications";

bool EnvironmentSet(const char* name) {
    return !qEnvironmentVariableIsEmpty(name);
}

}  // namespace

bool CanCreateWindows() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("xcb")) return EnvironmentSet("DISPLAY");
    if (platform.startsWith("wayland")) return EnvironmentSet("WAYLAND_DISPLAY");
    if (!platform.isEmpty()) return true;  // offscreen, vnc, ...
    return EnvironmentSet("DISPLAY") || EnvironmentSet("WAYLAND_DISPLAY");
}

void TraceDialogCreationFailed() {
    std::printf("Warning: dialog creation failed, so application is terminating unexpectedly.\n");
    std::printf(
        "Warning: if you are using MFC controls on the dialog, you cannot #define "
        "_AFX_NO_MFC_CONTROLS_IN_DIALOGS.\n");
    std::fflush(stdout);
}

bool CVarnelApp::InitInstance(int& argc, char** argv) {
    int response = CVarnelDlg::kResultFailed;
    // Without a display the toolkit cannot start and the window cannot be
    // created: start-up reduces to the failure lines below.
    if (CanCreateWindows()) {
        // The toolkit itself; its widget classes need no registration.
        QApplication application(argc, argv);
        // No embedded controls to enable, and the file chooser needs no shell
        // manager. The platform's own look, with the dialog font that shows
        // the Chinese texts.
        QApplication::setFont(DialogFont());
        // The key under which settings would go; nothing is stored.
        QCoreApplication::setOrganizationName(QString::fromLatin1(kRegistryKey));
        {
            // The main window, run modally.
            CVarnelDlg dlg;
            g_mainWindow = &dlg;
            response = dlg.DoModal();
            // The window's close has stopped every port worker; the window
            // object goes with this block, and nothing may reach it after.
            g_mainWindow = nullptr;
        }
        // The toolkit is cleaned up when `application` goes.
    }
    if (response == CVarnelDlg::kResultFailed) TraceDialogCreationFailed();
    // No message loop follows; the process ends.
    return false;
}
