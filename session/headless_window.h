// The window's part for the command-line tool: the port box holds the port
// the command names, message boxes are lines on standard error, and the
// tree, the submit look and the file actions become events the command
// waits for. The value editor's view is here too: its box is a string.
//
// Threads: everything on the user-interface thread (the tool's main thread
// running the task queue), except PostToUi, which port workers call.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "editing/value_editor.h"
#include "params/exchange_window.h"
#include "params/ui_task_queue.h"
#include "session/message_log.h"

class CHeadlessWindow : public IExchangeWindow {
  public:
    CHeadlessWindow(CMessageLog& log, CUiTaskQueue& queue) : log(log), queue(queue) {}

    void SetPortText(const std::string& text) { portText = text; }

    std::string GetPortText() override { return portText; }
    void ShowMessage(const std::string& text) override;
    void SetSubmitHighlight(int mode) override { submitHighlight = mode; }
    void BuildParamTree() override { ++treeBuilds; }
    void ExportParamFile() override;
    void ImportParamFile() override;
    void PostToUi(std::function<void()> task) override { queue.Post(std::move(task)); }

    // What the file actions do, and who hears of each message; set by the
    // command being run.
    std::function<void()> onExport;
    std::function<void()> onImport;
    std::function<void(const std::string& text)> onMessage;

    // Once the command has decided to stop, messages that its chain still
    // shows on the way out are not printed (they would speak of a state
    // the command no longer reports).
    void Mute() { muted = true; }
    // Quiet: the messages that say all went well ("参数已提交", "参数导出完成") are not
    // printed; the others are.
    void SetQuiet(bool on) { quiet = on; }

    const std::vector<std::string>& Messages() const { return messages; }
    int TreeBuilds() const { return treeBuilds; }
    int SubmitHighlight() const { return submitHighlight; }

  private:
    CMessageLog& log;
    CUiTaskQueue& queue;
    std::string portText;
    std::vector<std::string> messages;
    int treeBuilds = 0;
    int submitHighlight = -1;
    bool muted = false;
    bool quiet = false;
};

// The value editor's view: a box holding text, visibility flags, two labels.
// Messages go to standard error like the window's.
class CHeadlessValueView : public IValueView {
  public:
    explicit CHeadlessValueView(CMessageLog& log) : log(log) {}

    std::string GetValueText() override { return valueText; }
    void SetValueText(const std::string& text) override { valueText = text; }
    void ShowValueBox(bool shown) override { valueBoxShown = shown; }
    void ShowSetButton(bool shown) override { setButtonShown = shown; }
    void SetInputLengthLabel(const std::string& text) override { inputLengthLabel = text; }
    void SetMaxLengthLabel(const std::string& text) override { maxLengthLabel = text; }
    void ShowMessage(const std::string& text) override;
    void SetSubmitHighlight(int mode) override { submitHighlight = mode; }

    int MessageCount() const { return messageCount; }
    bool SetButtonShown() const { return setButtonShown; }

  private:
    CMessageLog& log;
    std::string valueText;
    bool valueBoxShown = true;
    bool setButtonShown = true;
    std::string inputLengthLabel;
    std::string maxLengthLabel;
    int submitHighlight = -1;
    int messageCount = 0;
};
