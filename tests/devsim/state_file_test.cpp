// Stored values: written atomically, laid over the profile at start, and
// bad content reported without stopping the device.
#include "devsim/state_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/devsim/devsim_process.h"

namespace {

namespace fs = std::filesystem;
using devsim::DeviceParams;

// The empty note and the zero and & bytes in map are values that would get lost or misread if the
// file held them as raw text.
DeviceParams Params() {
    return {
        {"baud", 3, 4, std::string("\x00\x01\xc2\x00", 4)},
        {"map", 3, 6, std::string("\x01\x00\x26\x02", 4)},
        {"note", 3, 8, ""},
        {"fwver", 1, 8, "V1"},
    };
}

// A file that cannot be opened gives an empty string, so the searches in the calling test fail.
std::string ReadText(const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

class StateFileTest : public ::testing::Test {
  protected:
    devsim_test::TempDir dir;
    std::string Path(const std::string& name) const { return dir.Path() + "/" + name; }
};

TEST_F(StateFileTest, StoredValuesComeBackOverTheProfile) {
    DeviceParams stored = Params();
    stored[0].value = std::string("\x00\x00\x25\x80", 4);
    stored[1].value = std::string("\x26\x00", 2);
    stored[2].value = "hello";
    std::string error;
    // The test has not made the directory s, so WriteStateFile has to create it. The stored map
    // value is 2 bytes where the profile has 4, so loading must replace the old value whole,
    // length included.
    ASSERT_TRUE(devsim::WriteStateFile(Path("s/com9.state"), stored, error)) << error;

    DeviceParams restarted = Params();
    EXPECT_TRUE(devsim::ApplyStateFile(Path("s/com9.state"), restarted).empty());
    for (size_t i = 0; i < stored.size(); ++i) {
        EXPECT_EQ(restarted[i].value, stored[i].value) << stored[i].name;
    }
}

TEST_F(StateFileTest, FileIsReadableTextAndNoTemporaryIsLeft) {
    std::string error;
    ASSERT_TRUE(devsim::WriteStateFile(Path("com9.state"), Params(), error)) << error;
    std::string text = ReadText(Path("com9.state"));
    // The newline on both sides makes the match a whole line. The hex is lower case, and an empty
    // value is written as -.
    EXPECT_NE(text.find("\nbaud 0001c200\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nnote -\n"), std::string::npos) << text;
    // Counting the directory's entries catches a leftover temporary under whatever name it has.
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
        ++entries;
        EXPECT_EQ(entry.path().filename(), "com9.state");
    }
    EXPECT_EQ(entries, 1);
}

TEST_F(StateFileTest, StoreReplacesThePreviousState) {
    std::string error;
    DeviceParams params = Params();
    ASSERT_TRUE(devsim::WriteStateFile(Path("com9.state"), params, error));
    params[2].value = "second";
    ASSERT_TRUE(devsim::WriteStateFile(Path("com9.state"), params, error));
    DeviceParams restarted = Params();
    devsim::ApplyStateFile(Path("com9.state"), restarted);
    EXPECT_EQ(restarted[2].value, "second");
}

TEST_F(StateFileTest, StoreThatCannotBeWrittenSaysWhy) {
    // The unnamed stream closes at the end of this statement, so blocker is a finished plain file
    // before the write, and no directory of that name can be made.
    std::ofstream(Path("blocker")) << "a file where a directory should be";
    std::string error;
    EXPECT_FALSE(devsim::WriteStateFile(Path("blocker/com9.state"), Params(), error));
    EXPECT_NE(error.find("blocker"), std::string::npos) << error;
}

TEST_F(StateFileTest, MissingStateMeansNothingWasStored) {
    DeviceParams params = Params();
    EXPECT_TRUE(devsim::ApplyStateFile(Path("none.state"), params).empty());
    EXPECT_EQ(params[0].value, Params()[0].value);
}

TEST_F(StateFileTest, BadLinesAreReportedAndTheProfileValueStays) {
    DeviceParams params = Params();
    std::vector<std::string> problems = devsim::ApplyStateText(
        "# header\n"
        "baud 00002580\n"
        "gone 01\n"
        "note 0\n"
        "map 01020304050607\n"
        "fwver\n"
        "fwver 5632 extra\n",
        "com9.state", params);
    ASSERT_EQ(problems.size(), 5u);
    EXPECT_EQ(problems[0], "com9.state:3: no parameter gone in the profile");
    EXPECT_EQ(problems[1].rfind("com9.state:4: value must be", 0), 0u) << problems[1];
    EXPECT_EQ(problems[2], "com9.state:5: map has 7 bytes, more than its max-length 6");
    EXPECT_EQ(problems[3], "com9.state:6: expected: name value-hex");
    EXPECT_EQ(problems[4], "com9.state:7: expected: name value-hex");
    EXPECT_EQ(params[0].value, std::string("\x00\x00\x25\x80", 4));
    EXPECT_EQ(params[1].value, Params()[1].value);
    EXPECT_EQ(params[2].value, "");
    EXPECT_EQ(params[3].value, "V1");
}

}  // namespace
