// The report as one HTML page that opens offline, with no server and no
// request: the report's JSON document embedded as data, d3 (Debian's
// libjs-d3, version 3) and the page's own drawing script inlined, and a
// Content-Security-Policy that lets nothing load. The script draws the
// tables and the charts in the browser and puts every text in with d3's
// .text(), never as markup: unit ids and hosts come from devices and
// stations.
//
// The page's texts are the catalog's (Tr); `language` gives the page its
// lang attribute and should be the catalog's language.
// Threads: any thread (pure functions; Tr reads gettext's state).
#pragma once

#include <string>

#include "descriptions/description.h"

// The page of `reportJson` (the document of `report --format json`) with
// `d3Source` inlined. `d3Source` must pass ScriptInlines.
std::string ReportPage(const std::string& reportJson, const std::string& d3Source,
                       TextLanguage language);

// Whether `script` can sit inside a <script> element as it is: a "</script"
// would end the element early and a "<!--" changes how the browser finds
// its end.
bool ScriptInlines(const std::string& script);
