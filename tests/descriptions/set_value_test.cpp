// How set reads NAME=VALUE where a description names the parameter: typed
// first, hex where only hex may be written, "0x" and --hex for hex, and a
// value that may be written both ways with different bytes refused with
// both readings named.
#include "descriptions/set_value.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/descriptions/describe_param.h"

namespace {

struct SetValueCase {
    const char* name;
    const char* members;  // the parameter "p"; "" for no description
    const char* text;
    bool hexOnly;
    int maxLength;
    const char* hex;  // what is put into the editor; "" when refused
    const char* problem;
};

class ReadSetValueTest : public ::testing::TestWithParam<SetValueCase> {};

TEST_P(ReadSetValueTest, TakesOrRefusesAsTheRuleSays) {
    const SetValueCase& c = GetParam();
    ParamDescription param;
    if (*c.members != '\0') param = Describe(c.members);
    const SetValueReading reading = ReadSetValue(*c.members != '\0' ? &param : nullptr, c.text,
                                                 c.hexOnly, "", c.maxLength, TextLanguage::English);
    EXPECT_EQ(reading.ok, *c.hex != '\0' || std::string(c.problem).empty());
    EXPECT_EQ(reading.hex, c.hex);
    EXPECT_EQ(reading.problem, c.problem);
}

constexpr char kInterval[] = R"("type": "uint16", "units": "s", "min": 1, "max": 3600)";
constexpr char kBaud[] = R"("type": "uint32", "units": "bd", "min": 1200, "max": 921600)";
constexpr char kVolume[] = R"("type": "uint16", "units": "%", "min": 0, "max": 100, "step": 5)";
constexpr char kAddr[] = R"("type": "uint8", "min": 1, "max": 247)";
constexpr char kMode[] =
    R"("type": "enum", "size": 1, "values": [{"value": 0, "description": "auto"},
                                             {"value": 1, "description": "manual"}])";
constexpr char kIp[] = R"("type": "ipv4")";
constexpr char kName[] = R"("type": "text", "encoding": "ascii")";

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadSetValueTest,
    ::testing::Values(
        // Without a description, and with --hex, the text goes on as it is.
        SetValueCase{"NoDescriptionIsHex", "", "0010", false, 2, "0010", ""},
        SetValueCase{"NoDescriptionKeepsAnyText", "", "zz", false, 2, "zz", ""},
        SetValueCase{"HexOptionIsHex", kInterval, "0010", true, 2, "0010", ""},
        SetValueCase{"ZeroXIsHex", kInterval, "0x0010", false, 2, "0010", ""},
        SetValueCase{"ZeroXUpperCase", kInterval, "0X0e10", false, 2, "0e10", ""},
        // Only the typed reading may be written.
        SetValueCase{"TypedBaud", kBaud, "115200", false, 4, "0001c200", ""},
        SetValueCase{"TypedWithUnits", kInterval, "70 s", false, 2, "0046", ""},
        SetValueCase{"TypedIp", kIp, "192.168.1.100", false, 4, "c0a80164", ""},
        SetValueCase{"TypedEnumLabel", kMode, "manual", false, 1, "01", ""},
        SetValueCase{"TypedText", kName, "Station 7", false, 32, "53746174696f6e2037", ""},
        // Only the hex reading may be written: taken as before descriptions.
        SetValueCase{"HexOnlyLetters", kInterval, "003c", false, 2, "003c", ""},
        SetValueCase{"HexOffTheTypedStep", kVolume, "0064", false, 2, "0064", ""},
        SetValueCase{"HexWhereTypedIsBelowMin", kInterval, "0e10", false, 2, "0e10", ""},
        // Both readings give the same bytes.
        SetValueCase{"BothTheSame", kAddr, "07", false, 1, "07", ""},
        // Both may be written and differ: refused, naming both.
        SetValueCase{"AmbiguousNumber", kInterval, "0010", false, 2, "",
                     "p: '0010' is 10 s typed (0x000a) and 16 s in hex (0x0010); write the one "
                     "meant as 0x000a or 0x0010"},
        SetValueCase{"AmbiguousByte", kAddr, "10", false, 1, "",
                     "p: '10' is 10 typed (0x0a) and 16 in hex (0x10); write the one meant as "
                     "0x0a or 0x10"},
        SetValueCase{"AmbiguousText", kName, "41 42", false, 32, "",
                     "p: '41 42' is 41 42 typed (0x3431203432) and AB in hex (0x4142); write "
                     "the one meant as 0x3431203432 or 0x4142"},
        // Neither may be written: the typed reason for decimal digits, the
        // hex text on to the write check where it has a hex letter.
        SetValueCase{"OutOfRangeTyped", kInterval, "70000", false, 2, "",
                     "p: 70000 s is outside 1 to 3600 s"},
        SetValueCase{"OutOfRangeBothWaysDecimalDigits", kInterval, "7000", false, 2, "",
                     "p: 7000 s is outside 1 to 3600 s"},
        SetValueCase{"OutOfRangeHexLetters", kInterval, "1b58", false, 2, "1b58", ""},
        SetValueCase{"NotAnEnumValue", kMode, "off", false, 1, "",
                     "p: 'off' is none of its values: auto (0), manual (1)"}),
    [](const ::testing::TestParamInfo<SetValueCase>& info) { return info.param.name; });

}  // namespace
