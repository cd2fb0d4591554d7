/*
 * Runs the simulator as a child process and gives tests the client's side of its serial line. The
 * constructor spawns the child with stdout on a pipe and stderr in a file; if that fails, pid
 * stays -1 and the later calls return at once. WaitReady moves pipe bytes into stdoutBuffer and
 * takes whole lines out of it. WaitExit is the one place that reaps the child and clears pid, and
 * Stop and Kill both go through it. On the line, a test sends CommandFrame's bytes with WriteAll,
 * collects the reply with ReadFrame and takes it apart with FrameCode and FrameText.
 */
#include "tests/devsim/devsim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "protocol/commands.h"
#include "protocol/protocol.h"

extern char** environ;

namespace devsim_test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr char kReadyPrefix[] = "varnel-devsim ready: COM";
constexpr auto kPollStep = std::chrono::milliseconds(20);

// Clamped at zero because poll takes a negative time-out as "wait for ever".
int MillisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

}  // namespace

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "varnel-devsim-test-XXXXXX").string();
    // mkdtemp fills in the X's in place. On failure path stays empty, and the destructor then
    // removes nothing.
    if (::mkdtemp(pattern.data())) path = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
}

DevsimProcess::DevsimProcess(std::string configHome, std::vector<std::string> args)
    : configHome(std::move(configHome)) {
    // Needs `this->`: the parameter hides the member and has already been moved from.
    errorFile = this->configHome + "/devsim-stderr.txt";
    int pipeFds[2];
    // Close-on-exec keeps the pipe out of other children started later. The child's stdout copy
    // survives, since dup2 clears the flag on it.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;

    std::vector<std::string> argStrings = {VARNEL_DEVSIM_PROGRAM};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into argStrings, which must not change until posix_spawn has returned.
    // The same goes for envp and envStrings.
    for (std::string& arg : argStrings) argv.push_back(arg.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStrings;
    for (char** entry = environ; *entry; ++entry) {
        // 16 is the length of "XDG_CONFIG_HOME=". The inherited entry is dropped so that the child
        // sees just the one added below.
        if (std::strncmp(*entry, "XDG_CONFIG_HOME=", 16) != 0) envStrings.push_back(*entry);
    }
    envStrings.push_back("XDG_CONFIG_HOME=" + this->configHome);
    std::vector<char*> envp;
    for (std::string& entry : envStrings) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = -1;
    int rc = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    // After the spawn the parent must also close its write end, or read would never report the end
    // of the child's output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        return;
    }
    pid = child;
    stdoutFd = pipeFds[0];
}

DevsimProcess::~DevsimProcess() {
    if (pid > 0) Stop();
    if (stdoutFd >= 0) ::close(stdoutFd);
}

std::optional<ReadyLine> DevsimProcess::WaitReady(std::chrono::milliseconds limit) {
    Clock::time_point deadline = Clock::now() + limit;
    for (;;) {
        size_t end;
        // Lines already buffered are served before any new read, so two ready lines in one chunk
        // go to two successive calls. A line is erased before it is judged and is never returned
        // twice.
        while ((end = stdoutBuffer.find('\n')) != std::string::npos) {
            std::string line = stdoutBuffer.substr(0, end);
            stdoutBuffer.erase(0, end + 1);
            if (!line.starts_with(kReadyPrefix)) continue;
            std::istringstream fields(line.substr(std::strlen(kReadyPrefix)));
            ReadyLine ready;
            if (fields >> ready.comNumber >> ready.devicePath) return ready;
        }
        // Tested after the buffer scan, so a line that came with the last read still counts at the
        // deadline.
        if (stdoutFd < 0 || Clock::now() >= deadline) return std::nullopt;
        pollfd fd{stdoutFd, POLLIN, 0};
        if (::poll(&fd, 1, MillisecondsLeft(deadline)) <= 0) continue;
        char chunk[512];
        ssize_t n = ::read(stdoutFd, chunk, sizeof chunk);
        // End of output or a read error: the next pass scans the buffer once more and then returns
        // nullopt.
        if (n <= 0) {
            ::close(stdoutFd);
            stdoutFd = -1;
            continue;
        }
        stdoutBuffer.append(chunk, static_cast<size_t>(n));
    }
}

