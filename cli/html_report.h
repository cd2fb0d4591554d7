// varnel-cli report --format html: reads d3 and writes the page
// (cli/report_page.h) of a report's JSON document.
//
// Errors: a d3 file that cannot be read or inlined is said on standard
// error, and nothing is written. Threads: main thread (reads the
// environment).
#pragma once

#include <cstdio>
#include <string>

#include "cli/exit_status.h"

// Where d3 comes from: Debian's libjs-d3.
inline constexpr char kDefaultD3Script[] = "/usr/share/javascript/d3/d3.min.js";

// The d3 script to inline: VARNEL_D3_SCRIPT if set, else kDefaultD3Script.
std::string D3ScriptPath();

// The page of `reportJson`, with the d3 of `d3Path` and the catalog's
// language, written to `out`. BadInput when d3 cannot be read; the caller
// checks that `out` took it.
ExitStatus WriteHtmlReport(const std::string& reportJson, const std::string& d3Path,
                           std::FILE* out);
