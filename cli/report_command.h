// varnel-cli report: the line's figures over the journal's records.
#pragma once

#include <cstdio>

#include "cli/cli_options.h"
#include "cli/exit_status.h"

ExitStatus RunReport(const CliOptions& options, std::FILE* results);
