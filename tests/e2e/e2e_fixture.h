// The rig of the end-to-end tests: the real exchange sequencer over the real
// serial link (POSIX back end) against varnel-devsim on a pseudo-terminal.
// The test's own thread is the user-interface thread: it runs the task
// queue that the port workers post to, and every wait is a bounded
// RunUntil on a condition.
//
// Each test gets a private XDG_CONFIG_HOME (the port directory and the
// device's state live there), shared with the device it starts.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "params/exchange_window.h"
#include "params/param_table.h"
#include "params/sequencer.h"
#include "params/ui_task_queue.h"
#include "serial/port_messages.h"
#include "serial/serial_link.h"
#include "tests/devsim/devsim_process.h"
#include "tests/os/scoped_env.h"

namespace e2e {

inline constexpr int kDeviceCom = 9;
inline constexpr auto kExchangeLimit = std::chrono::seconds(20);

// The window side without a window: the port box text, message boxes that
// are closed at once (and kept), the tree as the list of shown names, and
// the parameter file at paths the test chooses.
class HeadlessWindow : public IExchangeWindow {
  public:
    HeadlessWindow(CUiTaskQueue& queue, ParamTable& table) : queue(queue), table(table) {}

    std::string GetPortText() override { return portText; }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void SetSubmitHighlight(int mode) override { submitHighlight = mode; }
    void BuildParamTree() override;
    void ExportParamFile() override;
    void ImportParamFile() override;
    void PostToUi(std::function<void()> task) override { queue.Post(std::move(task)); }

    bool HasMessage(const std::string& text) const;
    std::function<void(const std::string&)> MessageSink() {
        return [this](const std::string& text) { ShowMessage(text); };
    }

    std::string portText;
    std::string exportPath;
    std::string importPath;
    std::vector<std::string> messages;
    std::vector<std::string> treeNames;
    int treeBuilds = 0;
    int submitHighlight = 0;

  private:
    CUiTaskQueue& queue;
    ParamTable& table;
};

// Port failure boxes: kept, and closed on the user-interface thread as a
// user would close them.
class RecordingPresenter : public IPortMessagePresenter {
  public:
    explicit RecordingPresenter(CUiTaskQueue& queue) : queue(queue) {}
    void ShowModal(const std::string& text, const std::string& title, MessageIcon icon) override;
    void Post(const std::string& text, const std::string& title, MessageIcon icon,
              std::function<void()> closed) override;
    std::vector<std::string> Titles() const;

  private:
    CUiTaskQueue& queue;
    mutable std::mutex mutex;
    std::vector<std::string> titles;
};

// Counts the bytes the port workers hand to the sequencer.
class CountingSink : public IReceiveSink {
  public:
    explicit CountingSink(IReceiveSink& inner) : inner(inner) {}
    void OnReceiveByte(unsigned char byte, SerialPortInfo& record) override {
        inner.OnReceiveByte(byte, record);  // posts a whole frame before it is counted
        ++bytes;
    }
    int Bytes() const { return bytes.load(); }

  private:
    IReceiveSink& inner;
    std::atomic<int> bytes{0};
};

class DeviceExchangeTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Starts varnel-devsim as COM<kDeviceCom> with the given extra options
    // and waits for its ready line.
    std::unique_ptr<devsim_test::DevsimProcess> StartDevice(std::vector<std::string> args = {});
    std::string StatePath() const { return home.Path() + "/device.state"; }
    std::string StateText() const;

    bool RunUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = kExchangeLimit) {
        // Conditions here may watch a port worker or the device process,
        // which change without posting a task: look again every few ms.
        return queue.RunUntil(done, limit, std::chrono::milliseconds(2));
    }
    // Presses "get parameter list" and waits for the tree to be rebuilt.
    bool ReadAll();

    devsim_test::TempDir home;
    // The test's own configuration and lock directories, while it runs.
    std::optional<ScopedEnv> configHomeEnv;
    std::optional<ScopedEnv> lockDirEnv;
    CUiTaskQueue queue;
    ParamTable table{};
    HeadlessWindow window{queue, table};
    RecordingPresenter presenter{queue};
    CExchangeSequencer sequencer{table, window, link};
    CountingSink counting{sequencer};
    // Last: its workers, which call the sequencer and the presenter, end
    // before those go.
    CSerialLink link{&counting, &presenter};
};

// Bytes as the host's table holds them: lower-case hex text of every byte,
// 0x26 (which also separates the values reply's entries) included.
std::string HostValueText(const std::string& bytes);

// Text as hex, lower case.
std::string Hex(const std::string& bytes);

}  // namespace e2e
