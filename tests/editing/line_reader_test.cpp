// The file read a line at a time: lines across the reader's buffer, a line
// longer than the buffer, line ends, and the size limit both before and
// while reading. And the profile reads over it: a key far into a large
// file, after a line longer than any buffer, is found as before.
#include "editing/line_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "editing/ini_file.h"
#include "tests/editing/temp_dir.h"

namespace {

class LineReaderTest : public TempDirTest {
  protected:
    // Every line of the file, and the result after the last.
    std::vector<std::string> Lines(const std::string& content, size_t limit = SIZE_MAX) {
        const std::string path = PathOf("lines.txt");
        WriteFile(path, content);
        CFileLineReader reader;
        opened = reader.Open(path, limit);
        std::vector<std::string> lines;
        std::string_view line;
        while (reader.Next(line)) lines.emplace_back(line);
        result = reader.Result();
        return lines;
    }

    FileReadResult opened = FileReadResult::Failed;
    FileReadResult result = FileReadResult::Failed;
};

using Texts = std::vector<std::string>;

}  // namespace

TEST_F(LineReaderTest, LineEndsAreCutAtTheNewlineOnly) {
    EXPECT_EQ(Lines(""), Texts{});
    EXPECT_EQ(result, FileReadResult::Read);
    EXPECT_EQ(Lines("a\r\nb\n\nc"), (Texts{"a\r", "b", "", "c"}));
    EXPECT_EQ(Lines("a\n"), Texts{"a"});
    EXPECT_EQ(Lines("\n"), Texts{""});
    EXPECT_EQ(result, FileReadResult::Read);
}

TEST_F(LineReaderTest, LinesAcrossAndLongerThanTheBufferComeWhole) {
    std::string content;
    Texts expected;
    // Lines of every length around the buffer's edges, and one of a megabyte.
    for (size_t length : {1u, 4095u, 70000u, 262143u, 262144u, 262145u, 1u << 20, 3u}) {
        expected.push_back(std::string(length, static_cast<char>('a' + expected.size())));
        content += expected.back() + "\r\n";
    }
    const Texts lines = Lines(content);
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i] + "\r") << i;
}

TEST_F(LineReaderTest, AFileOverTheLimitIsNotReadAndOneGrowingPastItStops) {
    EXPECT_EQ(Lines("abc\n", 3), Texts{});
    EXPECT_EQ(opened, FileReadResult::TooLarge);

    const std::string path = PathOf("growing.txt");
    WriteFile(path, "a\nb\n");
    CFileLineReader reader;
    ASSERT_EQ(reader.Open(path, 8), FileReadResult::Read);
    std::ofstream(path, std::ios::binary | std::ios::app) << "c\nd\ne\n";
    std::string_view line;
    while (reader.Next(line)) {
    }
    EXPECT_EQ(reader.Result(), FileReadResult::TooLarge);
}

TEST_F(LineReaderTest, WhatIsNoRegularFileIsNotOpened) {
    CFileLineReader reader;
    EXPECT_EQ(reader.Open(dir.string(), SIZE_MAX), FileReadResult::NotRegular);
    EXPECT_EQ(reader.Open(PathOf("none"), SIZE_MAX), FileReadResult::Missing);
    std::string_view line;
    EXPECT_FALSE(reader.Next(line));
}

TEST_F(LineReaderTest, ProfileReadsFindKeysFarIntoALargeFile) {
    const std::string path = PathOf("large.ini");
    std::string content = "\xEF\xBB\xBF[other]\r\nvolume=99\r\n[param]\r\n";
    content += "huge=" + std::string(600000, '7') + "\r\n";
    for (int i = 0; i < 20000; ++i) content += "k" + std::to_string(i) + "=5555\r\n";
    content += "  Volume = 00 32 \r\nvolume=0064\r\n[PARAM]\r\naddr=09\r\nlast=01";
    WriteFile(path, content);
    std::vector<std::string> values;
    ASSERT_EQ(
        ReadProfileValues(path, "PARAM", {"volume", "addr", "huge", "k19999"}, values, SIZE_MAX),
        ProfileReadResult::Read);
    EXPECT_EQ(values, (std::vector<std::string>{"00 32", "", std::string(600000, '7'), "5555"}));
    std::vector<std::string> keys;
    ASSERT_EQ(ReadProfileKeys(path, "Param", keys, SIZE_MAX), ProfileReadResult::Read);
    ASSERT_EQ(keys.size(), 20002u);
    EXPECT_EQ(keys.front(), "huge");
    EXPECT_EQ(keys.back(), "Volume");
    EXPECT_EQ(ReadProfileString(path, "PARAM", "huge"), std::string(2047, '7'));
    EXPECT_EQ(ReadProfileValues(path, "PARAM", {"volume"}, values, content.size() - 1),
              ProfileReadResult::TooLarge);
    EXPECT_EQ(values, std::vector<std::string>{""});
}
