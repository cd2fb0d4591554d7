// Which keys of a parameter file the device cannot take, and why.
#include "editing/param_file_fit.h"

#include "tests/editing/temp_dir.h"

namespace {

// Checks UnfitFileKeys against a small table that the constructor builds afresh for each test
// through Add. Its entries lead to different faults, except addr, which fits. One test compares
// the reported keys with a written file, the other passes paths that give no keys.
class ParamFileFit : public TempDirTest {
  protected:
    ParamFileFit() {
        Add("volume", kParamFlagSettable | 1);
        Add("VOLUME", kParamFlagSettable | 1);
        Add("addr", kParamFlagSettable | 1);
        Add("sn", 1);
        Add("note", kParamFlagSettable | 1, false);
    }
    void Add(const std::string& name, int32_t flags, bool received = true) {
        ParamItem& item = table[used++];
        item.name = name;
        item.flags = flags;
        item.value = "00";
        item.valueReceived = received;
    }
    ParamTable table{};
    size_t used = 0;
};

TEST_F(ParamFileFit, NamesEachKeyTheDeviceCannotTakeInFileOrder) {
    const std::string path = PathOf("recipe.ini");
    WriteFile(path,
              "[PARAM]\r\nADDR=09\r\nVolume=0064\r\nsn=41\r\nnosuch=01\r\nempty=\r\n"
              "note=02\r\nkept=03\r\n[OTHER]\r\nelsewhere=01\r\n");
    // KEPT excuses the file's kept although the letter case differs. ADDR fits addr in the same
    // way, empty has no value and elsewhere is in another section, so four of the eight keys
    // remain.
    const std::vector<UnfitFileKey> unfit = UnfitFileKeys(table, path, {"KEPT"});
    ASSERT_EQ(unfit.size(), 4u);
    EXPECT_EQ(unfit[0].key, "Volume");
    EXPECT_EQ(unfit[0].value, "0064");
    EXPECT_EQ(unfit[0].fault, FileKeyFault::SameButCase);
    // Volume matches neither spelling exactly, so both are named, in table order.
    EXPECT_EQ(unfit[0].names, (std::vector<std::string>{"volume", "VOLUME"}));
    EXPECT_EQ(unfit[1].fault, FileKeyFault::ReadOnly);
    EXPECT_EQ(unfit[1].names, std::vector<std::string>{"sn"});
    EXPECT_EQ(unfit[2].key, "nosuch");
    EXPECT_EQ(unfit[2].fault, FileKeyFault::NoSuchParameter);
    EXPECT_TRUE(unfit[2].names.empty());
    EXPECT_EQ(unfit[3].fault, FileKeyFault::NoValueRead);
    EXPECT_EQ(unfit[3].names, std::vector<std::string>{"note"});
}

TEST_F(ParamFileFit, AFileItCannotReadHasNoKeys) {
    EXPECT_TRUE(UnfitFileKeys(table, PathOf("missing.ini")).empty());
    // A directory exists at this path but has no lines to read.
    EXPECT_TRUE(UnfitFileKeys(table, dir.string()).empty());
}

}  // namespace
