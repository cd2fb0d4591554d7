// A headless window for sequencer tests: records what the sequencer shows
// and asks for, and runs posted tasks on a CUiTaskQueue that the test drives
// as its user-interface thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "params/exchange_window.h"
#include "params/param_table.h"
#include "params/ui_task_queue.h"

class CFakeExchangeWindow : public IExchangeWindow {
  public:
    CFakeExchangeWindow(const ParamTable& table, CUiTaskQueue& queue)
        : table(table), queue(queue) {}

    std::string GetPortText() override { return portText; }
    void ShowMessage(const std::string& text) override {
        events.push_back("message:" + text);
        messages.push_back(text);
        if (onMessage) onMessage(text);
    }
    void SetSubmitHighlight(int mode) override {
        events.push_back("highlight:" + std::to_string(mode));
        highlights.push_back(mode);
    }
    void BuildParamTree() override {
        events.push_back("tree");
        tree = ParamTreeNames(table);
        ++treeRebuilds;
    }
    void ExportParamFile() override {
        events.push_back("export");
        if (onExport) onExport();
    }
    void ImportParamFile() override {
        events.push_back("import");
        if (onImport) onImport();
    }
    void PostToUi(std::function<void()> task) override { queue.Post(std::move(task)); }

    std::string portText = "COM7";
    std::vector<std::string> events;  // in order: message:..., highlight:n, tree, export, import
    std::vector<std::string> messages;
    std::vector<int> highlights;
    std::vector<std::string> tree;  // names shown at the last rebuild
    int treeRebuilds = 0;
    std::function<void(const std::string&)> onMessage;
    std::function<void()> onExport;
    std::function<void()> onImport;

  private:
    const ParamTable& table;
    CUiTaskQueue& queue;
};
