/*
 * Runs parameter file export and import twice over: directly on a hand-made table, then through
 * the button handlers with an in-memory device. The direct tests write param.ini in a temporary
 * directory, call one function and compare the file, the table entries and the collected messages.
 * In the chain tests a click starts a read of the device and leaves the file action in the
 * sequencer. The window's callbacks then run the real export or import on the table which that
 * read has filled, so file contents and device commands must be checked after Settle.
 */
#include "editing/param_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "editing/program_path.h"
#include "params/exchange_messages.h"
#include "tests/editing/read_entry.h"
#include "tests/editing/temp_dir.h"
#include "tests/params/case_name.h"
#include "tests/params/exchange_rig.h"

namespace {

using Texts = std::vector<std::string>;

// The flags 3, 1, 2 and 0 each occur once. Import takes entries flagged 3 or 2 and passes over the
// one flagged 1, while export writes all four.
ParamTable SampleTable() {
    ParamTable table;
    table[0] = ReadEntry("a", "0102", 3, 4);
    // Cannot be set: exported, not imported.
    table[1] = ReadEntry("ro", "ff", 1, 1);
    // The empty value makes export write a bare "b=" line, so a key without a value is covered
    // too.
    table[2] = ReadEntry("b", "", 2, 2);
    table[3] = ReadEntry("hidden", "00", 0, 1);
    return table;
}

class ParamFile : public TempDirTest {
  protected:
    // The sink holds a pointer to the fixture and appends to its list, so it must not be used
    // after the test ends. The order of the texts is kept and compared.
    MessageSink Show() {
        return [this](const std::string& text) { messages.push_back(text); };
    }
    std::string path = PathOf("param.ini");
    Texts messages;
};

TEST_F(ParamFile, ExportPathIsParamIniInTheProgramDirectory) {
    EXPECT_EQ(ParamFileExportPath(), GetProgramDirectory() + "/param.ini");
}

TEST_F(ParamFile, ExportWritesEveryUsedEntryInTableOrderWhateverItsFlags) {
    ExportParamFile(SampleTable(), path, Show());
    EXPECT_EQ(ReadFile(path), "[PARAM]\r\na=0102\r\nro=ff\r\nb=\r\nhidden=00\r\n");
    EXPECT_EQ(messages, (Texts{"参数导出完成"}));
}

// The key "A" in the file matches entry "a" without regard to case and keeps its own spelling.
// Keys not yet in the file go to the end of [PARAM], before [mine], and "gone", which the table
// does not know, stays.
TEST_F(ParamFile, ExportKeepsOtherKeysAndSections) {
    WriteFile(path, "[PARAM]\r\ngone=77\r\nA=00\r\n[mine]\r\nx=1\r\n");
    ExportParamFile(SampleTable(), path, Show());
    EXPECT_EQ(ReadFile(path),
              "[PARAM]\r\ngone=77\r\nA=0102\r\nro=ff\r\nb=\r\nhidden=00\r\n[mine]\r\nx=1\r\n");
}

TEST_F(ParamFile, FailedExportSaysSoWithPathAndReasonAndKeepsTheOldFile) {
    const std::string old = "[PARAM]\r\na=00\r\n";
    WriteFile(path, old);
    {
        // Four bytes are fewer than the section header needs, so the write must fail. The inner
        // block ends the limit before the checks run.
        FileSizeLimit limit(4);
        ExportParamFile(SampleTable(), path, Show());
    }
    EXPECT_EQ(messages, (Texts{"参数导出失败\n" + path + "\nFile too large"}));
    EXPECT_EQ(ReadFile(path), old);
}

// Names the device might send that cannot be written as they are: blanks
// around a name are not part of the key, so a second export replaces the
// key instead of adding another; a name that cannot be a key is left out,
// and the export says so instead of claiming to be complete.
TEST_F(ParamFile, ExportOfAwkwardNamesReplacesBlankedKeysAndReportsUnwritableOnes) {
    ParamTable table;
    // The first name loses its blank and becomes the key "sp". The next two cannot be keys: "x=y"
    // would be split at its equals sign, and ";c" would read as a comment line.
    table[0] = ReadEntry(" sp", "01", 3, 1);
    table[1] = ReadEntry("x=y", "02", 3, 1);
    table[2] = ReadEntry(";c", "03", 3, 1);
    table[3] = ReadEntry("ok", "04", 3, 1);
    // The second round meets the file of the first. The expected content still has one "sp" line,
    // and the failure is reported both times although the writable keys were written.
    for (int round = 0; round < 2; ++round) ExportParamFile(table, path, Show());
    EXPECT_EQ(ReadFile(path), "[PARAM]\r\nsp=01\r\nok=04\r\n");
    const std::string failed = "参数导出失败\n" + path + "\nnames that cannot be INI keys: x=y,;c";
    EXPECT_EQ(messages, (Texts{failed, failed}));

    // Set apart from the file's 01, so that only a real read can bring that value back.
    table[0].value = "00";
    ReadParamFile(table, path);
    EXPECT_EQ(table[0].value, "01");  // the blanked name finds its key
    EXPECT_EQ(table[0].pending, 1);
}

struct ImportCase {
    const char* what;
    const char* fileValue;  // nullptr: no key in the file
    bool marked;
    const char* valueAfter;
    bool reportedInvalid;
};

// GoogleTest finds this by argument-dependent lookup and names the case in its output instead of
// dumping the bytes of the struct.
void PrintTo(const ImportCase& c, std::ostream* out) {
    *out << c.what;
}

class ParamFileImportValue : public ParamFile, public ::testing::WithParamInterface<ImportCase> {};

// The key is written as "A" while the entry is "a", so every marked case also depends on matching
// without regard to case. A value that is refused must leave both the old value and the pending
// mark alone.
TEST_P(ParamFileImportValue, MarksOnlyWholeBytesOfHexDigits) {
    const ImportCase& c = GetParam();
    ParamTable table = SampleTable();
    std::string content = "[PARAM]\r\n";
    if (c.fileValue != nullptr) content += std::string("A=") + c.fileValue + "\r\n";
    WriteFile(path, content);
    ImportParamFile(table, path, Show());
    EXPECT_EQ(table[0].pending, c.marked ? 1 : 0) << c.what;
    EXPECT_EQ(table[0].value, c.valueAfter) << c.what;
    Texts expected;
    if (c.reportedInvalid) expected.push_back("参数文件中的参数值无效:a");
    EXPECT_EQ(messages, expected) << c.what;
}

// Missing, empty and blank values are passed over in silence; only text that is not whole hex
// bytes is reported. So "010", a byte and a half, is named, while "0102030405" is taken although
// its five bytes exceed the entry's maxLength of 4.
INSTANTIATE_TEST_SUITE_P(
    Values, ParamFileImportValue,
    ::testing::Values(ImportCase{"new value", "0A0b", true, "0A0b", false},
                      ImportCase{"same as the device's: still marked", "0102", true, "0102", false},
                      ImportCase{"blanks at the ends trimmed", " \t 0304  ", true, "0304", false},
                      ImportCase{"key missing", nullptr, false, "0102", false},
                      ImportCase{"empty value", "", false, "0102", false},
                      ImportCase{"blank value", "   ", false, "0102", false},
                      ImportCase{"odd number of digits", "010", false, "0102", true},
                      ImportCase{"not hex", "zz", false, "0102", true},
                      ImportCase{"blanks between byte pairs, as Set takes them", "0a 0b  0c", true,
                                 "0a0b0c", false},
                      ImportCase{"tab inside", "0a\t0b", false, "0102", true},
                      ImportCase{"longer than maxLength: accepted", "0102030405", true,
                                 "0102030405", false}),
    NameByWhat());

// Bad values are gathered into one message in table order, and they do not stop the import: "c"
// comes after both and is still taken. The value for "ro" is valid hex, so only its flag keeps it
// out.
TEST_F(ParamFile, ImportReadsOnlySettableEntriesAndNamesEverySkippedOne) {
    ParamTable table = SampleTable();
    table[4] = ReadEntry("c", "00", 2, 1);
    WriteFile(path, "[PARAM]\r\na=x1\r\nro=00\r\nb=0\r\nc=ab\r\n");
    ImportParamFile(table, path, Show());
    EXPECT_EQ(messages, (Texts{"参数文件中的参数值无效:a,b"}));
    EXPECT_EQ(table[1].pending, 0);  // flag 1 only
    EXPECT_EQ(table[1].value, "ff");
    EXPECT_EQ(table[4].value, "ab");
    EXPECT_EQ(table[4].pending, 1);
}

// A parameter holds up to 4096 bytes: a value of that many survives export
// and import whole; a longer one is named, never cut.
TEST_F(ParamFile, ImportTakesValuesUpToTheLongestAParameterHolds) {
    ParamTable table = SampleTable();
    // Two digits make a byte, so 8192 digits are the full 4096 bytes, and the 8194 below are one
    // byte too many. The entry's maxLength of 4 plays no part in this.
    table[0].value = std::string(8192, 'a');
    ExportParamFile(table, path, Show());
    // Put back to a short value, so the long one can only come from the file.
    table[0].value = "0102";
    EXPECT_TRUE(ReadParamFile(table, path).empty());
    EXPECT_EQ(table[0].value, std::string(8192, 'a'));
    EXPECT_EQ(table[0].pending, 1);

    table = SampleTable();
    WriteFile(path, "[PARAM]\r\na=" + std::string(8194, 'a') + "\r\n");
    EXPECT_EQ(ReadParamFile(table, path), (Texts{"a"}));
    EXPECT_EQ(table[0].value, "0102");
}

TEST_F(ParamFile, ImportIgnoresAByteOrderMarkAtTheStart) {
    ParamTable table = SampleTable();
    // If the three mark bytes were taken as part of the first line, [PARAM] would not be
    // recognised and "a" would keep 0102.
    WriteFile(path, "\xEF\xBB\xBF[PARAM]\r\na=0a0b\r\n");
    EXPECT_TRUE(ReadParamFile(table, path).empty());
    EXPECT_EQ(table[0].value, "0a0b");
    EXPECT_EQ(table[0].pending, 1);
}

// The device did not send this value: whatever the table holds is not the
// device's, and the file's value is not written back either.
TEST_F(ParamFile, ImportLeavesParametersWhoseValueTheDeviceDidNotSend) {
    ParamTable table = SampleTable();
    // Only "a" is affected: "b" in the same file is still imported. The skipped entry is not
    // reported as invalid, hence the empty list.
    table[0].valueReceived = false;
    WriteFile(path, "[PARAM]\r\na=0a0b\r\nb=0c\r\n");
    EXPECT_TRUE(ReadParamFile(table, path).empty());
    EXPECT_EQ(table[0].value, "0102");
    EXPECT_EQ(table[0].pending, 0);
    EXPECT_EQ(table[2].value, "0c");
    EXPECT_EQ(table[2].pending, 1);
}

TEST_F(ParamFile, ImportRefusesAFileOverTheSizeLimit) {
    ParamTable table = SampleTable();
    WriteFile(path, "[PARAM]\r\na=0a0b\r\n");
    // Extends the file with zero bytes to one past the limit. The valid line at its start shows
    // that nothing is taken from a file that is too large.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(kParamFileSizeLimit) + 1), 0);  // sparse
    ImportParamFile(table, path, Show());
    EXPECT_EQ(messages, (Texts{kImportFileTooLargeMessage}));
    EXPECT_EQ(table[0].pending, 0);
    EXPECT_EQ(table[0].value, "0102");
}

TEST_F(ParamFile, ImportFromADirectoryReadsNothing) {
    ParamTable table = SampleTable();
    EXPECT_TRUE(ReadParamFile(table, dir.string()).empty());
    for (const ParamItem& item : table) EXPECT_EQ(item.pending, 0);
}

// --- buttons and whole chains against the in-memory device -----------------

class ParamFileChain : public ParamFile {
  protected:
    // The device holds raw bytes where the table holds hex text, so "\x7f" here is "7f" there. The
    // import callback reads importPath when it runs, not when it is set up.
    ParamFileChain() {
        rig.device.SetParams(
            {{"a", 3, 4, std::string("\x01\x02", 2)}, {"ro", 1, 1, "\x7f"}, {"b", 2, 2, "\x10"}});
        auto show = [this](const std::string& text) { rig.window.ShowMessage(text); };
        rig.window.onExport = [this, show] { ExportParamFile(rig.table, path, show); };
        rig.window.onImport = [this, show] { ImportParamFile(rig.table, importPath, show); };
    }
    MessageSink WindowShow() {
        return [this](const std::string& text) { rig.window.ShowMessage(text); };
    }
    // The path must be stored before the click, because the import opens it only after the device
    // has been read. The result is false when the path is refused at once.
    bool Import(const std::string& pathText) {
        importPath = pathText;  // the window keeps the path box text
        return OnImportClicked(rig.sequencer, pathText, WindowShow());
    }

