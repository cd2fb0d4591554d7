// How `set NAME=VALUE` reads its value where a description applies to the
// parameter: in its typed form ("115200", "192.168.1.100", "auto"), with
// hex still taken as before. The rule, the same one varnel-cli(1) gives:
//
//   - no description for the parameter, or hex asked for the whole command
//     (--hex): the text is hex, as without descriptions;
//   - "0x" before the text: the rest is the value's bytes in hex;
//   - otherwise both readings are tried. One that may be written is taken;
//     when both may be written and give different bytes, the value is
//     refused with a line naming both, so that a script's "0010" is never
//     taken one way when it meant the other;
//   - when neither may be written, the reason is the typed reading's, or
//     the hex reading's for a text with a hex letter or a blank in it.
//
// Pure function, any thread.
#pragma once

#include <string>

#include "descriptions/description.h"

struct SetValueReading {
    bool ok = false;
    // The hex text to put into the value editor (the write check passes
    // on it again before anything is written).
    std::string hex;
    std::string problem;  // why not, naming the parameter and the value
};

// `param` null: no description names the parameter. `currentHex` is the
// value the device holds, `maxLength` its maximum length.
SetValueReading ReadSetValue(const ParamDescription* param, const std::string& text, bool hexOnly,
                             const std::string& currentHex, int maxLength, TextLanguage language);
