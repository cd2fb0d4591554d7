// Which description applies to a device and which of its parameters fit:
// --describe FILE, else the first file of the directories whose match fits;
// a parameter the device lacks or whose size disagrees is told and left out.
#include "descriptions/description_choice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/descriptions/describe_param.h"
#include "tests/editing/read_entry.h"
#include "tests/os/scoped_env.h"

namespace {

namespace fs = std::filesystem;

// The simulated device's first parameters, as a read leaves them.
ParamTable DeviceTable() {
    ParamTable table;
    table[0] = ReadEntry("baud", "0001c200", 3, 4);
    table[1] = ReadEntry("interval", "003c", 3, 2);
    table[2] = ReadEntry("fwver", "56312e312e33", 1, 16);  // "V1.1.3"
    table[3] = ReadEntry("note", "", 3, 16, false);
    return table;
}

class DescriptionChoiceTest : public ::testing::Test {
  protected:
    DescriptionChoiceTest() {
        std::string pattern = (fs::temp_directory_path() / "varnel-choice-XXXXXX").string();
        EXPECT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        fs::create_directories(dir / "user");
        fs::create_directories(dir / "installed");
    }
    ~DescriptionChoiceTest() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // A description of `model` that matches with `match` and describes baud.
    std::string Write(const std::string& where, const std::string& model,
                      const std::string& match) {
        const std::string path = (dir / where).string();
        std::ofstream(path) << "{\"version\": 1, \"model\": \"" + model + "\", " +
                                   (match.empty() ? "" : "\"match\": " + match + ", ") +
                                   "\"parameters\": [{\"name\": \"baud\", \"type\": "
                                   "\"uint32\"}]}";
        return path;
    }

    DescriptionSources Directories() const {
        return DescriptionSources{"", {(dir / "user").string(), (dir / "installed").string()}};
    }

