// The application object: prepares the toolkit, runs the main window
// modally and lets the process end when it closes.
//
// Errors: a window that cannot be created (no display to show it on, or one
// that does not answer) gives two trace lines on the standard output and
// nothing else.
// Threads: InitInstance runs on the main thread, which becomes the
// user-interface thread.
#pragma once

#include <QByteArray>
#include <functional>
#include <string>

class CVarnelApp {
  public:
    CVarnelApp() = default;

    // Where the window keeps its journal (the --journal option); before
    // InitInstance.
    void SetJournal(const std::string& selector) { journal = selector; }
    // The description file named with --describe; empty: the one whose
    // match fits the device. Before InitInstance.
    void SetDescribe(const std::string& file) { describe = file; }
    // Runs the whole program; returns false, so that the process ends.
    bool InitInstance(int& argc, char** argv);
    // The process's exit status: 0, or 128 + the signal that closed the
    // window (SIGINT, SIGTERM, SIGHUP), as a shell reports a stopped program.
    int ExitCode() const { return stopSignal != 0 ? 128 + stopSignal : 0; }

  private:
    int stopSignal = 0;
    std::string journal;
    std::string describe;
};

// Whether an X11 display answers: a connection to it can be made (the
// server runs and lets us in; see CX11Connection). Closed again at once.
bool X11DisplayReachable(const QByteArray& display);
using DisplayProbe = std::function<bool(const QByteArray& display)>;

// Whether the toolkit can open windows here: a platform that needs no
// display was asked for, a Wayland display is set, or the X11 display that
// is set can be reached (`reachable` is asked). A display that is set but
// does not answer counts as none.
bool CanCreateWindows(const DisplayProbe& reachable = X11DisplayReachable);

// The two trace lines of a window that could not be created.
void TraceDialogCreationFailed();

extern CVarnelApp theApp;
