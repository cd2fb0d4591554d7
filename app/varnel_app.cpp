#include "app/varnel_app.h"

#include <QApplication>
#include <QByteArray>
#include <QTranslator>
#include <cstdio>
#include <memory>

#include "app/font_config_warm_up.h"
#include "app/resources.h"
#include "app/toolkit_translation.h"
#include "app/varnel_dlg.h"
#include "app/x11_connection.h"
#include "editing/program_path.h"
#include "i18n/message_language.h"
#include "serial/stop_signals.h"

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
    // SIGINT, SIGTERM and SIGHUP close the window as Yes to its close
    // question would. They are blocked here, before the toolkit makes any
    // thread, so that every thread inherits the block.
    CStopSignals stopSignals;
    // Without a display the toolkit cannot start and the window cannot be
    // created: start-up reduces to the failure lines below. An X11 display
    // is connected to first, and held until the toolkit is connected too.
    std::unique_ptr<CX11Connection> x11;
    const bool canCreateWindows = CanCreateWindows([&x11](const QByteArray& display) {
        x11 = std::make_unique<CX11Connection>(display);
        return x11->IsConnected();
    });
    if (canCreateWindows) {
        // The font configuration is read while the toolkit starts; the
        // window's first text needs it.
        CFontConfigWarmUp fontConfig;
        // The toolkit itself; its widget classes need no registration.
        QApplication application(argc, argv);
        x11.reset();
        // The toolkit has set the locale from the environment; the texts
        // follow it, the toolkit's own with them.
        SetUpMessageLanguage(CatalogDirectory(GetProgramDirectory()));
        QTranslator toolkitTexts;
        if (LoadToolkitTranslation(toolkitTexts)) QApplication::installTranslator(&toolkitTexts);
        // No embedded controls to enable, and the file chooser needs no shell
        // manager. The platform's own look, with the dialog font that shows
        // the Chinese texts.
        QApplication::setFont(DialogFont());
        // The key under which settings would go; nothing is stored.
        QCoreApplication::setOrganizationName(QString::fromLatin1(kRegistryKey));
        fontConfig.Wait();
        {
            // The main window, run modally.
            CVarnelDlg dlg;
            dlg.SetJournal(journal);
            dlg.SetDescriptionSources(
                DescriptionSources{describe, DescriptionDirectories(GetProgramDirectory())});
            g_mainWindow = &dlg;
            // The watcher thread only posts; the window closes on its own
            // thread, once the modal run takes the task.
            const CStopSignals::Listening listening = stopSignals.Listen([&dlg](int) {
                QMetaObject::invokeMethod(
                    &dlg, [&dlg] { dlg.CloseOnStopSignal(); }, Qt::QueuedConnection);
            });
            response = dlg.DoModal();
            // The window's close has stopped every port worker; the window
            // object goes with this block, and nothing may reach it after.
            g_mainWindow = nullptr;
        }
        // The toolkit is cleaned up when `application` goes.
    }
    if (response == CVarnelDlg::kResultFailed) TraceDialogCreationFailed();
    stopSignal = stopSignals.Received();
    if (stopSignal != 0) {
        std::fprintf(stderr, "varnel: stopped by %s\n", StopSignalName(stopSignal));
    }
    // No message loop follows; the process ends.
    return false;
}
