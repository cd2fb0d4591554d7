#include "os/canonical_path.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class CanonicalPathTest : public ::testing::Test {
  protected:
    CanonicalPathTest() {
        std::string pattern = (fs::temp_directory_path() / "varnel-canon-XXXXXX").string();
        EXPECT_NE(mkdtemp(pattern.data()), nullptr);
        char resolved[PATH_MAX];
        dir = ::realpath(pattern.c_str(), resolved);
    }
    ~CanonicalPathTest() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::string dir;
};

// Links on the way and at the end, relative and absolute, and ".." (taken
// after the link before it, as the kernel and realpath take it).
TEST_F(CanonicalPathTest, ResolvesEveryLinkAndDotDot) {
    fs::create_directories(dir + "/a/b");
    std::ofstream(dir + "/a/b/file") << "x";
    fs::create_directory_symlink("a/b", dir + "/inner");
    fs::create_symlink(dir + "/inner/file", dir + "/absolute");
    fs::create_symlink("../inner/./file", dir + "/a/relative");
    for (const std::string& path :
         {dir + "/absolute", dir + "/a/relative", dir + "/inner/../b/file", dir + "/a/b/file"}) {
        EXPECT_EQ(CanonicalPath(path), dir + "/a/b/file") << path;
    }
    EXPECT_EQ(CanonicalPath(dir + "/inner"), dir + "/a/b");
}

TEST_F(CanonicalPathTest, AMissingFileOrABrokenLinkGivesNothing) {
    fs::create_symlink(dir + "/nowhere", dir + "/broken");
    EXPECT_EQ(CanonicalPath(dir + "/missing"), "");
    EXPECT_EQ(CanonicalPath(dir + "/broken"), "");
}

// A terminal behind a link is named, and looking it up does not open it
// (no controlling terminal is taken, no line toggled: O_PATH).
TEST_F(CanonicalPathTest, NamesATerminalBehindALink) {
    int controller = -1, device = -1;
    char name[256];
    ASSERT_EQ(openpty(&controller, &device, name, nullptr, nullptr), 0);
    fs::create_symlink(name, dir + "/com7");
    EXPECT_EQ(CanonicalPath(dir + "/com7"), name);
    close(device);
    close(controller);
}

}  // namespace
