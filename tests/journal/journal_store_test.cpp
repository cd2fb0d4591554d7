// The local SQLite journal: records saved and listed, revisions, filters,
// many writers at once (and saves of one moment sharing a transaction), unit rows, the private
// directory and the schema version.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "journal/journal_location.h"
#include "journal/journal_run.h"
#include "journal/pg_journal.h"
#include "journal/sqlite_journal.h"
#include "tests/os/scoped_env.h"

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

TEST_F(JournalStoreTest, ARunIsOnRecordAsInterruptedUntilItCloses) {
    auto store = OpenStore();
    std::string error;
    CJournalRun run(*store, Record("COM3", "unit-1"));
    ASSERT_TRUE(run.Open(error)) << error;
    run.Record().params.push_back({"volume", "05", "0a", ""});
    ASSERT_TRUE(run.Update(error)) << error;

    std::vector<JournalRecord> records;
    ASSERT_TRUE(store->List({}, records, error)) << error;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result, kResultInterrupted);
    EXPECT_TRUE(records[0].ended.empty());
    ASSERT_EQ(records[0].params.size(), 1u);
    EXPECT_EQ(records[0].params[0].written, "0a");

    run.Record().params[0].after = "0a";
    run.Record().verify = kResultPass;
    ASSERT_TRUE(run.Close(kResultPass, "", error)) << error;
    records.clear();
    ASSERT_TRUE(store->List({}, records, error)) << error;
    ASSERT_EQ(records.size(), 1u);
    const JournalRecord& closed = records[0];
    EXPECT_EQ(closed.result, kResultPass);
    EXPECT_FALSE(closed.ended.empty());
    EXPECT_GE(closed.ended, closed.started);
    EXPECT_EQ(closed.port, "COM3");
    EXPECT_EQ(closed.unitId, "unit-1");
    EXPECT_FALSE(closed.host.empty());
    EXPECT_FALSE(closed.user.empty());
    EXPECT_EQ(closed.params[0].before, "05");
    EXPECT_EQ(closed.params[0].after, "0a");
    EXPECT_EQ(closed.uuid.size(), 36u);
}

TEST_F(JournalStoreTest, ARunLeftWithoutCloseEndsAsInterrupted) {
    auto store = OpenStore();
    std::string error;
    {
        CJournalRun run(*store, Record("COM1", "a"));
        ASSERT_TRUE(run.Open(error));
    }
    std::vector<JournalRecord> records;
    ASSERT_TRUE(store->List({}, records, error));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result, kResultInterrupted);
    EXPECT_FALSE(records[0].ended.empty());
}

TEST_F(JournalStoreTest, AnOlderRevisionNeverReplacesANewerOne) {
    auto store = OpenStore();
    std::string error;
    JournalRecord record = Record("COM1", "a");
    record.uuid = NewRecordUuid();
    record.started = "2026-01-01T00:00:00.000Z";
    record.revision = 2;
    record.result = kResultPass;
    ASSERT_TRUE(store->Save(record, error));
    record.revision = 1;
    record.result = kResultInterrupted;
    ASSERT_TRUE(store->Save(record, error));
    record.revision = 2;
    ASSERT_TRUE(store->Save(record, error));  // the same revision again: no change
    std::vector<JournalRecord> records;
    ASSERT_TRUE(store->List({}, records, error));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result, kResultPass);
}

TEST_F(JournalStoreTest, FiltersSelectByUnitPortTimeAndResultOldestFirst) {
    auto store = OpenStore();
    std::string error;
    struct Row {
        const char* started;
        const char* port;
        const char* unit;
        const char* result;
    };
    const Row rows[] = {
        {"2026-03-01T10:00:00.000Z", "COM2", "b", kResultFail},
        {"2026-01-01T10:00:00.000Z", "COM1", "a", kResultPass},
        {"2026-02-01T10:00:00.000Z", "COM1", "b", kResultPass},
    };
    for (const Row& row : rows) {
        JournalRecord record = Record(row.port, row.unit);
        record.uuid = NewRecordUuid();
        record.revision = 1;
        record.started = row.started;
        record.result = row.result;
        ASSERT_TRUE(store->Save(record, error)) << error;
    }
    struct Case {
        JournalFilter filter;
        std::vector<std::string> started;
    };
    const Case cases[] = {
        {{}, {"2026-01", "2026-02", "2026-03"}},
        {{"b", "", "", ""}, {"2026-02", "2026-03"}},
        {{"", "COM1", "", ""}, {"2026-01", "2026-02"}},
        {{"", "", "2026-02-01", ""}, {"2026-02", "2026-03"}},
        {{"", "", "", kResultFail}, {"2026-03"}},
        {{"a", "COM2", "", ""}, {}},
        // Text that looks like SQL is only a value.
        {{"' OR 1=1 --", "", "", ""}, {}},
    };
    for (const Case& c : cases) {
        std::vector<JournalRecord> records;
        ASSERT_TRUE(store->List(c.filter, records, error)) << error;
        ASSERT_EQ(records.size(), c.started.size()) << c.filter.unitId << c.filter.port;
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].started.substr(0, 7), c.started[i]);
        }
    }
}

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
                        if (!run.Open(why) || !run.Close(kResultPass, "", why)) allSaved = false;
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
                     "CREATE TRIGGER refuse BEFORE INSERT ON records"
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

TEST_F(JournalStoreTest, UnitRowsAreHandedOutOnceAndReleasedOnlyByTheirTaker) {
    std::string error;
    int64_t row = 0;
    {
        auto store = OpenStore();
        ASSERT_TRUE(store->ClaimUnitRow("/units.csv", 3, "r1", row, error));
        EXPECT_EQ(row, 1);
        ASSERT_TRUE(store->ClaimUnitRow("/units.csv", 3, "r2", row, error));
        EXPECT_EQ(row, 2);
        ASSERT_TRUE(store->ClaimUnitRow("/other.csv", 3, "r3", row, error));
        EXPECT_EQ(row, 1);
    }
    // A new process (a restart) goes on where the last one stopped.
    auto store = OpenStore();
    ASSERT_TRUE(store->ReleaseUnitRow("/units.csv", 2, "someone-else", error));
    ASSERT_TRUE(store->ClaimUnitRow("/units.csv", 3, "r4", row, error));
    EXPECT_EQ(row, 3);
    ASSERT_TRUE(store->ClaimUnitRow("/units.csv", 3, "r5", row, error));
    EXPECT_EQ(row, 0) << "every row is taken";
    ASSERT_TRUE(store->ReleaseUnitRow("/units.csv", 2, "r2", error));
    ASSERT_TRUE(store->ClaimUnitRow("/units.csv", 3, "r6", row, error));
    EXPECT_EQ(row, 2);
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

TEST(JournalSelection, APasswordIsNeverShown) {
    const std::pair<const char*, const char*> cases[] = {
        {"postgresql://op:s3cret@db.line/varnel", "postgresql://op:***@db.line/varnel"},
        {"postgresql://op@db.line/varnel", "postgresql://op@db.line/varnel"},
        {"postgresql:///varnel?host=/run/pg&password=s3cret&user=op",
         "postgresql:///varnel?host=/run/pg&password=***&user=op"},
        {"host=db password='s 3cret' user=op", "host=db password=*** user=op"},
        {"postgresql://op:p@ss@db/varnel", "postgresql://op:***@db/varnel"},
    };
    for (const auto& [given, shown] : cases) {
        EXPECT_EQ(RedactConnection(given), shown);
        CPgJournal journal(given);
        EXPECT_EQ(journal.Describe().find("s3cret"), std::string::npos);
    }
}

}  // namespace
