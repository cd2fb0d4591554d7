// The program's own reading chain (items, then values) through the real port
// object, worker and sequencer, timed in one process so that process start
// plays no part; the yardstick is varnel-bench-reference on the same device.
// Usage: varnel-bench-exchange COM<n> CHAINS
// Prints one line per chain: microseconds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "params/exchange_window.h"
#include "params/param_table.h"
#include "params/sequencer.h"
#include "params/ui_task_queue.h"
#include "serial/serial_link.h"
#include "serial/serialport.h"

namespace {

class BenchWindow : public IExchangeWindow {
  public:
    explicit BenchWindow(CUiTaskQueue& queue) : queue(queue) {}
    std::string GetPortText() override { return portText; }
    void ShowMessage(const std::string& text) override {
        std::fprintf(stderr, "message: %s\n", text.c_str());
        failed = true;
    }
    void SetSubmitHighlight(int) override {}
    void BuildParamTree() override { ++treeBuilds; }
    void ExportParamFile() override {}
    void ImportParamFile() override {}
    void PostToUi(std::function<void()> task) override { queue.Post(std::move(task)); }

    CUiTaskQueue& queue;
    std::string portText;
    int treeBuilds = 0;
    bool failed = false;
};

// The sequencer calls the link, the link feeds the sequencer; the link goes
// first, with its workers.
struct ChainRig {
    ChainRig(ParamTable& table, IExchangeWindow& window)
        : sequencer(table, window, link), link(&sequencer) {}
    CExchangeSequencer sequencer;
    CSerialLink link;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: varnel-bench-exchange COM<n> CHAINS\n");
        return 2;
    }
    // No trace, as the command-line tool runs by default.
    CUiTaskQueue queue;
    BenchWindow window(queue);
    window.portText = argv[1];
    ParamTable table;
    ChainRig rig(table, window);
    CExchangeSequencer& sequencer = rig.sequencer;
    const int chains = std::atoi(argv[2]);
    int status = 0;
    for (int i = 0; i < chains && status == 0; ++i) {
        const int before = window.treeBuilds;
        const auto start = std::chrono::steady_clock::now();
        sequencer.OnGetParamList();
        if (!queue.RunUntil([&] { return window.treeBuilds > before || window.failed; },
                            std::chrono::seconds(10)) ||
            window.failed) {
            status = 3;
            break;
        }
        const auto spent = std::chrono::steady_clock::now() - start;
        std::fprintf(stderr, "%lld\n",
                     static_cast<long long>(
                         std::chrono::duration_cast<std::chrono::microseconds>(spent).count()));
    }
    return status;
}
