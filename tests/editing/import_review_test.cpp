// The review of an import, worked out from the table as read, the same table
// after the import marked it, and the file: the changes it would write and
// the counts of the file's other keys, with the INI reader's rules for which
// lines are keys.
#include "editing/import_review.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "editing/param_file.h"
#include "tests/editing/read_entry.h"
#include "tests/editing/temp_dir.h"
#include "tests/params/case_name.h"

namespace {

using Texts = std::vector<std::string>;

// Two settable parameters, one that cannot be set and one whose value the
// device did not send.
ParamTable ReviewTable() {
    ParamTable table;
    table[0] = ReadEntry("vol", "01", 3, 2);
    table[1] = ReadEntry("ro", "ff", 1, 2);
    table[2] = ReadEntry("late", "00", 3, 2, false);
    table[3] = ReadEntry("addr", "07", 3, 2);
    return table;
}

Texts ChangedNames(const ImportReview& review) {
    Texts names;
    for (const ImportChange& change : review.changes) names.push_back(change.name);
    return names;
}

enum class FileKind { Text, Missing, Directory, TooLarge };

struct CountCase {
    const char* what;
    const char* content;  // of the [PARAM] file, or what a too large file starts with
    int notOnDevice;
    int skipped;
    Texts changed;
    FileKind kind = FileKind::Text;
};

void PrintTo(const CountCase& c, std::ostream* out) {
    *out << c.what;
}

class ImportReviewCounts : public TempDirTest, public ::testing::WithParamInterface<CountCase> {
  protected:
    std::string path = PathOf("param.ini");
};

TEST_P(ImportReviewCounts, CountEachKeyOfTheFirstSectionOnceByItsFirstLine) {
    const CountCase& c = GetParam();
    switch (c.kind) {
        case FileKind::Text:
            WriteFile(path, c.content);
            break;
        case FileKind::Missing:
            break;
        case FileKind::Directory:
            path = dir.string();
            break;
        case FileKind::TooLarge:
            WriteFile(path, c.content);
            ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(kParamFileSizeLimit) + 1),
                      0);  // sparse
            break;
    }
    const ParamTable asRead = ReviewTable();
    ParamTable marked = asRead;
    ReadParamFile(marked, path);
    const ImportReview review = ReviewImport(asRead, marked, path);
    EXPECT_EQ(review.notOnDevice, c.notOnDevice);
    EXPECT_EQ(review.skipped, c.skipped);
    EXPECT_EQ(ChangedNames(review), c.changed);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ImportReviewCounts,
    ::testing::Values(
        CountCase{
            "one of each", "[PARAM]\r\nvol=02\r\nnosuch=1\r\nro=00\r\naddr=07\r\n", 1, 1, {"vol"}},
        CountCase{"a key again in other letter case counts once",
                  "[PARAM]\r\nvol=02\r\nVOL=zz\r\nNoSuch=1\r\nnosuch=2\r\nNOSUCH=3\r\nRO=1\r\n"
                  "ro=2\r\n",
                  1,
                  1,
                  {"vol"}},
        CountCase{"blanks around a key are not part of it",
                  "[PARAM]\r\n vol \t=02\r\n\tnosuch =1\r\n nosuch=3\r\nnosuch\t=4\r\n ro = 1\r\n",
                  1,
                  1,
                  {"vol"}},
        CountCase{"an empty key is no key",
                  "[PARAM]\r\n=01\r\n  =02\r\n\t= \r\nvol=02\r\n",
                  0,
                  0,
                  {"vol"}},
        CountCase{"comments and lines without = are no keys",
                  "[PARAM]\r\n;nosuch=1\r\n ;ro=1\r\njunk\r\nvol=02\r\n",
                  0,
                  0,
                  {"vol"}},
        CountCase{
            "only the first [PARAM] section counts",
            "[PARAM]\r\nvol=02\r\n[other]\r\nx=1\r\n[param]\r\nextra=1\r\nro=1\r\naddr=08\r\n",
            0,
            0,
            {"vol"}},
        CountCase{
            "keys of other sections do not count", "[other]\r\nnosuch=1\r\nro=1\r\n", 0, 0, {}},
        CountCase{"keys before any section do not count",
                  "nosuch=1\r\n[PARAM]\r\nvol=02\r\n",
                  0,
                  0,
                  {"vol"}},
        CountCase{"an unknown key repeated counts once",
                  "[PARAM]\r\na=1\r\nb=1\r\na=2\r\nA=3\r\n b =9\r\na=\r\n",
                  2,
                  0,
                  {}},
        CountCase{"the first line's invalid value skips the key",
                  "[PARAM]\r\nvol=zz\r\nvol=02\r\n",
                  0,
                  1,
                  {}},
        CountCase{"the first line's empty value leaves the key alone",
                  "[PARAM]\r\nvol=\r\nvol=zz\r\n",
                  0,
                  0,
                  {}},
        CountCase{"cannot be set, or not sent by the device: skipped whatever the value",
                  "[PARAM]\r\nro=\r\nlate=01\r\n",
                  0,
                  2,
                  {}},
        CountCase{"the same value as the device's is neither change nor skipped",
                  "[PARAM]\r\naddr=07\r\n",
                  0,
                  0,
                  {}},
        CountCase{"a byte-order mark is not part of the header",
                  "\xEF\xBB\xBF[PARAM]\r\nnosuch=1\r\nvol=02\r\n",
                  1,
                  0,
                  {"vol"}},
        CountCase{"lines ending in a bare line feed, the last unterminated",
                  "[PARAM]\nnosuch=1\nro=1\nvol=02",
                  1,
                  1,
                  {"vol"}},
        CountCase{"a missing file counts nothing", "", 0, 0, {}, FileKind::Missing},
        CountCase{"a directory counts nothing", "", 0, 0, {}, FileKind::Directory},
        CountCase{"a file over the size limit counts nothing",
                  "[PARAM]\r\nvol=02\r\nnosuch=1\r\n",
                  0,
                  0,
                  {},
                  FileKind::TooLarge}),
    NameByWhat());

