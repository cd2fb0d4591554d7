/*
 * Checks where the program finds its own directory and installed data, and where it keeps the
 * user's files. The documents directory is taken from XDG_DOCUMENTS_DIR, then user-dirs.dirs, then
 * ~/Documents, then the home directory itself, and a setting that names a missing directory is
 * passed over. User files stay beside the program while its directory is writable and no installed
 * data belongs to it; otherwise they go to documents. The fixture points HOME at a temporary tree
 * and clears the XDG variables, so the real user's settings have no influence.
 */
#include "editing/program_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/editing/temp_dir.h"
#include "tests/os/scoped_env.h"

namespace {

namespace fs = std::filesystem;

// On Linux /proc/self/exe links to the running binary. The directory must come without a closing
// slash, because callers add their own when they join a name to it.
TEST(ProgramPath, DirectoryIsThatOfTheRunningExecutable) {
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(GetProgramDirectory(), exe.parent_path().string());
    EXPECT_NE(GetProgramDirectory().back(), '/');
}

TEST(ProgramPath, FilePathJoinsWithOneSlash) {
    EXPECT_EQ(GetProgramFilePath("param.ini"), GetProgramDirectory() + "/param.ini");
}

TEST(ProgramPath, TheTestsOwnDirectoryKeepsTheUsersFiles) {
    // A build tree: writable and without installed data beside it.
    if (access(GetProgramDirectory().c_str(), W_OK) != 0) {
        GTEST_SKIP() << "the build tree is not writable by this user";
    }
    EXPECT_EQ(GetUserFilePath("param.ini"), GetProgramDirectory() + "/param.ini");
}

// A temporary home directory with no documents settings of its own.
class UserDirsTest : public TempDirTest {
  protected:
    // The order of these members matters: they are initialised as declared, and homeEnv needs the
    // finished path.
    std::string home = (dir / "home").string();
    ScopedEnv homeEnv{"HOME", home.c_str()};
    ScopedEnv documentsEnv{"XDG_DOCUMENTS_DIR", nullptr};
    ScopedEnv configEnv{"XDG_CONFIG_HOME", nullptr};

    UserDirsTest() { fs::create_directories(home); }

