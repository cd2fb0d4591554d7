// The window's chains end to end: the exchange sequencer, the serial link
// with its POSIX back end and worker, and varnel-devsim on a pseudo-terminal.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "devsim/profile.h"
#include "editing/param_file.h"
#include "params/exchange_messages.h"
#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

// The expected values come from the simulator's own loader and the same profile path, so the tests
// hold no second copy of them. A load error is recorded as a failure, but the parameters read so
// far are still returned.
devsim::DeviceParams DefaultProfile() {
    devsim::ProfileLoad load = devsim::LoadProfileFile(VARNEL_DEVSIM_DEFAULT_PROFILE);
    EXPECT_TRUE(load.errors.empty());
    return load.params;
}

// Gives the first slot with exactly this name, or -1 when no slot has it.
int IndexOf(const ParamTable& table, const std::string& name) {
    for (int i = 0; i < kParamCount; ++i) {
        if (table[i].name == name) return i;
    }
    return -1;
}

// Binary mode keeps the line ends as they are on disk. A file that cannot be opened gives an empty
// string.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST_F(DeviceExchangeTest, ReadsTheDefaultProfileCompletely) {
    auto device = StartDevice();
    ASSERT_TRUE(ReadAll()) << device->ErrorOutput();

    devsim::DeviceParams profile = DefaultProfile();
    ASSERT_FALSE(profile.empty());
    std::vector<std::string> shown;
    for (size_t i = 0; i < profile.size(); ++i) {
        // Slot i is compared with profile entry i, so the order of the table is checked along with
        // its content.
        const ParamItem& item = table[i];
        EXPECT_EQ(item.name, profile[i].name);
        EXPECT_EQ(item.flags, profile[i].flags) << item.name;
        EXPECT_EQ(item.maxLength, profile[i].maxLength) << item.name;
        EXPECT_EQ(item.value, HostValueText(profile[i].value)) << item.name;
        EXPECT_EQ(item.pending, 0) << item.name;
        // A parameter with flags 0 still fills its table slot but must not appear in the tree, so
        // the expected tree names leave it out.
        if (profile[i].flags != 0) shown.push_back(profile[i].name);
    }
    for (size_t i = profile.size(); i < kParamCount; ++i) EXPECT_TRUE(table[i].name.empty());
    EXPECT_EQ(window.treeNames, shown);
    EXPECT_TRUE(window.messages.empty());
    EXPECT_EQ(window.submitHighlight, -1);

    // The cases the profile is there to show, as the host sees them.
    EXPECT_EQ(table[IndexOf(table, "baud")].value, "0001c200");
    EXPECT_EQ(table[IndexOf(table, "relaymap")].value, "010026020003");  // 0x26 and 00 kept
    EXPECT_EQ(table[IndexOf(table, "location")].value, "c9cfbaa3c6d6b6ab3131306b56d5be");
    EXPECT_EQ(table[IndexOf(table, "note")].value, "");
    // At two hex digits a byte, 128 characters hold 64 bytes.
    EXPECT_EQ(table[IndexOf(table, "calib")].value.size(), 128u);
}

TEST_F(DeviceExchangeTest, SubmittedChangesAreStoredByTheDeviceAndReadBack) {
    auto device = StartDevice();
    ASSERT_TRUE(ReadAll()) << device->ErrorOutput();
    int volume = IndexOf(table, "volume");
    int devname = IndexOf(table, "devname");
    // A missing name gives -1, so these fatal checks must come before the results are used as
    // indexes.
    ASSERT_GE(volume, 0);
    ASSERT_GE(devname, 0);
    table[volume].value = "0050";
    table[volume].pending = 1;
    table[devname].value = Hex("Bench-7");
    table[devname].pending = 1;

    // The count is taken before the submit because the first read has already built the tree. Only
    // a higher count shows that the tree was built again.
    int builds = window.treeBuilds;
    sequencer.OnSubmitParams();
    ASSERT_TRUE(RunUntil([&] {
        return window.HasMessage(kSubmittedMessage) && window.treeBuilds > builds;
    })) << device->ErrorOutput();

    std::string state = StateText();
    // The line feeds on both sides make the search match a whole line, so a longer name ending in
    // volume or a longer value would not pass.
    EXPECT_NE(state.find("\nvolume 0050\n"), std::string::npos) << state;
    EXPECT_NE(state.find("\ndevname " + Hex("Bench-7") + "\n"), std::string::npos) << state;
    // The read after the store brings the device's values back.
    EXPECT_EQ(table[volume].value, "0050");
    EXPECT_EQ(table[devname].value, Hex("Bench-7"));
    EXPECT_EQ(table[volume].pending, 0);
    // Comparing the whole list also proves that no second message, such as an error, was shown.
    EXPECT_EQ(window.messages, std::vector<std::string>{kSubmittedMessage});
}

TEST_F(DeviceExchangeTest, ExportsAndImportsTheParameterFile) {
    // The test does no read of its own before the export, so the values found in the file show
    // that the export fetched them from the device.
    auto device = StartDevice();
    window.exportPath = home.Path() + "/param.ini";
    OnExportClicked(sequencer);
    ASSERT_TRUE(RunUntil([&] { return window.HasMessage(kExportDoneMessage); }))
        << device->ErrorOutput();
    std::string exported = ReadFile(window.exportPath);
    EXPECT_NE(exported.find("[PARAM]"), std::string::npos) << exported;
    EXPECT_NE(exported.find("interval=003c"), std::string::npos) << exported;
    EXPECT_NE(exported.find("fwver=56312e312e33"), std::string::npos) << exported;

    // The operator edits one value in the file and imports it.
    std::string edited = exported;
    // The 13 is the length of the old text: nine characters for the key and its equals sign, four
    // for the digits.
    edited.replace(edited.find("interval=003c"), 13, "interval=0078");
    // The temporary stream is closed at the end of this statement, so the whole file is on disk
    // before the import reads it.
    std::ofstream(window.exportPath, std::ios::binary) << edited;
    window.importPath = window.exportPath;
    // Without this the export's message would still be in the list and the last comparison would
    // fail.
    window.messages.clear();
    int builds = window.treeBuilds;
    ASSERT_TRUE(OnImportClicked(sequencer, window.importPath, window.MessageSink()));
    // Read, import, one write per settable value, store, read again.
    ASSERT_TRUE(RunUntil([&] {
        // The read before the import and the read after the store each build the tree. Waiting for
        // one build could stop before the stored values are back.
        return window.HasMessage(kSubmittedMessage) && window.treeBuilds >= builds + 2;
    })) << device->ErrorOutput();

    EXPECT_NE(StateText().find("\ninterval 0078\n"), std::string::npos) << StateText();
    EXPECT_EQ(table[IndexOf(table, "interval")].value, "0078");
    EXPECT_EQ(table[IndexOf(table, "fwver")].value, "56312e312e33");
    EXPECT_EQ(window.messages, std::vector<std::string>{kSubmittedMessage});
}

}  // namespace
}  // namespace e2e
