#include "app/varnel_app.h"

#include <QApplication>
#include <QByteArray>
#include <cstdio>
#include <memory>

#include "app/qt_translation.h"
#include "app/resources.h"
#include "app/varnel_dlg.h"
#include "app/x11_connection.h"

namespace {

constexpr char kRegistryKey[] = "Local AppWizard-Generated Applications";

bool EnvironmentSet(const char* name) {
    return !qEnvironmentVariableIsEmpty(name);
}

}  // namespace

bool X11DisplayReachable(const QByteArray& display) {
    return CX11Connection(display).IsConnected();
}

// The toolkit stops the program when the X11 display it was given does not
// answer, so that display is tried first.
bool CanCreateWindows(const DisplayProbe& reachable) {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const auto x11 = [&reachable]() {
        const QByteArray display = qgetenv("DISPLAY");
        return !display.isEmpty() && reachable(display);
    };
    if (platform.startsWith("xcb")) return x11();
    if (platform.startsWith("wayland")) return EnvironmentSet("WAYLAND_DISPLAY");
    if (!platform.isEmpty()) return true;  // offscreen, vnc, ...
    return EnvironmentSet("WAYLAND_DISPLAY") || x11();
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
    // created: start-up reduces to the failure lines below. An X11 display
    // is connected to first, and held until the toolkit is connected too.
    std::unique_ptr<CX11Connection> x11;
    const bool canCreateWindows = CanCreateWindows([&x11](const QByteArray& display) {
        x11 = std::make_unique<CX11Connection>(display);
        return x11->IsConnected();
    });
    if (canCreateWindows) {
        // The toolkit itself; its widget classes need no registration.
        QApplication application(argc, argv);
        x11.reset();
        // No embedded controls to enable, and the file chooser needs no shell
        // manager. The platform's own look, with the dialog font that shows
        // the Chinese texts.
        QApplication::setFont(DialogFont());
        // The standard buttons speak the window's language; without the
        // translation installed they stay English.
        InstallQtTranslation(application, QString::fromLatin1(kWindowLanguage));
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