    ExchangeRig rig;
    std::string importPath;
};

// The unsubmitted "ffff" must not reach the file: the export's own read replaces it with the
// device's 0102. That is why the two read commands appear twice, once for the first list and once
// for the export.
TEST_F(ParamFileChain, ExportReadsTheDeviceThenWritesTheFile) {
    rig.sequencer.OnGetParamList();
    ASSERT_TRUE(rig.Settle());
    rig.table[0].value = "ffff";  // set here but not submitted
    rig.table[0].pending = 1;

    OnExportClicked(rig.sequencer);
    EXPECT_EQ(rig.sequencer.FileActionAfterRead(), 1);
    ASSERT_TRUE(rig.Settle());

    EXPECT_EQ(ReadFile(path), "[PARAM]\r\na=0102\r\nro=7f\r\nb=10\r\n");
    EXPECT_EQ(rig.window.messages, (Texts{"参数导出完成"}));
    EXPECT_EQ(rig.device.Commands(), (Texts{"#GET_PARAM.ITEMS", "#GET_PARAM.VALUE",
                                            "#GET_PARAM.ITEMS", "#GET_PARAM.VALUE"}));
    EXPECT_EQ(rig.sequencer.FileActionAfterRead(), 0);
}

TEST_F(ParamFileChain, ExportWithoutAPortRecordsTheExportAnyway) {
    rig.window.portText = "";
    OnExportClicked(rig.sequencer);
    EXPECT_EQ(rig.window.messages, (Texts{kNoSerialPortMessage}));
    EXPECT_EQ(rig.sequencer.FileActionAfterRead(), 1);
}

// Hex text goes out as raw bytes, so "0a0b" is sent as the two bytes 0a and 0b. One save follows
// both sets, and the closing read fills the table from the device again. The file's value for "ro"
// is never sent, and the device keeps 7f.
TEST_F(ParamFileChain, ImportWritesTheValuesSavesAndReadsAgain) {
    WriteFile(path, "[PARAM]\r\nA=0a0b\r\nro=00\r\nb=2021\r\n");
    ASSERT_TRUE(Import(path));
    EXPECT_EQ(rig.sequencer.FileActionAfterRead(), 2);
    ASSERT_TRUE(rig.Settle());

    EXPECT_EQ(rig.device.Commands(),
              (Texts{"#GET_PARAM.ITEMS", "#GET_PARAM.VALUE", "#SET_a_\x0a\x0b", "#SET_b_\x20\x21",
                     "#SAVE_PARAM.VALUE", "#GET_PARAM.ITEMS", "#GET_PARAM.VALUE"}));
    EXPECT_EQ(rig.window.messages, (Texts{"参数已提交"}));
    EXPECT_EQ(rig.device.SavedParams()[0].value, "\x0a\x0b");
    EXPECT_EQ(rig.device.SavedParams()[1].value, "\x7f");
    EXPECT_EQ(rig.table[0].value, "0a0b");
    EXPECT_EQ(rig.table[2].value, "2021");
}

// The import names the bad value first, and then the sequencer finds nothing marked. No set or
// save command may follow the read.
TEST_F(ParamFileChain, ImportWithOnlyInvalidValuesSaysSoTwice) {
    WriteFile(path, "[PARAM]\r\na=abc\r\n");
    ASSERT_TRUE(Import(path));
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(rig.window.messages, (Texts{"参数文件中的参数值无效:a", kNothingToImportMessage}));
    EXPECT_EQ(rig.device.Commands(), (Texts{"#GET_PARAM.ITEMS", "#GET_PARAM.VALUE"}));
}

// A directory exists, so it passes the check at the click and yields nothing only when it is read.
TEST_F(ParamFileChain, ImportOfADirectoryFindsNothingToImport) {
    ASSERT_TRUE(Import(dir.string()));
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(rig.window.messages, (Texts{kNothingToImportMessage}));
}

// Both refusals come before the device is touched: no command is sent and no file action is left
// behind for a later read.
TEST_F(ParamFileChain, ImportButtonChecksThePathFirst) {
    EXPECT_FALSE(Import(""));
    EXPECT_FALSE(Import(PathOf("absent.ini")));
    EXPECT_EQ(rig.window.messages, (Texts{"请选择导入参数路径", "参数文件不存在"}));
    EXPECT_EQ(rig.device.CommandCount(), 0u);
    EXPECT_EQ(rig.sequencer.FileActionAfterRead(), 0);
}

}  // namespace
