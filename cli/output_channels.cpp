#include "cli/output_channels.h"

#include <fcntl.h>
#include <unistd.h>

bool COutputChannels::Open(bool traceToStderr) {
    // Trace lines come from several threads; whole lines keep them readable
    // among the messages on standard error. (Set before stdout is first used.)
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int saved = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (saved < 0) return false;
    std::FILE* stream = fdopen(saved, "w");
    if (stream == nullptr) {
        close(saved);
        return false;
    }
    int target = traceToStderr ? STDERR_FILENO : open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (target < 0 || dup2(target, STDOUT_FILENO) < 0) {
        if (target > STDERR_FILENO) close(target);
        std::fclose(stream);
        return false;
    }
    if (target != STDERR_FILENO) close(target);
    results = stream;
    savedStdout = saved;
    return true;
}

COutputChannels::~COutputChannels() {
    if (results == nullptr) return;
    std::fflush(stdout);
    std::fflush(results);
    dup2(savedStdout, STDOUT_FILENO);
    std::fclose(results);  // closes savedStdout
}
