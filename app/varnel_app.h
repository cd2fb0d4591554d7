// The application object: prepares the toolkit, runs the main window
// modally and lets the process end when it closes.
//
// Errors: a window that cannot be created (no display to show it on) gives
// two trace lines on the standard output and nothing else.
// Threads: InitInstance runs on the main thread, which becomes the
// user-interface thread.
#pragma once

class CVarnelApp {
  public:
    CVarnelApp() = default;

    // Runs the whole program; returns false, so that the process ends.
    bool InitInstance(int& argc, char** argv);
};

// Whether the toolkit can open windows here: a platform that needs no
// display was asked for, or an X11 or Wayland display is set.
bool CanCreateWindows();

// The two trace lines of a window that could not be created.
void TraceDialogCreationFailed();

extern CVarnelApp theApp;
