// What only the local SQLite journal does (what every store does is in
// journal_store_cases_test.cpp): many writers at once, saves of one moment
// sharing a transaction, the private file and directory, the schema
// version, and the choice of store from the selector.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "journal/connection_text.h"
#include "journal/journal_location.h"
#include "journal/journal_run.h"
#include "journal/pg_journal.h"
#include "journal/reason_code.h"
#include "journal/sqlite_journal.h"
#include "tests/journal/schema_one_journal.h"
#include "tests/os/scoped_env.h"
#include "tests/serial/other_user.h"

namespace fs = std::filesystem;

namespace {

class JournalStoreTest : public ::testing::Test {
  protected:
    JournalStoreTest() {
        char pattern[] = "/tmp/varnel-journal-XXXXXX";
        root = mkdtemp(pattern);
        path = root + "/journal.sqlite";
    }
    ~JournalStoreTest() override {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    std::unique_ptr<CSqliteJournal> OpenStore() {
        auto store = std::make_unique<CSqliteJournal>();
        std::string error;
        EXPECT_TRUE(store->Open(path, error)) << error;
        return store;
    }

    static JournalRecord Record(const std::string& port, const std::string& unit) {
        JournalRecord record;
        record.port = port;
        record.unitId = unit;
        record.operation = "set";
        return record;
    }

    std::string root;
    std::string path;
};

// Many processes write one file at once: every record arrives.
TEST_F(JournalStoreTest, ManyWritersAtOnceLoseNoRecord) {
    OpenStore();  // the schema exists before the writers start
    constexpr int kProcesses = 4;
    constexpr int kThreads = 3;
    constexpr int kRecordsEach = 15;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            CSqliteJournal store;
            std::string error;
            bool ok = store.Open(path, error);
            std::vector<std::thread> threads;
            std::atomic<bool> allSaved{ok};
            for (int t = 0; t < kThreads; ++t) {
                threads.emplace_back([&, t] {
                    for (int i = 0; i < kRecordsEach; ++i) {
                        std::string why;
                        CJournalRun run(store, Record("COM" + std::to_string(t + 1), "u"));
                        if (!run.Open(why) || !run.Close(kResultPass, ReasonCode::None, "", why))
                            allSaved = false;
                    }
                });
            }
            for (std::thread& thread : threads) thread.join();
            _exit(allSaved ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto store = OpenStore();
    std::vector<JournalRecord> records;
    std::string error;
    ASSERT_TRUE(store->List({}, records, error)) << error;
    EXPECT_EQ(records.size(), static_cast<size_t>(kProcesses * kThreads * kRecordsEach));
    std::set<std::string> uuids;
    for (const JournalRecord& record : records) {
        uuids.insert(record.uuid);
        EXPECT_EQ(record.result, kResultPass);
    }
    EXPECT_EQ(uuids.size(), records.size());
}

// Sessions that save at the same moment share one transaction; a record
// the file refuses must fail alone, with its own reason.
TEST_F(JournalStoreTest, ARecordTheFileRefusesCostsNoOtherSaveOfTheSameMoment) {
    auto store = OpenStore();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(db,
                     "CREATE TRIGGER refuse BEFORE INSERT ON record_revisions"
                     " WHEN NEW.unit_id = 'bad' BEGIN SELECT RAISE(ABORT, 'unit refused'); END",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);

    constexpr int kThreads = 8;
    constexpr int kSavesEach = 25;
    std::atomic<int> goodFailed{0};
    std::atomic<int> badSaved{0};
    std::string badReason;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const bool bad = t == 0;
            for (int i = 0; i < kSavesEach; ++i) {
                JournalRecord record = Record("COM" + std::to_string(t + 1), bad ? "bad" : "good");
                record.uuid = "t" + std::to_string(t) + "-" + std::to_string(i);
                record.revision = 1;
                record.started = "2026-12-15T00:00:00.000Z";
                record.result = kResultPass;
                record.params = {{"volume", "0032", "0064", "0064"}};
                std::string error;
                const bool saved = store->Save(record, error);
                if (bad && saved) ++badSaved;
                if (bad && !saved && i == 0) badReason = error;
                if (!bad && !saved) ++goodFailed;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(goodFailed, 0);
    EXPECT_EQ(badSaved, 0);
    EXPECT_NE(badReason.find("unit refused"), std::string::npos) << badReason;

    std::vector<JournalRecord> records;
    std::string error;
    ASSERT_TRUE(store->List({}, records, error)) << error;
    EXPECT_EQ(records.size(), static_cast<size_t>((kThreads - 1) * kSavesEach));
    for (const JournalRecord& record : records) {
        EXPECT_EQ(record.unitId, "good");
        ASSERT_EQ(record.params.size(), 1u) << record.uuid;
    }
}

// The file is append-only too: with every change or removal of a record's
// revision refused by the file itself, a run opens, updates and closes its
// record, and the listing shows the latest revision.
TEST_F(JournalStoreTest, ARecordsRevisionsAreAddedNeverChangedOrRemoved) {
    auto store = OpenStore();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    for (const char* table : {"record_revisions", "record_revision_params"}) {
        for (const char* change : {"UPDATE", "DELETE"}) {
            std::string sql = std::string("CREATE TRIGGER no_") + change + "_" + table +
                              " BEFORE " + change + " ON " + table +
                              " BEGIN SELECT RAISE(ABORT, 'append only'); END";
            ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
        }
    }

    std::string error;
    CJournalRun run(*store, Record("COM1", "u1"));
    ASSERT_TRUE(run.Open(error)) << error;
    run.Record().params.push_back({"volume", "05", "0a", ""});
    ASSERT_TRUE(run.Update(error)) << error;
    run.Record().params[0].after = "0a";
    ASSERT_TRUE(run.Close(kResultPass, ReasonCode::None, "", error)) << error;
    std::vector<JournalRecord> records;
    ASSERT_TRUE(store->List({}, records, error)) << error;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].revision, 3);
    EXPECT_EQ(records[0].result, kResultPass);
    ASSERT_EQ(records[0].params.size(), 1u);
    EXPECT_EQ(records[0].params[0].after, "0a");

    // Every revision is kept, each with its own parameters.
    sqlite3_stmt* count = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT (SELECT count(*) FROM record_revisions),"
                                 " (SELECT count(*) FROM record_revision_params)",
                                 -1, &count, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(count, 0), 3);
    EXPECT_EQ(sqlite3_column_int(count, 1), 2);
    sqlite3_finalize(count);
    sqlite3_close(db);
}

TEST_F(JournalStoreTest, AFileOfANewerSchemaIsRefused) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    CSqliteJournal store;
    std::string error;
    EXPECT_FALSE(store.Open(path, error));
    EXPECT_NE(error.find("newer"), std::string::npos) << error;
}

