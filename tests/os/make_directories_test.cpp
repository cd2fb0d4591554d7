/*
 * Runs MakeDirectories on a real temporary tree, fresh for each test, and checks the modes of new
 * and existing levels and the error text when a level cannot be made.
 */
#include "os/make_directories.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class MakeDirectoriesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so the pattern must be writable, and root takes it
        // only after the call has succeeded.
        std::string pattern = (fs::temp_directory_path() / "varnel-mkdir-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }

    static mode_t ModeOf(const std::string& path) {
        struct stat node {};
        EXPECT_EQ(stat(path.c_str(), &node), 0) << path;
        return node.st_mode & 07777;
    }

    std::string root;
};

TEST_F(MakeDirectoriesTest, MakesEveryMissingLevelWithTheModeGiven) {
    const std::string path = root + "/a/b/c";
    std::string error;
    ASSERT_TRUE(MakeDirectories(path, 0700, error)) << error;
    for (const std::string& level : {root + "/a", root + "/a/b", path}) {
        EXPECT_TRUE(fs::is_directory(level)) << level;
        EXPECT_EQ(ModeOf(level), 0700u) << level;
    }
}

TEST_F(MakeDirectoriesTest, LeavesDirectoriesThatExistAsTheyAre) {
    ASSERT_EQ(mkdir((root + "/open").c_str(), 0755), 0);
    // The umask cuts the mode given to mkdir, for example to 0700 under 077, so chmod sets 0755
    // exactly.
    ASSERT_EQ(chmod((root + "/open").c_str(), 0755), 0);
    std::string error;
    ASSERT_TRUE(MakeDirectories(root + "/open/inner", 0700, error)) << error;
    EXPECT_EQ(ModeOf(root + "/open"), 0755u);
    EXPECT_TRUE(MakeDirectories(root + "/open/inner", 0700, error)) << "a second time";
    EXPECT_TRUE(MakeDirectories(root + "/open/inner/", 0700, error)) << "a trailing slash";
}

TEST_F(MakeDirectoriesTest, NamesTheLevelThatCouldNotBeMade) {
    std::ofstream(root + "/file") << "x";
    std::string error;
    // The level root/file exists, so the first one to fail is root/file/below, and the error names
    // that rather than the whole path.
    EXPECT_FALSE(MakeDirectories(root + "/file/below/more", 0700, error));
    EXPECT_EQ(error, root + "/file/below: Not a directory");
}

}  // namespace
