// varnel-cli report --format html: reads d3 and makes the page
// (cli/report_page.h) of a report's JSON document.
//
// Errors: a d3 file that cannot be read or inlined is said on standard
// error, and no page is made. Threads: main thread (reads the
// environment).
#pragma once

#include <optional>
#include <string>

// Where d3 comes from: Debian's libjs-d3.
inline constexpr char kDefaultD3Script[] = "/usr/share/javascript/d3/d3.min.js";

// The d3 script to inline: VARNEL_D3_SCRIPT if set, else kDefaultD3Script.
std::string D3ScriptPath();

// The page of `reportJson` with the d3 of `d3Path`, in the catalog's
// language; nothing when d3 cannot be read or inlined (said on standard
// error).
std::optional<std::string> HtmlReport(const std::string& reportJson, const std::string& d3Path);