// A file made before records knew their retries (version 1, no retry_of)
// gets the column when opened, and keeps its records.
TEST_F(JournalStoreTest, AFileOfVersionOneGetsTheRetryColumn) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(
            db,
            (std::string(kSchemaOneTables) +
             "INSERT INTO records (uuid, revision, started, port, unit_id, result)"
             " VALUES ('first-attempt', 1, '2027-01-03T16:00:00.000Z', 'COM3', 'old', 'fail');"
             "PRAGMA user_version=1")
                .c_str(),
            nullptr, nullptr, nullptr),
        SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);

    auto store = OpenStore();
    JournalRecord retry = Record("COM3", "old");
    retry.uuid = "second-attempt";
    retry.started = "2027-01-03T16:00:01.000Z";
    retry.retryOf = "first-attempt";
    std::string error;
    ASSERT_TRUE(store->Save(retry, error)) << error;
    std::vector<JournalRecord> records;
    ASSERT_TRUE(store->List({}, records, error)) << error;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].uuid, "first-attempt");
    EXPECT_EQ(records[0].retryOf, "");
    EXPECT_EQ(records[1].retryOf, "first-attempt");
}

TEST_F(JournalStoreTest, TheFileIsPrivateAndALinkIsNotFollowed) {
    OpenStore();
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    std::string elsewhere = root + "/elsewhere.sqlite";
    std::string link = root + "/link.sqlite";
    ASSERT_EQ(symlink(elsewhere.c_str(), link.c_str()), 0);
    CSqliteJournal store;
    std::string error;
    EXPECT_FALSE(store.Open(link, error));
    EXPECT_FALSE(fs::exists(elsewhere));
}