    fs::path dir;
};

TEST(DescriptionMatch, NamesAndValuePatternsOfTheDevice) {
    const ParamTable table = DeviceTable();
    struct Case {
        DescriptionMatch match;
        bool fits;
    };
    const std::vector<Case> cases = {
        {{{"baud", "interval"}, {}}, true},
        {{{"baud", "volume"}, {}}, false},
        {{{}, {{"fwver", "V1.*", ""}}}, true},
        {{{}, {{"fwver", "V2.*", ""}}}, false},
        {{{}, {{"fwver", "", "5631*"}}}, true},
        {{{}, {{"fwver", "V1.*", "5632*"}}}, false},
        {{{"baud"}, {{"sn", "*", ""}}}, false},
        // A value the device did not send matches no pattern, not even "*".
        {{{}, {{"note", "*", ""}}}, false},
        // An empty match fits no device by itself.
        {{{}, {}}, false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(MatchesDevice(cases[i].match, table), cases[i].fits) << "case " << i;
    }
}

TEST(DescriptionFit, ASizeThatDisagreesWithTheDeviceOrAMissingParameterIsToldAndLeftOut) {
    DescriptionReading reading =
        ParseDescriptionText(DescriptionFile(R"({"name": "baud", "type": "uint32"},
                           {"name": "interval", "type": "uint32"},
                           {"name": "fwver", "type": "text", "size": 32},
                           {"name": "note", "type": "text", "size": 16},
                           {"name": "volume", "type": "uint16"})"),
                             "rtu.json");
    ASSERT_TRUE(reading.description);
    Description description = *reading.description;
    EXPECT_EQ(FitToDevice(description, DeviceTable()),
              (std::vector<std::string>{
                  "rtu.json: parameter 'interval': uint32 takes 4 bytes, the device's maximum "
                  "length is 2 bytes; its description is not used",
                  "rtu.json: parameter 'fwver': described with 32 bytes, the device's maximum "
                  "length is 16 bytes; its description is not used",
                  "rtu.json: parameter 'volume': the device has no such parameter; its "
                  "description is not used"}));
    ASSERT_EQ(description.parameters.size(), 2u);
    EXPECT_EQ(description.parameters[0].name, "baud");
    EXPECT_EQ(description.parameters[1].name, "note");
}

TEST_F(DescriptionChoiceTest, TheFirstMatchingFileWinsTheUsersBeforeTheInstalled) {
    Write("installed/a.json", "installed", R"({"parameters": ["baud"]})");
    Write("user/b.json", "user-b", R"({"parameters": ["baud"]})");
    Write("user/a.json", "user-a", R"({"parameters": ["volume"]})");
    DescriptionChoice choice = ChooseDescription(Directories(), DeviceTable());
    ASSERT_TRUE(choice.description);
    EXPECT_EQ(choice.description->model, "user-b");
    EXPECT_TRUE(choice.messages.empty());

    fs::remove(dir / "user/b.json");
    choice = ChooseDescription(Directories(), DeviceTable());
    ASSERT_TRUE(choice.description);
    EXPECT_EQ(choice.description->model, "installed");
}

TEST_F(DescriptionChoiceTest, ABrokenFileIsToldAndTheNextThatMatchesIsUsed) {
    std::ofstream(dir / "user/0-broken.json") << "{\"version\": 1,";
    Write("user/1-other.txt", "not a description file", R"({"parameters": ["baud"]})");
    Write("installed/rtu.json", "rtu", R"({"values": [{"parameter": "fwver", "text": "V1.*"}]})");
    DescriptionChoice choice = ChooseDescription(Directories(), DeviceTable());
    ASSERT_TRUE(choice.description);
    EXPECT_EQ(choice.description->model, "rtu");
    ASSERT_EQ(choice.messages.size(), 1u);
    EXPECT_EQ(choice.messages[0].rfind(
                  (dir / "user/0-broken.json").string() + ":1:14: not valid JSON: ", 0),
              0u)
        << choice.messages[0];
}

TEST_F(DescriptionChoiceTest, NoFileMatchesNoDescription) {
    Write("user/a.json", "a", R"({"parameters": ["volume"]})");
    Write("installed/b.json", "b", "");
    DescriptionChoice choice = ChooseDescription(Directories(), DeviceTable());
    EXPECT_FALSE(choice.description);
    EXPECT_TRUE(choice.messages.empty());
    DescriptionSources missing{"", {(dir / "nothing").string()}};
    EXPECT_FALSE(ChooseDescription(missing, DeviceTable()).description);
}

TEST_F(DescriptionChoiceTest, TheFileNamedOnTheCommandLineAppliesWithoutMatching) {
    Write("user/a.json", "a", R"({"parameters": ["baud"]})");
    const std::string named = Write("mine.json", "mine", R"({"parameters": ["volume"]})");
    DescriptionSources sources = Directories();
    sources.describeFile = named;
    DescriptionChoice choice = ChooseDescription(sources, DeviceTable());
    ASSERT_TRUE(choice.description);
    EXPECT_EQ(choice.description->model, "mine");
    EXPECT_EQ(choice.description->path, named);

    sources.describeFile = (dir / "none.json").string();
    choice = ChooseDescription(sources, DeviceTable());
    EXPECT_FALSE(choice.description);
    EXPECT_EQ(choice.messages, std::vector<std::string>{sources.describeFile + ": no such file"});
}

TEST_F(DescriptionChoiceTest, TheChosenFilesProblemsAndMisfitsAreTold) {
    const std::string path = (dir / "user/rtu.json").string();
    std::ofstream(path) << R"({"version": 1, "match": {"parameters": ["baud"]}, "parameters": [
        {"name": "baud", "type": "uint16"}, {"name": "interval", "type": "uint24"}]})";
    DescriptionChoice choice = ChooseDescription(Directories(), DeviceTable());
    ASSERT_TRUE(choice.description);
    EXPECT_TRUE(choice.description->parameters.empty());
    EXPECT_EQ(choice.messages.size(), 2u);
    EXPECT_EQ(choice.messages[1], path +
                                      ": parameter 'baud': uint16 takes 2 bytes, the device's "
                                      "maximum length is 4 bytes; its description is not used");
}

TEST(DescriptionDirectories, TheUsersConfigurationThenTheInstalledDataOrBesideTheProgram) {
    ScopedEnv config("XDG_CONFIG_HOME", "/tmp/varnel-config");
    const std::string build = "/nonexistent/build/cli";
    EXPECT_EQ(DescriptionDirectories(build),
              (std::vector<std::string>{"/tmp/varnel-config/varnel/descriptions",
                                        "/nonexistent/build/cli/descriptions"}));
}

}  // namespace
