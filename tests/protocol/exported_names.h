// The thirteen names that outside callers find in the library and the
// program, listed independently of the build's own list.
#pragma once

namespace varnel::test {

inline constexpr const char* kExportedNames[] = {
    "ChangeCharstr2Hexstr", "CmdAnalysisy", "CombineHexChar", "GET_PARAM_CMD",
    "HexStringFilter",      "LRC",          "SET_PARAM_CMD",  "SplitString",
    "UartReviceAnalysis",   "getMTKCmd",    "getRespCMD",     "myAscToHex",
    "qzv_lrc_check_test",
};

// Internal functions that must stay out of sight.
inline constexpr const char* kHiddenNames[] = {
    "BuildFrameFromHex",
    "_Z17BuildFrameFromHexNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES5_",
};

}  // namespace varnel::test
