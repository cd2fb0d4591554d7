// What the exchange sequencer needs from the window it works for. The Qt
// dialog implements it with widgets; the command-line tool and the tests
// implement it headless. All calls come on the user-interface thread, except
// PostToUi, which a port worker calls.
#pragma once

#include <functional>
#include <string>

// Modes of SetSubmitHighlight.
inline constexpr int kSubmitChangesWaiting = 1;   // red, enabled
inline constexpr int kSubmitNothingWaiting = -1;  // grey, disabled

class IExchangeWindow {
  public:
    virtual ~IExchangeWindow() = default;
    // Text of the port box, such as "COM7"; empty when no port is chosen.
    virtual std::string GetPortText() = 0;
    // A modal message with an OK button; returns once it has been closed.
    virtual void ShowMessage(const std::string& text) = 0;
    // 1: changes are waiting (red, enabled); -1: nothing waits (grey, disabled).
    virtual void SetSubmitHighlight(int mode) = 0;
    // Rebuild the parameter tree from the table.
    virtual void BuildParamTree() = 0;
    // The table was emptied before reading another port: the tree, its
    // selection and its marks go too.
    virtual void ClearParamTree() {}
    // Write the table to / read the table from the parameter file.
    virtual void ExportParamFile() = 0;
    virtual void ImportParamFile() = 0;
    // Between an import's reading of the file and its first write: the
    // window may show what would change and let the operator choose. False
    // stops the import with nothing sent (the window has said why).
    virtual bool ConfirmImport() { return true; }
    // Run `task` later on the user-interface thread; tasks keep their order.
    virtual void PostToUi(std::function<void()> task) = 0;
};
