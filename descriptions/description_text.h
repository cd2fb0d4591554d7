// What a description says of one parameter, as `varnel-cli describe` lists
// it: its label, type, range or choices, default, marks and the typed value
// the device holds.
//
// Pure functions, any thread.
#pragma once

#include <string>

#include "descriptions/description.h"

struct ParamSummary {
    std::string label;      // shortDesc in the language, or ""
    std::string type;       // "uint16", "text (gbk, 16 bytes)", "struct (6 bytes)"
    std::string range;      // "1 to 3600 s", "auto (0), manual (1)", the bits, or ""
    std::string byDefault;  // the default's typed text, or ""
    std::string marks;      // "reboot required, read-only", or ""
    std::string group;      // in the language, or ""
    std::string longDesc;   // in the language, on one line, or ""
};

ParamSummary SummarizeParam(const ParamDescription& param, TextLanguage language);
