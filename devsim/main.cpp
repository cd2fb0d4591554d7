// varnel-devsim: a simulated Varnel device on a pseudo-terminal.
#include <cstdio>
#include <string>
#include <vector>

#include "devsim/device_loop.h"
#include "devsim/options.h"

#ifndef VARNEL_VERSION
// Stands in only when the build passes no version of its own; the text is what --version prints.
#define VARNEL_VERSION "unknown"
#endif

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    devsim::DevsimOptionsResult parsed = devsim::ParseDevsimOptions(args);
    // Tested before help and version because a result with an error may hold half-filled options.
    // Such a run reports on stderr and never reaches RunDevsim.
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "varnel-devsim: %s\n%s\n", parsed.error.c_str(),
                     devsim::kDevsimTryHelpLine);
        return devsim::kDevsimUsageStatus;
    }
    if (parsed.options.help) {
        std::fputs(devsim::DevsimUsage().c_str(), stdout);
        return 0;
    }
    if (parsed.options.version) {
        std::printf("varnel-devsim %s\n", VARNEL_VERSION);
        return 0;
    }
    return devsim::RunDevsim(parsed.options);
}
