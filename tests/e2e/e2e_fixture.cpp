/*
 * Carries out the window, message box and device side of the end-to-end tests. The window and the
 * presenter record what the exchange shows, and the fixture sets up private directories before a
 * device is started in them. ReadAll then starts one exchange and runs the task queue until the
 * tree has been built again.
 */
#include "tests/e2e/e2e_fixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "editing/param_file.h"
#include "serial/serial_link.h"
#include "serial/serialport.h"

namespace e2e {

void HeadlessWindow::BuildParamTree() {
    ++treeBuilds;
    treeNames = ParamTreeNames(table);
}

void HeadlessWindow::ExportParamFile() {
    ::ExportParamFile(table, exportPath, MessageSink());
}

void HeadlessWindow::ImportParamFile() {
    ::ImportParamFile(table, importPath, MessageSink());
}

// The whole text must match, not a part of it.
bool HeadlessWindow::HasMessage(const std::string& text) const {
    return std::find(messages.begin(), messages.end(), text) != messages.end();
}

// Returns at once, so nothing waits for a user; the lock is there because port workers may report
// while the test reads the titles.
void RecordingPresenter::ShowModal(const std::string&, const std::string& title, MessageIcon) {
    std::lock_guard<std::mutex> lock(mutex);
    titles.push_back(title);
}

void RecordingPresenter::Post(const std::string&, const std::string& title, MessageIcon,
                              std::function<void()> closed) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        titles.push_back(title);
    }
    // Posted after the lock is released; the callback runs later, on the thread that runs the
    // queue.
    queue.Post(std::move(closed));
}

std::vector<std::string> RecordingPresenter::Titles() const {
    std::lock_guard<std::mutex> lock(mutex);
    return titles;
}

void DeviceExchangeTest::SetUp() {
    ASSERT_FALSE(home.Path().empty());
    configHomeEnv.emplace("XDG_CONFIG_HOME", home.Path().c_str());
    // Port lock files go to the test's own directory, not the system's.
    const std::string locks = home.Path() + "/locks";
    ::mkdir(locks.c_str(), 0700);
    lockDirEnv.emplace("VARNEL_LOCK_DIR", locks.c_str());
    window.portText = "COM" + std::to_string(kDeviceCom);
}

void DeviceExchangeTest::TearDown() {
    // Workers post to the queue and call the sequencer: stop them first.
    link.StopAll();
    // The variables are let go only after the workers have stopped, the last one set first.
    lockDirEnv.reset();
    configHomeEnv.reset();
}

std::unique_ptr<devsim_test::DevsimProcess> DeviceExchangeTest::StartDevice(
    std::vector<std::string> args) {
    args.insert(args.end(), {"--com", std::to_string(kDeviceCom), "--state", StatePath()});
    auto device = std::make_unique<devsim_test::DevsimProcess>(home.Path(), args);
    // An ASSERT cannot be used here, as it returns no value from the function.
    EXPECT_TRUE(device->WaitReady()) << device->ErrorOutput();
    return device;
}

// Gives empty text if the state file does not exist yet.
std::string DeviceExchangeTest::StateText() const {
    std::ifstream file(StatePath());
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool DeviceExchangeTest::ReadAll() {
    // Taken before the request, so that a rebuild during the call itself counts too.
    int before = window.treeBuilds;
    sequencer.OnGetParamList();
    return RunUntil([&] { return window.treeBuilds > before; });
}

std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    // As a signed char, a byte from 0x80 up could give a negative index. For 0x26 the two halves
    // give "26".
    for (unsigned char c : bytes) {
        text += kDigits[c >> 4];
        text += kDigits[c & 0x0F];
    }
    return text;
}

std::string HostValueText(const std::string& bytes) {
    return Hex(bytes);
}

}  // namespace e2e
