#include "editing/program_path.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(ProgramPath, DirectoryIsThatOfTheRunningExecutable) {
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(GetProgramDirectory(), exe.parent_path().string());
    EXPECT_NE(GetProgramDirectory().back(), '/');
}

TEST(ProgramPath, FilePathJoinsWithOneSlash) {
    EXPECT_EQ(GetProgramFilePath("param.ini"), GetProgramDirectory() + "/param.ini");
}

}  // namespace
