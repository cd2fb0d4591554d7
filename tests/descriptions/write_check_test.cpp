// Before anything is written: the values a submit would write are checked
// against the description, one problem each; what it would not write, and
// what the description does not cover, is not looked at.
#include "descriptions/write_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/descriptions/describe_param.h"

namespace {

ParamItem Pending(std::string name, std::string value, int32_t maxLength, int32_t pending = 1) {
    return ParamItem{.name = std::move(name),
                     .value = std::move(value),
                     .flags = 3,
                     .maxLength = maxLength,
                     .pending = pending,
                     .valueReceived = true};
}

TEST(DescriptionWriteCheck, EveryValueASubmitWouldWriteIsCheckedInTableOrder) {
    DescriptionReading reading = ParseDescriptionText(
        DescriptionFile(R"({"name": "interval", "type": "uint16", "units": "s", "min": 1,
                            "max": 3600},
                           {"name": "mode", "type": "enum",
                            "values": [{"value": 0, "description": "auto"}]},
                           {"name": "fwver", "type": "text", "readOnly": true},
                           {"name": "ip", "type": "ipv4"})"),
        "rtu.json");
    ASSERT_TRUE(reading.description);
    ParamTable table;
    table[0] = Pending("interval", "1b58", 2);   // 7000 s
    table[1] = Pending("mode", "05", 1);         // no such value
    table[2] = Pending("fwver", "5632", 16);     // read-only
    table[3] = Pending("ip", "c0a801", 4);       // three bytes
    table[4] = Pending("interval2", "ffff", 2);  // not described
    table[5] = Pending("mode", "07", 1, 0);      // not pending: never written
    EXPECT_EQ(DescriptionWriteProblems(*reading.description, table, TextLanguage::English),
              (std::vector<std::string>{"interval: 7000 s is outside 1 to 3600 s",
                                        "mode: 5 is none of its values: auto (0)",
                                        "fwver: read-only (its description says so)",
                                        "ip: holds 3 bytes, ipv4 takes 4 bytes"}));
    table[0].value = "0e10";
    table[1].value = "00";
    table[2].pending = 0;
    table[3].value = "c0a80101";
    EXPECT_EQ(DescriptionWriteProblems(*reading.description, table, TextLanguage::English),
              std::vector<std::string>{});
}

}  // namespace