class ImportReviewTest : public TempDirTest {
  protected:
    std::string path = PathOf("param.ini");
};

// A change carries both values; a file value that differs from the device's
// only in the letter case of its hex digits is no change but counted equal.
TEST_F(ImportReviewTest, ChangesCarryBothValuesAndHexLetterCaseIsNoChange) {
    WriteFile(path, "[PARAM]\r\naddr=08\r\nvol=0a\r\nro=00\r\n");
    ParamTable asRead = ReviewTable();
    asRead[0].value = "0A";
    ParamTable marked = asRead;
    ReadParamFile(marked, path);
    const ImportReview review = ReviewImport(asRead, marked, path);
    ASSERT_EQ(review.changes.size(), 1u);
    EXPECT_EQ(review.changes[0].name, "addr");
    EXPECT_EQ(review.changes[0].deviceValue, "07");
    EXPECT_EQ(review.changes[0].fileValue, "08");
    EXPECT_EQ(review.equal, 1);
    EXPECT_EQ(review.skipped, 1);
}

// The changes alone come from the two tables: the same as the whole
// review's, with no file to read.
TEST_F(ImportReviewTest, ChangesAloneNeedNoFile) {
    WriteFile(path, "[PARAM]\r\naddr=08\r\nvol=01\r\nro=00\r\nnosuch=1\r\n");
    const ParamTable asRead = ReviewTable();
    ParamTable marked = asRead;
    ReadParamFile(marked, path);
    const ImportReview whole = ReviewImport(asRead, marked, path);
    ASSERT_EQ(unlink(path.c_str()), 0);
    const ImportReview changes = ReviewImportChanges(asRead, marked);
    EXPECT_EQ(ChangedNames(changes), Texts{"addr"});
    EXPECT_EQ(ChangedNames(changes), ChangedNames(whole));
    EXPECT_EQ(changes.equal, 1);
    EXPECT_EQ(changes.equal, whole.equal);
    EXPECT_EQ(changes.notOnDevice, 0);
    EXPECT_EQ(changes.skipped, 0);
    EXPECT_EQ(whole.notOnDevice, 1);
    EXPECT_EQ(whole.skipped, 1);
}

// Many unknown keys, each again later in other letter case, so that the
// repeats are far apart in the file: each counts once.
TEST_F(ImportReviewTest, ManyUnknownKeysRepeatedFarApartCountOnceEach) {
    constexpr int kKeys = 5000;
    std::string content = "[PARAM]\r\n";
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kKeys; ++i) {
            content += (round == 0 ? "key" : " KEY") + std::to_string(i) + "=1\r\n";
        }
        content += "vol=02\r\n";
    }
    WriteFile(path, content);
    const ParamTable asRead = ReviewTable();
    ParamTable marked = asRead;
    ReadParamFile(marked, path);
    const ImportReview review = ReviewImport(asRead, marked, path);
    EXPECT_EQ(review.notOnDevice, kKeys);
    EXPECT_EQ(review.skipped, 0);
    EXPECT_EQ(ChangedNames(review), Texts{"vol"});
}

// A device name with blanks around it is found by its key as the import
// finds it, so the key the import took is not counted as unknown as well.
TEST_F(ImportReviewTest, AKeyNamesTheParameterTheImportFindsByIt) {
    WriteFile(path, "[PARAM]\r\nSP=02\r\nsp=03\r\n");
    ParamTable asRead = ReviewTable();
    asRead[4] = ReadEntry(" sp", "01", 3, 2);
    ParamTable marked = asRead;
    ReadParamFile(marked, path);
    const ImportReview review = ReviewImport(asRead, marked, path);
    EXPECT_EQ(ChangedNames(review), Texts{" sp"});
    EXPECT_EQ(review.notOnDevice, 0);
    EXPECT_EQ(review.skipped, 0);
}

}  // namespace