// Another user (nobody) lays the ground in a shared sticky directory such
// as /tmp: their journal file, their directory, a "-wal" or "-shm" file
// planted beside the journal. Each is refused and nothing of ours is
// written into it; our own file in the same place is used.
TEST_F(JournalStoreTest, AnotherUsersGroundInASharedDirectoryIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to play a second user";
    ASSERT_EQ(chmod(root.c_str(), 01777), 0);
    struct Case {
        const char* planted;  // made by nobody; a name ending in '/' is a directory
        const char* journal;  // what root opens
    };
    const Case cases[] = {
        {"a.sqlite", "a.sqlite"},         {"d/", "d/a.sqlite"},
        {"b.sqlite-wal", "b.sqlite"},     {"c.sqlite-shm", "c.sqlite"},
        {"e.sqlite-journal", "e.sqlite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.planted);
        const std::string planted = root + "/" + c.planted;
        const std::string made = RunAsOtherUser([&]() -> std::string {
            if (planted.back() == '/') {
                return mkdir(planted.c_str(), 0777) == 0 ? "" : "no directory";
            }
            const int fd = open(planted.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
            if (fd < 0) return "no file";
            close(fd);
            return "";
        });
        ASSERT_EQ(made, "");
        const std::string journal = root + "/" + c.journal;
        CSqliteJournal store;
        std::string error;
        EXPECT_FALSE(store.Open(journal, error));
        EXPECT_FALSE(error.empty());
        struct stat info {};
        if (stat(journal.c_str(), &info) == 0) {
            EXPECT_EQ(info.st_size, 0) << "written into";
        }
    }
    CSqliteJournal own;
    std::string error;
    EXPECT_TRUE(own.Open(root + "/own.sqlite", error)) << error;
}

// A FIFO or a terminal at the journal's path is refused before it is opened
// (opening a terminal or a serial device has effects of its own).
TEST_F(JournalStoreTest, AnythingButARegularFileIsRefusedBeforeItIsOpened) {
    const std::string fifo = root + "/fifo.sqlite";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);
    CSqliteJournal store;
    std::string error;
    EXPECT_FALSE(store.Open(fifo, error));
    EXPECT_NE(error.find("FIFO"), std::string::npos) << error;
    char events[256];
    EXPECT_LT(read(watch, events, sizeof events), 0) << "the FIFO was opened";
    close(watch);

    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    CSqliteJournal terminal;
    EXPECT_FALSE(terminal.Open(ptsname(master), error));
    EXPECT_NE(error.find("character device"), std::string::npos) << error;
    close(master);
    EXPECT_FALSE(terminal.Open(root, error));
}

TEST_F(JournalStoreTest, TheJournalDirectoryIsMadePrivateAndCheckedBeforeUse) {
    std::string error;
    std::string made = root + "/state/varnel";
    ASSERT_TRUE(MakePrivateDirectory(made, error)) << error;
    struct stat info {};
    ASSERT_EQ(stat(made.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    std::string open = root + "/open";
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    EXPECT_FALSE(MakePrivateDirectory(open, error));
    EXPECT_NE(error.find("writable"), std::string::npos) << error;

    std::string link = root + "/linked";
    ASSERT_EQ(symlink(made.c_str(), link.c_str()), 0);
    EXPECT_FALSE(MakePrivateDirectory(link, error));
}

TEST(JournalSelection, TheDefaultFileFollowsXdgStateHome) {
    ScopedEnv stateHome("XDG_STATE_HOME", "/somewhere/state");
    ScopedEnv home("HOME");
    EXPECT_EQ(DefaultJournalPath(), "/somewhere/state/varnel/journal.sqlite");
    stateHome.Set("relative");
    home.Set("/home/op");
    EXPECT_EQ(DefaultJournalPath(), "/home/op/.local/state/varnel/journal.sqlite");
}

TEST(JournalSelection, WithoutHomeTheDefaultFileIsUnderThePasswordEntrysHome) {
    ScopedEnv stateHome("XDG_STATE_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    const passwd* entry = getpwuid(getuid());
    ASSERT_TRUE(entry != nullptr && entry->pw_dir != nullptr);
    EXPECT_EQ(DefaultJournalPath(),
              std::string(entry->pw_dir) + "/.local/state/varnel/journal.sqlite");
}

TEST(JournalSelection, TheOptionWinsOverTheEnvironment) {
    ScopedEnv journal(kJournalEnvironment, "postgresql:///line");
    EXPECT_EQ(JournalSelector(""), "postgresql:///line");
    EXPECT_EQ(JournalSelector("/tmp/j.sqlite"), "/tmp/j.sqlite");
    journal.Set(nullptr);
    EXPECT_EQ(JournalSelector(""), "");
    EXPECT_TRUE(IsServerJournal("postgresql://h/db"));
    EXPECT_TRUE(IsServerJournal("postgres://h/db"));
    EXPECT_FALSE(IsServerJournal("/var/lib/journal.sqlite"));
}

// The selector's scheme picks the store: a plain path is that file; a
// server's URI is the server, through the default file.
TEST_F(JournalStoreTest, TheSelectorsSchemeChoosesTheStore) {
    ScopedEnv stateHome("XDG_STATE_HOME", root.c_str());
    std::string error;
    std::unique_ptr<IJournalStore> file = OpenJournal(path, error);
    ASSERT_NE(file, nullptr) << error;
    EXPECT_EQ(file->Describe(), path);
    for (const char* uri : {"postgresql://op@nowhere/line", "postgres://op@nowhere/line"}) {
        std::unique_ptr<IJournalStore> server = OpenJournal(uri, error);
        ASSERT_NE(server, nullptr) << error;
        EXPECT_EQ(server->Describe(), uri);
    }
    EXPECT_TRUE(fs::exists(root + "/varnel/journal.sqlite"));
}

// Connection texts an attacker or a slip of the hand makes: the password
// in every spelling libpq reads (percent-encoded key and value too), one
// with a '/' that makes part of it a port and the rest a database name,
// and texts libpq's own parse refuses (its messages quote the text). None
// is used, and no message, description or refusal holds any of it.
TEST(JournalSelection, APasswordIsNeverShownNorUsed) {
    const char* const hostile[] = {
        "postgresql://varnel:S3cretPw@127.0.0.1:1/varnel",
        "postgres://varnel:S3cretPw@127.0.0.1:1/varnel",
        "postgresql://varnel@127.0.0.1:1/varnel?pass%77ord=S3cretPw",
        "postgresql://varnel@127.0.0.1:1/varnel?password=%53%33cretPw",
        "postgresql://varnel:%53%33cretPw@127.0.0.1:1/varnel",
        "postgresql://varnel:S3c/retPw@127.0.0.1/varnel",
        "postgresql://varnel:/S3cretPw@127.0.0.1/varnel",
        "postgresql://varnel:S3c?retPw@127.0.0.1/varnel",
        "postgresql://varnel:S3cretPw@[::1:1/varnel",
        "postgresql://varnel:S3cretPw@127.0.0.1:1/varnel?bogus=1",
        "postgresql://varnel@127.0.0.1:1/varnel?password=S3cretPw&host",
        "postgresql://varnel:S3cretPw@127.0.0.1:S3cretPw/varnel",
        "host=127.0.0.1 port=1 password=S3cretPw",
        "host=127.0.0.1 port=1 password = 'S3cretPw'",
        "host=127.0.0.1 port=1 password='S3cretPw",
        "host=127.0.0.1 port=1 sslpassword=S3cretPw",
        "host=127.0.0.1 port=1 password=S3cretPw bogus",
    };
    // Each piece a '/' or '?' may cut it into.
    auto leaks = [](const std::string& text) {
        for (const char* piece : {"S3c", "retPw", "%53%33"}) {
            if (text.find(piece) != std::string::npos) return true;
        }
        return false;
    };
    ScopedEnv noPassword("PGPASSWORD", nullptr);
    for (const char* text : hostile) {
        SCOPED_TRACE(text);
        const std::string shown = RedactConnection(text);
        EXPECT_FALSE(leaks(shown)) << shown;
        const std::string problem = ConnectionTextProblem(text);
        EXPECT_FALSE(problem.empty());
        EXPECT_FALSE(leaks(problem)) << problem;
        std::string error;
        if (IsServerJournal(text)) {
            EXPECT_EQ(OpenJournal(text, error), nullptr);
            EXPECT_FALSE(leaks(error)) << error;
        }
        CPgJournal journal(text);
        EXPECT_FALSE(leaks(journal.Describe())) << journal.Describe();
        error.clear();
        EXPECT_FALSE(journal.Connect(error));
        EXPECT_FALSE(leaks(error)) << error;
    }
}

// The refusal says where a password goes instead; a text without one is
// used and shown as it is.
TEST(JournalSelection, ARefusedPasswordSaysWhereItBelongs) {
    const std::string problem = ConnectionTextProblem("postgresql://op:pw@db/line");
    for (const char* place : {"~/.pgpass", "PGPASSFILE", "service", "passfile="}) {
        EXPECT_NE(problem.find(place), std::string::npos) << place;
    }
    for (const char* text : {"postgresql://op@db.line/varnel",
                             "postgresql:///varnel?host=/run/pg&user=op&passfile=/etc/v/pw",
                             "host=db user=op dbname=line"}) {
        EXPECT_EQ(ConnectionTextProblem(text), "") << text;
        EXPECT_EQ(RedactConnection(text), text);
    }
}

}  // namespace
