// The description that comes with the program: it reads without a problem,
// fits the simulated device's default profile parameter for parameter,
// applies to it by its match, and shows its values as they are meant.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "descriptions/description_choice.h"
#include "descriptions/description_reader.h"
#include "descriptions/typed_value.h"
#include "devsim/profile.h"

namespace {

// The default profile as a read leaves the host's table.
ParamTable DefaultProfileTable() {
    // The path is not set in this file, so the build has to supply it, as it does for the shipped
    // description.
    devsim::ProfileLoad profile = devsim::LoadProfileFile(VARNEL_DEVSIM_DEFAULT_PROFILE);
    EXPECT_TRUE(profile.errors.empty());
    ParamTable table;
    // The table has a fixed number of rows, so the copy stops at whichever ends first, the profile
    // or the table. Rows past the profile keep their initial state with an empty name.
    for (size_t i = 0; i < profile.params.size() && i < table.size(); ++i) {
        const devsim::DeviceParam& param = profile.params[i];
        // The profile holds raw bytes while the table holds hex text, hence the conversion. The
        // value is marked as received, as after a completed read.
        table[i] = ParamItem{.name = param.name,
                             .value = BytesToHexText(param.value),
                             .flags = param.flags,
                             .maxLength = param.maxLength,
                             .valueReceived = true};
    }
    return table;
}

TEST(ShippedDescription, ReadsWithoutAProblemAndFitsTheSimulatedDevice) {
    DescriptionReading reading = ReadDescriptionFile(VARNEL_SHIPPED_DESCRIPTION);
    // Comparing with an empty list, instead of asking whether it is empty, makes a failure print
    // the problems themselves.
    EXPECT_EQ(reading.problems, std::vector<std::string>{});
    ASSERT_TRUE(reading.description);
    const ParamTable table = DefaultProfileTable();
    EXPECT_TRUE(MatchesDevice(reading.description->match, table));
    // Fitting works on a copy, so the description as read stays untouched whatever fitting
    // changes.
    Description description = *reading.description;
    // An empty result means that no parameter disagrees with its row in the table. The count that
    // follows is taken after fitting, so it would also notice a parameter dropped on the way.
    EXPECT_EQ(FitToDevice(description, table), std::vector<std::string>{});
    // Every parameter of the profile is described.
    EXPECT_EQ(description.parameters.size(), 14u);
    for (const ParamItem& item : table) {
        // Unused rows of the table have no name and would otherwise be looked up as an empty one.
        if (item.name.empty()) continue;
        EXPECT_TRUE(description.Find(item.name)) << item.name;
    }
}

// Runs the real profile bytes through the real description, so a change to either file that alters
// what a user sees fails here.
TEST(ShippedDescription, ShowsTheDefaultProfilesValuesTyped) {
    DescriptionReading reading = ReadDescriptionFile(VARNEL_SHIPPED_DESCRIPTION);
    ASSERT_TRUE(reading.description);
    const ParamTable table = DefaultProfileTable();
    struct Shown {
        std::string name;
        std::string english;
        std::string chinese;
    };
    // Only labels depend on the language: in relaymap the field names and numbers stay the same
    // and just the mode is translated. An empty note is a valid value and shows as empty text.
    const std::vector<Shown> expected = {
        {"baud", "115200 bd", "115200 bd"},
        {"addr", "7", "7"},
        {"devname", "Varnel-RTU-01", "Varnel-RTU-01"},
        {"location", "上海浦东110kV站", "上海浦东110kV站"},
        {"ip", "192.168.1.100", "192.168.1.100"},
        {"interval", "60 s", "60 s"},
        {"volume", "50 %", "50 %"},
        {"relaymap",
         "r1={channel=1; mode=off}; r2={channel=38; mode=pulse}; r3={channel=0; mode=follow}",
         "r1={channel=1; mode=关}; r2={channel=38; mode=脉冲}; r3={channel=0; mode=跟随}"},
        {"note", "", ""},
        {"server", "mqtt://iot.varnel.example:8883/devices/varnel-rtu-01/telemetry/v1",
         "mqtt://iot.varnel.example:8883/devices/varnel-rtu-01/telemetry/v1"},
        {"fwver", "V1.1.3", "V1.1.3"},
        {"sn", "VN2026A0001234", "VN2026A0001234"},
        {"factory", "a55a01020000ffee", "a55a01020000ffee"},
    };
    for (const Shown& shown : expected) {
        const ParamDescription* param = reading.description->Find(shown.name);
        const ParamItem* item = FindParam(table, shown.name);
        // Both pointers are dereferenced below, and a misspelt name in the list would leave one of
        // them null.
        ASSERT_TRUE(param && item) << shown.name;
        TypedResult english = TypedFromHex(*param, item->value, TextLanguage::English);
        EXPECT_TRUE(english.ok) << english.problem;
        EXPECT_EQ(english.text, shown.english);
        EXPECT_EQ(TypedFromHex(*param, item->value, TextLanguage::Chinese).text, shown.chinese);
        // What the device holds passes its own description's checks.
        if (!param->readOnly) {
            // Read-only parameters are left out because the check refuses them whatever their
            // bytes are, so its answer would not be empty.
            EXPECT_EQ(HexValueProblem(*param, item->value, item->maxLength, TextLanguage::English),
                      "")
                << shown.name;
        }
    }
    const ParamDescription* interval = reading.description->Find("interval");
    ASSERT_TRUE(interval);
    // The current value 003c is the 60 s shown above. 70000 would not fit two bytes either, but
    // the message names the described range and not the limit of the type.
    EXPECT_EQ(HexFromTyped(*interval, "70000", "003c", 2, TextLanguage::English).problem,
              "interval: 70000 s is outside 1 to 3600 s");
}

}  // namespace