int DevsimProcess::WaitExit(std::chrono::milliseconds limit) {
    if (pid <= 0) return exitStatus;
    Clock::time_point deadline = Clock::now() + limit;
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            pid = -1;
            // Death by a signal is reported as a shell does it: SIGTERM (15) gives 143, SIGKILL
            // (9) gives 137. A status of 0 thus means the child ended by itself.
            exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exitStatus;
        }
        if (done < 0 || Clock::now() >= deadline) return -1;
        ::poll(nullptr, 0, static_cast<int>(kPollStep.count()));
    }
}

int DevsimProcess::Stop() {
    if (pid <= 0) return exitStatus;
    ::kill(pid, SIGTERM);
    int status = WaitExit(std::chrono::seconds(10));
    // A positive pid here means the child was not reaped in time. The result stays -1 even when
    // SIGKILL then ends it, so the caller learns that SIGTERM was not enough.
    if (status < 0 && pid > 0) {
        ::kill(pid, SIGKILL);
        WaitExit(std::chrono::seconds(10));
    }
    return status;
}

void DevsimProcess::Kill() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    WaitExit(std::chrono::seconds(10));
}

std::string DevsimProcess::ErrorOutput() const {
    std::ifstream file(errorFile);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string DevsimProcess::LinkPath(int comNumber) const {
    return configHome + "/varnel/ports/com" + std::to_string(comNumber);
}

int OpenRawPort(const std::string& path) {
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) {
        ::close(fd);
        return -1;
    }
    ::cfmakeraw(&settings);
    // CLOCAL ignores the modem control lines; CREAD enables receiving.
    settings.c_cflag |= CLOCAL | CREAD;
    ::tcsetattr(fd, TCSANOW, &settings);
    return fd;
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd wait{fd, POLLOUT, 0};
            ::poll(&wait, 1, 1000);
        } else {
            return false;
        }
    }
    return true;
}

std::optional<std::string> ReadFrame(int fd, std::chrono::milliseconds limit,
                                     std::string* received) {
    Clock::time_point deadline = Clock::now() + limit;
    unsigned char buffer[varnel::kRxBufferSize] = {};
    // buffer and count carry the receiver's progress from one byte to the next, so they live
    // outside the loop.
    int32_t count = 0;
    while (Clock::now() < deadline) {
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, MillisecondsLeft(deadline)) <= 0) continue;
        unsigned char byte;
        // One byte at a time, so that nothing behind the frame is taken away from the next
        // ReadFrame.
        ssize_t n = ::read(fd, &byte, 1);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return std::nullopt;
        if (received) received->push_back(static_cast<char>(byte));
        if (UartReviceAnalysis(byte, buffer, &count)) {
            return std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(count));
        }
    }
    return std::nullopt;
}

std::string CommandFrame(const std::string& code, const std::string& text) {
    return ChangeCharstr2Hexstr(getMTKCmd(code, text));
}

std::string FrameCode(const std::string& frame) {
    if (frame.size() < 6) return "";
    char code[5];
    // The casts prevent sign extension: a plain char 0x80 could print as FFFFFF80. Bytes 00 05
    // give "0005", four digits plus the terminator.
    std::snprintf(code, sizeof code, "%02X%02X", static_cast<unsigned char>(frame[4]),
                  static_cast<unsigned char>(frame[5]));
    return code;
}

std::string FrameText(const std::string& frame) {
    if (frame.size() < static_cast<size_t>(varnel::kFrameOverhead)) return "";
    return frame.substr(varnel::kFrameHeaderSize, frame.size() - varnel::kFrameOverhead);
}

}  // namespace devsim_test
