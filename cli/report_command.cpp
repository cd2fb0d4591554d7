#include "cli/report_command.h"

ExitStatus RunReport(const CliOptions& options, std::FILE* results) {
    (void)options;
    (void)results;
    std::fputs("varnel-cli: report: not available yet\n", stderr);
    return ExitStatus::BadInput;
}
