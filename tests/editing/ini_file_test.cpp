/*
 * Checks reading and writing keys in INI files, where names ignore case and the first matching
 * section and key count. Most tests put exact bytes on disk, make one call and compare the whole
 * file, so line ends, order and unrelated content are checked too. A write replaces the file by
 * way of a temporary one, so other tests check that links and permissions survive, that a failure
 * leaves the old file, and that no temporary file stays behind. The last tests cover reading
 * several keys at once, visiting a whole section and clearing up after dead processes.
 */
#include "editing/ini_file.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "tests/editing/temp_dir.h"

namespace {

class IniFile : public TempDirTest {
  protected:
    // Merges the entries into the file and returns its whole new content. It expects success, so
    // the tests of failing writes call the write functions themselves.
    std::string Write(const ProfileEntries& entries) {
        std::string error;
        EXPECT_TRUE(WriteProfileStrings(path, "PARAM", entries, error)) << error;
        return ReadFile(path);
    }
    std::string path = PathOf("param.ini");
};

TEST_F(IniFile, MissingFileIsCreatedWithCrLfLines) {
    EXPECT_EQ(Write({{"a", "01"}, {"b", ""}}), "[PARAM]\r\na=01\r\nb=\r\n");
}

TEST_F(IniFile, OtherContentIsKeptAndKeysAreReplacedInPlace) {
    WriteFile(path,
              "; made by hand\r\n[other]\r\na=zz\r\n\r\n[PARAM]\r\nkeep=1\r\na=00\r\n\r\n"
              "[tail]\r\nx=y");
    // The key a in [other] keeps zz because only the named section is touched. The new key goes
    // after the last key of its section, before the blank line that separates it from [tail].
    EXPECT_EQ(Write({{"a", "01"}, {"new", "02"}}),
              "; made by hand\r\n[other]\r\na=zz\r\n\r\n[PARAM]\r\nkeep=1\r\na=01\r\nnew=02\r\n"
              "\r\n[tail]\r\nx=y");
}

TEST_F(IniFile, MissingSectionIsAppendedAtTheEnd) {
    WriteFile(path, "[other]\nk=v");  // LF lines, no final line end
    // The old line feed stays as it is. The unterminated last line first gets a line end, since
    // the header would otherwise be joined to k=v.
    EXPECT_EQ(Write({{"a", "01"}}), "[other]\nk=v\r\n[PARAM]\r\na=01\r\n");
}

TEST_F(IniFile, NamesMatchWithoutRegardToCase) {
    WriteFile(path, "[param]\r\nBaud=00\r\n");
    EXPECT_EQ(ReadProfileString(path, "PARAM", "baud"), "00");
    // The file's own spelling of the section and key is kept, and only the value changes.
    EXPECT_EQ(Write({{"BAUD", "11"}}), "[param]\r\nBaud=11\r\n");
}

TEST_F(IniFile, FirstSectionAndFirstKeyCount) {
    WriteFile(path, "[PARAM]\r\na=1\r\na=2\r\n[PARAM]\r\na=3\r\n");
    EXPECT_EQ(ReadProfileString(path, "PARAM", "a"), "1");
    // A missing key and a missing section both read as empty, so this function cannot tell them
    // from a key with an empty value.
    EXPECT_EQ(ReadProfileString(path, "PARAM", "b"), "");
    EXPECT_EQ(ReadProfileString(path, "OTHER", "a"), "");
}

TEST_F(IniFile, KeysOfOtherSectionsAreNotRead) {
    WriteFile(path, "[other]\r\na=1\r\n[PARAM]\r\nb=2\r\n");
    EXPECT_EQ(ReadProfileString(path, "PARAM", "a"), "");
}

TEST_F(IniFile, ValuesAreTrimmedAndCutAt2047Characters) {
    std::string longValue(3000, '7');
    WriteFile(path, "[PARAM]\r\nt =  0102 \t\r\nlong=" + longValue + "\r\n");
    EXPECT_EQ(ReadProfileString(path, "PARAM", "t"), "0102");
    // Of the 3000 characters the first 2047 are returned, and the rest is dropped without an
    // error.
    EXPECT_EQ(ReadProfileString(path, "PARAM", "long"), longValue.substr(0, 2047));
    EXPECT_EQ(kProfileValueLimit, 2047u);
}

TEST_F(IniFile, MissingFileOrDirectoryReadsAsNoKeys) {
    EXPECT_EQ(ReadProfileString(PathOf("absent.ini"), "PARAM", "a"), "");
    EXPECT_EQ(ReadProfileString(dir.string(), "PARAM", "a"), "");
}

TEST_F(IniFile, KeysThatCannotStandInOneLineAreSkipped) {
    // Each skipped entry would read back as something else: a line break would split it, an equals
    // sign would end the key early, and a leading bracket would look like a header. The write
    // still succeeds with the entry that remains.
    EXPECT_EQ(
        Write({{"a\r\nb", "1"}, {"c=d", "2"}, {"", "3"}, {"[x]", "4"}, {"e", "5\n6"}, {"f", "7"}}),
        "[PARAM]\r\nf=7\r\n");
}

TEST_F(IniFile, WritingThroughASymbolicLinkKeepsTheLink) {
    std::string target = PathOf("real.ini");
    WriteFile(target, "[PARAM]\r\na=0\r\n");
    // Renaming a new file onto the link's own path would replace the link, so the write has to
    // reach the target instead.
    std::filesystem::create_symlink(target, path);
    Write({{"a", "1"}});
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(ReadFile(target), "[PARAM]\r\na=1\r\n");
}

TEST_F(IniFile, ReplacementKeepsThePermissions) {
    WriteFile(path, "[PARAM]\r\n");
    // The replacement is a new file with a mode of its own, so the old mode has to be carried
    // over. Setting it with chmod keeps the umask out of the test.
    chmod(path.c_str(), 0640);
    Write({{"a", "1"}});
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
}

// A write that fails reports the system's reason and leaves what was there.
TEST_F(IniFile, FailedWriteIsReportedAndTheOldFileStays) {
    const std::string old = "[PARAM]\r\na=00\r\n; the rest\r\n";
    WriteFile(path, old);
    std::string error;
    // The result is kept outside the block so that the checks run after the size limit has ended.
    bool written;
    {
        FileSizeLimit limit(8);  // the new content is longer than 8 bytes
        written = WriteProfileStrings(path, "PARAM", {{"a", "0123456789"}}, error);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(error, "File too large");
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(EntriesInDir(), 1u);  // no temporary file left behind
}

TEST_F(IniFile, WriteToADirectoryOrUnderAFileFails) {
    std::string error;
    EXPECT_FALSE(WriteProfileString(dir.string(), "PARAM", "a", "1", error));
    EXPECT_EQ(error, "Is a directory");
    EXPECT_TRUE(std::filesystem::is_directory(dir));

    WriteFile(PathOf("plain"), "x");
    // Clearing the text makes sure the second reason comes from the second call.
    error.clear();
    EXPECT_FALSE(WriteProfileString(PathOf("plain") + "/param.ini", "PARAM", "a", "1", error));
    EXPECT_EQ(error, "Not a directory");
    EXPECT_EQ(ReadFile(PathOf("plain")), "x");
}

// Only a regular file is replaced: anything else, also behind a link, gets a
// reason and stays as it was.
TEST_F(IniFile, WriteToAFifoOrSocketFailsAndLeavesIt) {
    std::string fifo = PathOf("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The FIFO is reached through a link, which covers the case behind a link. Opening a FIFO can
    // wait for its other end, so a write that simply opened it could hang here.
    std::filesystem::create_symlink(fifo, path);
    std::string socketPath = PathOf("socket");
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    // Binding creates the socket file. Nothing has to listen, since only the type of the file
    // matters.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    struct Case {
        std::string path;
        std::string reason;
        std::filesystem::file_type type;
    };
    for (const Case& c :
         {Case{path, "not a regular file (FIFO)", std::filesystem::file_type::fifo},
          Case{socketPath, "not a regular file (socket)", std::filesystem::file_type::socket}}) {
        std::string error;
        EXPECT_FALSE(WriteProfileString(c.path, "PARAM", "a", "1", error)) << c.path;
        EXPECT_EQ(error, c.reason);
        // status follows links, so for the first case this is the type of the FIFO itself. The
        // link is checked separately after the loop.
        EXPECT_EQ(std::filesystem::status(c.path).type(), c.type);
    }
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    // The three entries are the FIFO, the link to it and the socket.
    EXPECT_EQ(EntriesInDir(), 3u);  // no temporary file left
    close(listener);
}

TEST_F(IniFile, AByteOrderMarkIsKeptAndItsSectionFound) {
    WriteFile(path, "\xEF\xBB\xBF[PARAM]\r\na=00\r\n");
    // The three mark bytes stand before the bracket, so the reader must step over them to
    // recognise the header.
    EXPECT_EQ(ReadProfileString(path, "PARAM", "a"), "00");
    EXPECT_EQ(Write({{"a", "01"}}), "\xEF\xBB\xBF[PARAM]\r\na=01\r\n");
}

// One read of the file gives every key, with the reader's rules.
TEST_F(IniFile, ReadingSeveralKeysAtOnceKeepsTheRules) {
    WriteFile(path, "[x]\r\na=0\r\n[Param]\r\n A = 1 \r\nb=2\r\na=3\r\nlong=" +
                        std::string(3000, '7') + "\r\n[PARAM]\r\nc=4\r\n");
    std::vector<std::string> values;
    EXPECT_EQ(ReadProfileValues(path, "PARAM", {"a", "B", "c", "long", "none"}, values, 1 << 20),
              ProfileReadResult::Read);
    // The key c is empty because it stands only in the second matching section. The long value
    // comes back with all 3000 characters, as the 2047 limit does not apply to this function.
    EXPECT_EQ(values, (std::vector<std::string>{"1", "2", "", std::string(3000, '7'), ""}));
    EXPECT_EQ(ReadProfileValues(path, "PARAM", {"a"}, values, 16), ProfileReadResult::TooLarge);
    // The five earlier values must be gone: after a failed read the list has one empty entry for
    // the one key asked for.
    EXPECT_EQ(values, (std::vector<std::string>{""}));
}

// Every key line of the first matching section, as its key's form and its
// trimmed value, repeats included; what is not the whole section is said.
TEST_F(IniFile, EachKeyOfTheSectionIsVisitedInFileOrder) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    WriteFile(path,
              "[x]\r\na=0\r\n[Param]\r\n A b = 1 \r\n=2\r\n;c=3\r\nno key\r\nA B=4\r\n"
              "c=\r\n[PARAM]\r\nd=5\r\n");
    Pairs visited;
    auto visit = [&](std::string_view key, std::string_view value) {
        visited.emplace_back(key, value);
    };
    EXPECT_TRUE(ForEachProfileKey(path, "PARAM", 1 << 20, visit));
    // Keys arrive in lower case with the outer blanks removed and the inner one kept, so both
    // spellings give "a b". The line without a key, the comment and the line without an equals
    // sign are left out, while c is visited with its empty value.
    EXPECT_EQ(visited, (Pairs{{"a b", "1"}, {"a b", "4"}, {"c", ""}}));

    visited.clear();
    EXPECT_FALSE(ForEachProfileKey(path, "none", 1 << 20, visit));
    EXPECT_FALSE(ForEachProfileKey(path, "PARAM", 16, visit));
    EXPECT_FALSE(ForEachProfileKey(PathOf("absent.ini"), "PARAM", 1 << 20, visit));
    EXPECT_FALSE(ForEachProfileKey(dir.string(), "PARAM", 1 << 20, visit));
    // The list was cleared before the four failing calls, so this shows that none of them called
    // the visitor.
    EXPECT_EQ(visited, Pairs{});
}

// A write killed before its rename leaves its temporary file; the next
// write of the file removes those whose process has gone.
TEST_F(IniFile, WriteRemovesTemporaryFilesOfProcessesThatAreGone) {
    pid_t child = fork();
    // _exit ends the child at once, without running the exit handlers it shares with the test
    // program.
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    // Until it is waited for, an ended child still holds its process number. After this call the
    // number belongs to no process, unless the system gives it out again.
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    std::string gone = path + ".~" + std::to_string(child) + ".0";
    // The parent of the test process is still running, so a temporary file with its number may be
    // in use and must stay.
    std::string living = path + ".~" + std::to_string(getppid()) + ".3";
    // This file has the dead process's number but belongs to another INI file, so a write to
    // param.ini must leave it alone.
    std::string other = PathOf("other.ini.~" + std::to_string(child) + ".0");
    for (const std::string& file : {gone, living, other}) WriteFile(file, "[PARAM]\r\n");
    Write({{"a", "1"}});
    EXPECT_FALSE(std::filesystem::exists(gone));
    EXPECT_TRUE(std::filesystem::exists(living));
    EXPECT_TRUE(std::filesystem::exists(other));
}

}  // namespace
