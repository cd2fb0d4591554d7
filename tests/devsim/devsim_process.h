// Test kit: runs the real varnel-devsim as a child process with its own
// configuration tree, waits for its ready line, and stops it.
//
// Every wait is bounded and polls a condition; nothing sleeps and hopes.
// Used from the test's own thread only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace devsim_test {

// A fresh directory under the system's temporary directory, removed with
// the object.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path; }

  private:
    std::string path;
};

struct ReadyLine {
    int comNumber = 0;
    std::string devicePath;
};

class DevsimProcess {
  public:
    // `configHome` becomes the child's XDG_CONFIG_HOME.
    DevsimProcess(std::string configHome, std::vector<std::string> args);
    ~DevsimProcess();  // stops the child if it still runs
    DevsimProcess(const DevsimProcess&) = delete;
    DevsimProcess& operator=(const DevsimProcess&) = delete;

    bool Started() const { return pid > 0; }
    pid_t Pid() const { return pid; }

    // The next ready line on the child's stdout; nullopt when none comes
    // within `limit` or the child ended.
    std::optional<ReadyLine> WaitReady(std::chrono::milliseconds limit = std::chrono::seconds(10));

    // SIGTERM, then waits for the exit; returns the exit status (or -1).
    int Stop();
    // SIGKILL, as a crash would end it: nothing of its own clean-up runs.
    void Kill();
    // Waits for the child to end by itself; -1 on time-out.
    int WaitExit(std::chrono::milliseconds limit = std::chrono::seconds(10));

    // What the child wrote to stderr so far (for failure messages).
    std::string ErrorOutput() const;
    // The port directory link of the given number.
    std::string LinkPath(int comNumber) const;

  private:
    std::string configHome;
    std::string errorFile;
    pid_t pid = -1;
    int stdoutFd = -1;
    std::string stdoutBuffer;
    int exitStatus = -1;
};

// Opens a device path raw, non-blocking (as a serial program would); -1 on
// failure.
int OpenRawPort(const std::string& path);

// Writes all bytes; false on failure.
bool WriteAll(int fd, const std::string& bytes);

// Reads byte by byte into the protocol receiver until a whole frame with a
// correct checksum arrives; the frame's bytes, or nullopt on time-out or a
// read error. `received` (if given) gets every byte read, noise included.
std::optional<std::string> ReadFrame(int fd, std::chrono::milliseconds limit,
                                     std::string* received = nullptr);

// Frame helpers: the bytes of a command frame, and a reply frame's code
// ("0005") and text.
std::string CommandFrame(const std::string& code, const std::string& text);
std::string FrameCode(const std::string& frame);
std::string FrameText(const std::string& frame);

}  // namespace devsim_test