    // Hands the path back so that a directory can be created inside the expression that uses it.
    std::string MakeDir(const std::string& path) {
        fs::create_directories(path);
        return path;
    }
    void WriteUserDirs(const std::string& configHome, const std::string& content) {
        MakeDir(configHome);
        WriteFile(configHome + "/user-dirs.dirs", content);
    }
};

// Each case lays out directories below home, one optional line in user-dirs.dirs and one optional
// variable, then asks once.
TEST_F(UserDirsTest, DocumentsDirectoryFollowsTheFirstSettingThatExists) {
    struct Case {
        const char* what;
        const char* environment;   // XDG_DOCUMENTS_DIR, nullptr: unset
        const char* userDirsLine;  // in ~/.config/user-dirs.dirs, nullptr: no file
        const char* makeDirs[2];   // below home
        const char* expected;      // below home, "" for home itself
    };
    // Where a case has a loser, its directory mostly exists as well, so a wrong choice shows up as
    // a wrong path. The "Yes" line ends in a carriage return, which must not become part of the
    // name. With "$HOME/" the answer is home without the slash, even though Documents exists.
    const Case cases[] = {
        {"environment wins",
         "$HOME/FromEnv",
         "XDG_DOCUMENTS_DIR=\"$HOME/FromFile\"",
         {"FromEnv", "FromFile"},
         "/FromEnv"},
        {"user-dirs.dirs",
         nullptr,
         "XDG_DOCUMENTS_DIR=\"$HOME/文档\"",
         {"文档", "Documents"},
         "/文档"},
        {"user-dirs.dirs names a missing directory",
         nullptr,
         "XDG_DOCUMENTS_DIR=\"$HOME/Gone\"",
         {"Documents", nullptr},
         "/Documents"},
        {"comment and other keys skipped",
         nullptr,
         "# XDG_DOCUMENTS_DIR=\"$HOME/No\"\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\n"
         "XDG_DOCUMENTS_DIR=\"$HOME/Yes\"\r",
         {"No", "Yes"},
         "/Yes"},
        {"documents set to home itself",
         nullptr,
         "XDG_DOCUMENTS_DIR=\"$HOME/\"",
         {"Documents", nullptr},
         ""},
        {"environment names a missing directory",
         "/nonexistent/varnel-docs",
         nullptr,
         {"Documents", nullptr},
         "/Documents"},
        {"nothing set, no Documents", nullptr, nullptr, {nullptr, nullptr}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Directories left by the previous case would count as existing settings, so each case
        // starts with an empty home.
        fs::remove_all(home);
        MakeDir(home);
        for (const char* name : c.makeDirs) {
            if (name) MakeDir(home + "/" + name);
        }
        if (c.userDirsLine) WriteUserDirs(home + "/.config", std::string(c.userDirsLine) + "\n");
        // Overrides the fixture's cleared variable for this round only; nullptr leaves it unset.
        ScopedEnv documents("XDG_DOCUMENTS_DIR", c.environment);
        EXPECT_EQ(GetDocumentsDirectory(), home + c.expected);
    }
}

TEST_F(UserDirsTest, UserDirsComesFromXdgConfigHome) {
    const std::string config = (dir / "config").string();
    ScopedEnv configHome("XDG_CONFIG_HOME", config.c_str());
    WriteUserDirs(config, "XDG_DOCUMENTS_DIR=\"" + MakeDir((dir / "absolute").string()) + "\"\n");
    WriteUserDirs(home + "/.config", "XDG_DOCUMENTS_DIR=\"$HOME/Ignored\"\n");
    // Without this directory a wrongly read default file would be passed over as naming a missing
    // one, and the mistake would look different.
    MakeDir(home + "/Ignored");
    EXPECT_EQ(GetDocumentsDirectory(), (dir / "absolute").string());
}

// A relative XDG_CONFIG_HOME is invalid: the default ~/.config is read,
// not a directory relative to wherever the program happens to run.
TEST_F(UserDirsTest, ARelativeXdgConfigHomeIsIgnored) {
    const fs::path previous = fs::current_path();
    // From here "relative" would resolve to a real file naming a real directory, so honouring the
    // variable would give /Relative.
    fs::current_path(dir);
    ScopedEnv configHome("XDG_CONFIG_HOME", "relative");
    WriteUserDirs((dir / "relative").string(), "XDG_DOCUMENTS_DIR=\"$HOME/Relative\"\n");
    WriteUserDirs(home + "/.config", "XDG_DOCUMENTS_DIR=\"$HOME/Default\"\n");
    MakeDir(home + "/Relative");
    MakeDir(home + "/Default");
    // The answer is kept first and the working directory, which belongs to the whole process, is
    // put back before the check.
    const std::string found = GetDocumentsDirectory();
    fs::current_path(previous);
    EXPECT_EQ(found, home + "/Default");
}

// The data directory is looked for next to bin, at ../share/varnel. Between the two halves only
// that directory is added; bin stays writable, so its presence alone moves the user's files to
// documents.
TEST_F(UserDirsTest, InstalledProgramFindsItsDataAndKeepsUserFilesInDocuments) {
    const std::string prefix = (dir / "prefix").string();
    const std::string bin = MakeDir(prefix + "/bin");
    const std::string documents = MakeDir(home + "/Documents");

    // Without share/varnel beside it, a writable directory is a build tree.
    EXPECT_EQ(InstalledDataDirectory(bin), "");
    EXPECT_EQ(UserFileDirectory(bin), bin);

    MakeDir(prefix + "/share/varnel");
    EXPECT_EQ(InstalledDataDirectory(bin), prefix + "/share/varnel");
    EXPECT_EQ(UserFileDirectory(bin), documents);
}

// A directory that does not exist cannot be written either, so it takes the same way out.
TEST_F(UserDirsTest, ProgramDirectoryThatIsGoneGivesDocuments) {
    const std::string documents = MakeDir(home + "/Documents");
    EXPECT_EQ(UserFileDirectory((dir / "no-such-directory").string()), documents);
}

TEST_F(UserDirsTest, ProgramDirectoryTheUserCannotWriteGivesDocuments) {
    const std::string documents = MakeDir(home + "/Documents");
    const std::string readOnly = MakeDir((dir / "read-only").string());
    chmod(readOnly.c_str(), 0555);
    // Root passes the write check whatever the mode bits say, so the case cannot be set up for it.
    if (access(readOnly.c_str(), W_OK) == 0) {
        chmod(readOnly.c_str(), 0755);
        GTEST_SKIP() << "this user may write anywhere (root): no read-only directory to try";
    }
    EXPECT_EQ(UserFileDirectory(readOnly), documents);
    chmod(readOnly.c_str(), 0755);
}

}  // namespace
