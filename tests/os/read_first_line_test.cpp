// The first line of a small file, as sysfs attributes and /proc/<pid>/comm
// are read.
#include "os/read_first_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Each case writes its content to a temporary file of its own, reads it back through ReadFirstLine
// with the case's limit and compares the text; paths that cannot be read are tested apart, without
// the fixture.
struct FirstLineCase {
    const char* name;
    std::string content;
    size_t limit;
    std::string expected;
};

class FirstLineTest : public ::testing::TestWithParam<FirstLineCase> {
  protected:
    FirstLineTest() {
        char pattern[] = "/tmp/varnel-first-line-XXXXXX";
        // mkstemp creates the file and opens it; only the name is needed, since the test writes
        // and reads by path.
        const int fd = mkstemp(pattern);
        if (fd >= 0) close(fd);
        path = pattern;
    }
    ~FirstLineTest() override { unlink(path.c_str()); }

    std::string path;
};

TEST_P(FirstLineTest, IsTheTextBeforeTheFirstLineBreakWithinTheLimit) {
    const FirstLineCase& c = GetParam();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before ReadFirstLine opens it.
    std::ofstream(path, std::ios::binary) << c.content;
    EXPECT_EQ(ReadFirstLine(path, c.limit), c.expected);
}

// CutAtTheLimit has 600 characters before its line break and a limit of 300, so 300 come back.
// Case names become part of the test names and must be unique.
INSTANTIATE_TEST_SUITE_P(
    Files, FirstLineTest,
    ::testing::Values(FirstLineCase{"Attribute", "4\n", kFirstLineLimit, "4"},
                      FirstLineCase{"NoLineBreak", "ttyUSB0", kFirstLineLimit, "ttyUSB0"},
                      FirstLineCase{"Empty", "", kFirstLineLimit, ""},
                      FirstLineCase{"SecondLineLeft", "minicom\nsecond\n", kFirstLineLimit,
                                    "minicom"},
                      FirstLineCase{"BlankFirstLine", "\nsecond\n", kFirstLineLimit, ""},
                      FirstLineCase{"CutAtTheLimit", std::string(600, 'x') + "\n", 300,
                                    std::string(300, 'x')}),
    [](const ::testing::TestParamInfo<FirstLineCase>& info) { return info.param.name; });

TEST(FirstLine, AFileThatCannotBeOpenedGivesNoText) {
    EXPECT_EQ(ReadFirstLine("/nonexistent/varnel/type"), "");
    EXPECT_EQ(ReadFirstLine("/"), "") << "a directory reads as an error";
}

}  // namespace
