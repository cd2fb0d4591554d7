// What only the journal on a real PostgreSQL server does (started for these
// tests by scripts/pg-test-server.sh in a temporary directory, Unix socket
// only; what every store does is in journal_store_cases_test.cpp): a
// server that cannot be reached is named without its password, and a
// station whose server goes away and comes back loses no record and
// doubles none.
#include "journal/pg_journal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "journal/forwarding_journal.h"
#include "journal/journal_run.h"
#include "journal/reason_code.h"
#include "journal/server_listing.h"
#include "journal/sqlite_journal.h"
#include "tests/journal/pg_test_server.h"

namespace fs = std::filesystem;

namespace {

// The SQL block of the README that follows `marker`, its statements one
// each, with the README's names of the roles and the schema made this
// test's own.
std::vector<std::string> ReadmeSql(const std::string& marker, const std::string& owner,
                                   const std::string& station, const std::string& schema) {
    std::ifstream in(VARNEL_README);
    std::vector<std::string> statements;
    std::string line;
    while (std::getline(in, line) && line != marker) {
    }
    while (std::getline(in, line) && line != "```sql") {
    }
    std::string statement;
    while (std::getline(in, line) && line != "```") {
        statement += (statement.empty() ? "" : " ") + line;
        if (!line.empty() && line.back() == ';') {
            statement.pop_back();
            statements.push_back(statement);
            statement.clear();
        }
    }
    const std::pair<std::string, std::string> names[] = {
        {"varnel_owner", owner}, {"varnel_station", station}, {"line_journal", schema}};
    for (std::string& text : statements) {
        for (const auto& [from, to] : names) {
            for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
                text.replace(at, from.size(), to);
                at += to.size();
            }
        }
    }
    return statements;
}

// `uri` with its user made `user`.
std::string AsUser(const std::string& uri, const std::string& user) {
    size_t at = uri.find("user=");
    if (at == std::string::npos)
        return uri + (uri.find('?') == std::string::npos ? "?" : "&") + "user=" + user;
    size_t end = uri.find('&', at);
    return uri.substr(0, at) + "user=" + user + (end == std::string::npos ? "" : uri.substr(end));
}

class PgJournalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        uri = TestServerUri();
        ASSERT_FALSE(uri.empty()) << "no test server: " << VARNEL_TEST_PG_DIR;
        std::string error;
        ASSERT_TRUE(CPgJournal(uri).Init(error)) << error;
        char pattern[] = "/tmp/varnel-pg-journal-XXXXXX";
        root = mkdtemp(pattern);
        // Each test's records carry its own unit, so tests sharing the
        // server count only theirs.
        unit = NewRecordUuid();
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    JournalRecord Record(const std::string& port) const {
        JournalRecord record;
        record.port = port;
        record.unitId = unit;
        record.operation = "station";
        return record;
    }

    std::string uri;
    std::string root;
    std::string unit;
};

TEST_F(PgJournalTest, AnUnreachableServerIsNamedWithoutItsPassword) {
    CPgJournal server("postgresql://op:s3cret@/varnel?host=" + root + "/nothing-here");
    std::string error;
    JournalRecord record = Record("COM1");
    record.uuid = NewRecordUuid();
    record.revision = 1;
    record.started = "2026-01-01T00:00:00.000Z";
    EXPECT_FALSE(server.Save(record, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
}

// Records written while the server is stopped wait in the local file and
// arrive once it is back; a record sent again after a lost acknowledgement
// is still one record.
TEST_F(PgJournalTest, AServerStoppedAndStartedAgainLosesNoRecordAndDoublesNone) {
    auto local = std::make_unique<CSqliteJournal>();
    std::string error;
    ASSERT_TRUE(local->Open(root + "/journal.sqlite", error)) << error;
    CSqliteJournal* localView = local.get();
    CForwardingJournal journal(std::move(local), std::make_unique<CPgJournal>(uri));

    constexpr int kBefore = 3;
    constexpr int kWhileAway = 4;
    constexpr int kAfter = 2;
    auto writeUnits = [&](int count) {
        for (int i = 0; i < count; ++i) {
            CJournalRun run(journal, Record("COM" + std::to_string(i + 1)));
            ASSERT_TRUE(run.Open(error)) << error;
            ASSERT_TRUE(run.Close(kResultPass, ReasonCode::None, "", error)) << error;
        }
    };
    writeUnits(kBefore);
    ASSERT_TRUE(journal.Flush(error)) << error;

    ASSERT_TRUE(TestServer("stop"));
    writeUnits(kWhileAway);
    // One unit is open when the server comes back.
    CJournalRun openRun(journal, Record("COM9"));
    ASSERT_TRUE(openRun.Open(error)) << error;
    EXPECT_FALSE(journal.Flush(error));
    std::vector<JournalRecord> waiting;
    ASSERT_TRUE(localView->PendingRecords(uri, waiting, error)) << error;
    EXPECT_EQ(waiting.size(), static_cast<size_t>(kWhileAway + 1));
    ASSERT_TRUE(TestServer("start"));

    writeUnits(kAfter);
    ASSERT_TRUE(openRun.Close(kResultFail, ReasonCode::PortLost, "unplugged", error)) << error;
    ASSERT_TRUE(journal.Flush(error)) << error;
    // A lost acknowledgement: every record is sent once more.
    std::vector<JournalRecord> all;
    ASSERT_TRUE(localView->List({}, all, error)) << error;
    CPgJournal direct(uri);
    for (const JournalRecord& record : all) ASSERT_TRUE(direct.Save(record, error)) << error;

    std::vector<JournalRecord> onServer;
    JournalFilter filter;
    filter.unitId = unit;
    ASSERT_TRUE(direct.List(filter, onServer, error)) << error;
    ASSERT_EQ(onServer.size(), static_cast<size_t>(kBefore + kWhileAway + kAfter + 1));
    std::set<std::string> uuids;
    for (const JournalRecord& record : onServer) {
        uuids.insert(record.uuid);
        EXPECT_NE(record.result, kResultInterrupted) << record.port;
    }
    EXPECT_EQ(uuids.size(), onServer.size());
    waiting.clear();
    ASSERT_TRUE(localView->PendingRecords(uri, waiting, error)) << error;
    EXPECT_TRUE(waiting.empty());
}

// A server journal's report is the server's figures: what still waits for it
// in the station's file is said, neither counted nor sent.
TEST_F(PgJournalTest, AServerReportSaysWhatWaitsInTheLocalFileAndSendsNothing) {
    const std::string path = root + "/journal.sqlite";
    const std::string host = unit;  // this test's records alone
    auto record = [&](const char* port, const char* started, const char* result,
                      const std::string& on) {
        JournalRecord made = Record(port);
        made.uuid = NewRecordUuid();
        made.revision = 1;
        made.host = on;
        made.started = started;
        made.result = result;
        return made;
    };
    std::string error;
    CPgJournal direct(uri);
    ASSERT_TRUE(direct.Save(record("COM1", "2026-05-02T08:00:00.000Z", "pass", host), error))
        << error;
    {
        CSqliteJournal local;
        ASSERT_TRUE(local.Open(path, error)) << error;
        for (const char* started : {"2026-05-02T08:05:00.000Z", "2026-05-02T08:06:00.000Z"}) {
            ASSERT_TRUE(local.SaveFor(record("COM2", started, "fail", host), uri, error)) << error;
        }
        // Another station's, outside the report's host.
        ASSERT_TRUE(local.SaveFor(record("COM3", "2026-05-02T08:07:00.000Z", "fail", host + "x"),
                                  uri, error))
            << error;
    }
    auto local = std::make_unique<CSqliteJournal>();
    ASSERT_TRUE(local->OpenReadOnly(path, error)) << error;
    std::vector<std::string> told;
    CServerListing listing(std::move(local), "", std::make_unique<CPgJournal>(uri),
                           [&](const std::string& line) { told.push_back(line); });
    ReportQuery query;
    query.filter.host = host;
    query.now = "2026-05-02T09:00:00.000Z";
    JournalReport report;
    ASSERT_TRUE(listing.Report(query, report, error)) << error;
    EXPECT_EQ(report.total.units, 1);
    EXPECT_EQ(report.total.passed, 1);
    EXPECT_TRUE(report.reasons.empty());
    EXPECT_EQ(told, (std::vector<std::string>{"2 records of the period wait in " + path +
                                              " to be sent to " + uri + ", not in the report"}));
    std::vector<JournalRecord> onServer;
    JournalFilter mine;
    mine.unitId = unit;
    ASSERT_TRUE(direct.List(mine, onServer, error)) << error;
    EXPECT_EQ(onServer.size(), 1u) << "nothing was sent";
}

// A listing of a server journal: the server's records and those that wait
// for it in the station's file, the file's revision where it is newer; the
// file opened read-only, nothing sent, marked or changed.
TEST_F(PgJournalTest, AServerListingShowsWhatWaitsInTheLocalFileAndSendsNothing) {
    const std::string path = root + "/journal.sqlite";
    auto revision = [&](const char* port, const char* started, int64_t number, const char* result,
                        const std::string& uuid) {
        JournalRecord record = Record(port);
        record.uuid = uuid;
        record.revision = number;
        record.started = started;
        record.result = result;
        return record;
    };
    const std::string sent = NewRecordUuid();     // on the server, marked sent
    const std::string newer = NewRecordUuid();    // revision 1 sent, revision 2 waits
    const std::string waiting = NewRecordUuid();  // only in the file
    const std::string other = NewRecordUuid();    // another station's, on the server only
    std::string error;
    CPgJournal direct(uri);
    {
        CSqliteJournal local;
        ASSERT_TRUE(local.Open(path, error)) << error;
        const JournalRecord first = revision("COM1", "2026-05-01T08:00:00.000Z", 1, "pass", sent);
        const JournalRecord opened =
            revision("COM2", "2026-05-01T08:01:00.000Z", 1, "interrupted", newer);
        for (const JournalRecord& record : {first, opened}) {
            ASSERT_TRUE(local.SaveFor(record, uri, error)) << error;
            ASSERT_TRUE(direct.Save(record, error)) << error;
        }
        ASSERT_TRUE(local.MarkAllForwarded({first, opened}, error)) << error;
        ASSERT_TRUE(local.SaveFor(revision("COM2", "2026-05-01T08:01:00.000Z", 2, "fail", newer),
                                  uri, error))
            << error;
        ASSERT_TRUE(local.SaveFor(revision("COM3", "2026-05-01T08:02:00.000Z", 1, "pass", waiting),
                                  uri, error))
            << error;
        ASSERT_TRUE(
            direct.Save(revision("COM4", "2026-05-01T08:01:30.000Z", 1, "pass", other), error))
            << error;
    }
    auto bytes = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string fileBefore = bytes();

    auto local = std::make_unique<CSqliteJournal>();
    ASSERT_TRUE(local->OpenReadOnly(path, error)) << error;
    std::vector<std::string> told;
    CServerListing listing(std::move(local), "", std::make_unique<CPgJournal>(uri),
                           [&](const std::string& line) { told.push_back(line); });
    JournalFilter filter;
    filter.unitId = unit;
    std::vector<JournalRecord> records;
    ASSERT_TRUE(listing.List(filter, records, error)) << error;
    std::vector<std::pair<std::string, int64_t>> listed;
    for (const JournalRecord& record : records) listed.emplace_back(record.uuid, record.revision);
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, int64_t>>{
                          {sent, 1}, {newer, 2}, {other, 1}, {waiting, 1}}));
    EXPECT_EQ(told, (std::vector<std::string>{"listed from " + path + ", not yet sent to " + uri +
                                              ": 2 records"}));

    // A filter the file's newer revision does not meet lists neither
    // revision: the server's is not the record's latest.
    filter.result = "interrupted";
    records.clear();
    ASSERT_TRUE(listing.List(filter, records, error)) << error;
    EXPECT_TRUE(records.empty()) << records.front().uuid;

    // Nothing reached the server, nothing changed in the file.
    std::vector<JournalRecord> onServer;
    JournalFilter mine;
    mine.unitId = unit;
    ASSERT_TRUE(direct.List(mine, onServer, error)) << error;
    ASSERT_EQ(onServer.size(), 3u);
    for (const JournalRecord& record : onServer) {
        EXPECT_NE(record.uuid, waiting);
        EXPECT_EQ(record.revision, 1) << record.port;
    }
    EXPECT_EQ(bytes(), fileBefore);
    JournalRecord record = revision("COM5", "2026-05-01T09:00:00.000Z", 1, "pass", NewRecordUuid());
    EXPECT_FALSE(listing.Save(record, error));
}

// The sessions of one run save through one forwarding journal at once: a
// save made while another session sends returns without waiting for it,
// and every record still reaches the server, in its last revision.
TEST_F(PgJournalTest, SessionsSavingAtOnceAllReachTheServer) {
    auto local = std::make_unique<CSqliteJournal>();
    std::string error;
    ASSERT_TRUE(local->Open(root + "/journal.sqlite", error)) << error;
    auto journalOwned =
        std::make_unique<CForwardingJournal>(std::move(local), std::make_unique<CPgJournal>(uri));
    CForwardingJournal& journal = *journalOwned;

    constexpr int kSessions = 8;
    constexpr int kRunsEach = 4;
    std::atomic<int> failed{0};
    std::vector<std::thread> sessions;
    for (int s = 0; s < kSessions; ++s) {
        sessions.emplace_back([&, s] {
            for (int i = 0; i < kRunsEach; ++i) {
                std::string why;
                CJournalRun run(journal, Record("COM" + std::to_string(s + 1)));
                if (!run.Open(why) || !run.Close(kResultPass, ReasonCode::None, "", why)) ++failed;
            }
        });
    }
    for (std::thread& session : sessions) session.join();
    EXPECT_EQ(failed, 0);
    // The forwarder sends what waits before the store ends.
    journalOwned.reset();

    CSqliteJournal localView;
    ASSERT_TRUE(localView.Open(root + "/journal.sqlite", error)) << error;
    std::vector<JournalRecord> waiting;
    ASSERT_TRUE(localView.PendingRecords(uri, waiting, error)) << error;
    EXPECT_TRUE(waiting.empty()) << waiting.size() << " records not sent";
    CPgJournal direct(uri);
    std::vector<JournalRecord> onServer;
    JournalFilter filter;
    filter.unitId = unit;
    ASSERT_TRUE(direct.List(filter, onServer, error)) << error;
    ASSERT_EQ(onServer.size(), static_cast<size_t>(kSessions * kRunsEach));
    for (const JournalRecord& record : onServer) EXPECT_EQ(record.result, kResultPass);
}

// A record waits for the server it was saved for and goes only there: a
// record saved in the file alone goes to no server; one saved for the
// first server does not go to a second one that the same file later
// forwards to.
TEST_F(PgJournalTest, ARecordGoesOnlyToTheServerItWasMeantFor) {
    const std::string first = FreshSchemaUri(uri);
    const std::string second = FreshSchemaUri(uri);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    const std::string file = root + "/journal.sqlite";
    std::string error;
    ASSERT_TRUE(CPgJournal(first).Init(error)) << error;
    ASSERT_TRUE(CPgJournal(second).Init(error)) << error;
    auto runOn = [&](IJournalStore& store, const std::string& port) {
        CJournalRun run(store, Record(port));
        EXPECT_TRUE(run.Open(error)) << error;
        EXPECT_TRUE(run.Close(kResultPass, ReasonCode::None, "", error)) << error;
    };
    {
        CSqliteJournal alone;
        ASSERT_TRUE(alone.Open(file, error)) << error;
        runOn(alone, "COM1");
    }
    for (const auto& [server, port] : {std::pair{first, "COM2"}, std::pair{second, "COM3"}}) {
        auto local = std::make_unique<CSqliteJournal>();
        ASSERT_TRUE(local->Open(file, error)) << error;
        CForwardingJournal journal(std::move(local), std::make_unique<CPgJournal>(server));
        runOn(journal, port);
        ASSERT_TRUE(journal.Flush(error)) << error;
    }
    for (const auto& [server, port] : {std::pair{first, "COM2"}, std::pair{second, "COM3"}}) {
        CPgJournal direct(server);
        std::vector<JournalRecord> onServer;
        ASSERT_TRUE(direct.List({}, onServer, error)) << error;
        ASSERT_EQ(onServer.size(), 1u) << server;
        EXPECT_EQ(onServer[0].port, port);
    }
}

// A server that cannot take the records is said once, however many records
// wait, naming the file that keeps them and the server; saves go on.
TEST_F(PgJournalTest, AServerThatCannotTakeRecordsIsSaidOnce) {
    const std::string away = "postgresql:///varnel?host=" + root + "/nothing-here";
    std::mutex linesMutex;
    std::vector<std::string> lines;
    std::string error;
    {
        auto local = std::make_unique<CSqliteJournal>();
        ASSERT_TRUE(local->Open(root + "/journal.sqlite", error)) << error;
        CForwardingJournal journal(std::move(local), std::make_unique<CPgJournal>(away),
                                   [&](const std::string& line) {
                                       std::lock_guard<std::mutex> lock(linesMutex);
                                       lines.push_back(line);
                                   });
        for (int i = 0; i < 5; ++i) {
            CJournalRun run(journal, Record("COM" + std::to_string(i + 1)));
            ASSERT_TRUE(run.Open(error)) << error;
            ASSERT_TRUE(run.Close(kResultPass, ReasonCode::None, "", error)) << error;
        }
        EXPECT_FALSE(journal.Flush(error));
    }
    ASSERT_EQ(lines.size(), 1u);
    const std::string said =
        "record kept in " + root + "/journal.sqlite, not sent to " + away + ": ";
    EXPECT_EQ(lines[0].rfind(said, 0), 0u) << lines[0];
    EXPECT_GT(lines[0].size(), said.size()) << "no reason";
}

// A server of this test's own (the shared one is left alone), frozen with
// SIGSTOP: it keeps its sockets open and answers nothing, which no limit of
// its own ends. Units saving meanwhile do not wait for it: their records
// go to the local file and the forwarder sends them once it answers again.
TEST_F(PgJournalTest, AServerThatStopsAnsweringDoesNotHoldUpTheUnits) {
    // Under /tmp itself: the server's own user must reach it.
    char pattern[] = "/tmp/varnel-pg-own-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    auto script = [&](const char* action) {
        std::string command =
            std::string(VARNEL_PG_TEST_SERVER) + " " + action + " " + dir + " >/dev/null";
        return std::system(command.c_str()) == 0;
    };
    ASSERT_TRUE(script("start"));
    std::string privateUri;
    {
        std::ifstream in(dir + "/uri");
        std::getline(in, privateUri);
    }
    pid_t postmaster = 0;
    {
        std::ifstream in(dir + "/data/postmaster.pid");
        in >> postmaster;
    }
    ASSERT_GT(postmaster, 0);
    // However the test ends, the server it started goes on and then away.
    struct Cleanup {
        std::function<void()> run;
        ~Cleanup() { run(); }
    } cleanup{[&] {
        kill(-postmaster, SIGCONT);
        script("destroy");
    }};
    std::string error;
    ASSERT_TRUE(CPgJournal(privateUri).Init(error)) << error;
    {
        auto local = std::make_unique<CSqliteJournal>();
        ASSERT_TRUE(local->Open(root + "/journal.sqlite", error)) << error;
        CForwardingJournal journal(std::move(local), std::make_unique<CPgJournal>(privateUri));
        auto unit = [&](const std::string& port) {
            CJournalRun run(journal, Record(port));
            EXPECT_TRUE(run.Open(error)) << error;
            EXPECT_TRUE(run.Update(error)) << error;
            EXPECT_TRUE(run.Close(kResultPass, ReasonCode::None, "", error)) << error;
        };
        unit("COM1");
        ASSERT_TRUE(journal.Flush(error)) << error;

        // The postmaster leads the process group of its server processes
        // (pg_ctl starts it in a session of its own).
        ASSERT_EQ(kill(-postmaster, SIGSTOP), 0);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 2; i <= 4; ++i) unit("COM" + std::to_string(i));
        const auto took = std::chrono::steady_clock::now() - start;
        // Loose: the saves take milliseconds; waiting for the server would
        // take its answer limit or for ever.
        EXPECT_LT(took, std::chrono::seconds(5));
        ASSERT_EQ(kill(-postmaster, SIGCONT), 0);
    }
    CPgJournal direct(privateUri);
    std::vector<JournalRecord> onServer;
    JournalFilter filter;
    filter.unitId = unit;
    EXPECT_TRUE(direct.List(filter, onServer, error)) << error;
    EXPECT_EQ(onServer.size(), 4u);
}

// The server's notices (a second `journal init` finds the tables made) go to
// the journal's sink, one line each naming the server, and not to
// standard error by libpq's own hand.
TEST_F(PgJournalTest, TheServersNoticesGoToTheSink) {
    const std::string schema = FreshSchemaUri(uri);
    ASSERT_FALSE(schema.empty());
    std::string error;
    CPgJournal first(schema);
    ASSERT_TRUE(first.Init(error)) << error;
    std::vector<std::string> notices;
    CPgJournal second(schema);
    second.SetNoticeSink([&](const std::string& line) { notices.push_back(line); });
    testing::internal::CaptureStderr();
    const bool connected = second.Init(error);
    const std::string shown = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(connected) << error;
    EXPECT_EQ(shown, "");
    ASSERT_FALSE(notices.empty());
    for (const std::string& line : notices) {
        EXPECT_EQ(line.rfind(schema + ": NOTICE:", 0), 0u) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
}

// The roles as the README makes them: the owner makes the tables, a
// station's role records, lists and gives a unit row back, and the server
// refuses it every change and removal of what is on record.
TEST_F(PgJournalTest, AStationRoleRecordsButCannotRewriteTheJournal) {
    std::string tag = NewRecordUuid().substr(0, 8);
    const std::string owner = "owner_" + tag;
    const std::string stationRole = "station_" + tag;
    const std::string schema = "line_" + tag;
    std::vector<std::string> before =
        ReadmeSql("<!-- roles: before init -->", owner, stationRole, schema);
    std::vector<std::string> after =
        ReadmeSql("<!-- roles: after init -->", owner, stationRole, schema);
    ASSERT_GE(before.size(), 3u);
    ASSERT_GE(after.size(), 3u);
    ASSERT_EQ(RunOnServer(uri, before), "");

    const std::string ownerUri = AsUser(uri, owner);
    const std::string stationUri = AsUser(uri, stationRole);
    std::string error;
    CPgJournal station(stationUri);
    EXPECT_FALSE(station.Connect(error)) << "no tables yet";
    EXPECT_NE(error.find("journal init"), std::string::npos) << error;
    EXPECT_FALSE(station.Init(error)) << "a station's role makes no tables";
    ASSERT_TRUE(CPgJournal(ownerUri).Init(error)) << error;
    ASSERT_EQ(RunOnServer(ownerUri, after), "");

    CJournalRun run(station, Record("COM5"));
    ASSERT_TRUE(run.Open(error)) << error;
    run.Record().params.push_back({"volume", "05", "0a", ""});
    ASSERT_TRUE(run.Update(error)) << error;
    int64_t row = 0;
    const UnitPool pool{
        "/line.csv", "sn", {UnitRowKey({{"sn", "01"}}), UnitRowKey({{"sn", "02"}})}};
    ASSERT_TRUE(station.ClaimUnitRow(pool, run.Record().uuid, row, error)) << error;
    EXPECT_EQ(row, 1);
    ASSERT_TRUE(station.ReleaseUnitRow(pool, 1, run.Record().uuid, error)) << error;
    ASSERT_TRUE(station.ClaimUnitRow(pool, run.Record().uuid, row, error)) << error;
    EXPECT_EQ(row, 1) << "the row given back is handed out again";
    run.Record().params[0].after = "05";
    ASSERT_TRUE(run.Close(kResultFail, ReasonCode::VerifyMismatch, "volume", error)) << error;

    for (const char* sql : {
             "UPDATE record_revisions SET result = 'pass'",
             "DELETE FROM record_revisions",
             "UPDATE record_revision_params SET after_value = '0a'",
             "DELETE FROM record_revision_params",
             "UPDATE unit_rows SET record_uuid = 'another'",
             "DELETE FROM unit_rows",
             "INSERT INTO unit_claims VALUES ('sn', 'planted', 'x')",
             "UPDATE unit_claims SET record_uuid = 'another'",
             "DELETE FROM unit_claims",
             "INSERT INTO varnel_schema VALUES (99)",
             "TRUNCATE record_revisions",
             "DROP TABLE record_revisions",
             "CREATE TABLE planted (a INTEGER)",
             "ALTER TABLE record_revisions ADD COLUMN planted TEXT",
         }) {
        std::string refused = RunOnServer(stationUri, {sql});
        EXPECT_TRUE(refused.find("permission denied") != std::string::npos ||
                    refused.find("must be owner") != std::string::npos)
            << sql << ": " << (refused.empty() ? "allowed" : refused);
    }
    std::vector<JournalRecord> records;
    JournalFilter ours;
    ours.unitId = unit;
    ASSERT_TRUE(station.List(ours, records, error)) << error;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result, kResultFail);
    EXPECT_EQ(records[0].reasonCode, "verify-mismatch");
    EXPECT_EQ(records[0].revision, 3);
    ASSERT_EQ(records[0].params.size(), 1u);
    EXPECT_EQ(records[0].params[0].after, "05");
}

// A listing needs no right but to read: a supervisor's role that may only
// SELECT the journal's tables lists what a station recorded, and cannot
// record anything itself.
TEST_F(PgJournalTest, AListingNeedsNoRightButToReadTheTables) {
    std::string tag = NewRecordUuid().substr(0, 8);
    const std::string owner = "owner_" + tag;
    const std::string reader = "reader_" + tag;
    const std::string schema = "line_" + tag;
    ASSERT_EQ(RunOnServer(uri, ReadmeSql("<!-- roles: before init -->", owner, reader, schema)),
              "");
    const std::string ownerUri = AsUser(uri, owner);
    std::string error;
    CPgJournal ownerJournal(ownerUri);
    ASSERT_TRUE(ownerJournal.Init(error)) << error;
    ASSERT_EQ(RunOnServer(ownerUri, {"GRANT SELECT ON varnel_schema, record_revisions,"
                                     " record_revision_params TO " +
                                     reader}),
              "");
    JournalRecord record = Record("COM6");
    record.uuid = NewRecordUuid();
    record.revision = 1;
    record.started = "2026-06-01T10:00:00.000Z";
    record.result = kResultPass;
    record.params = {{"volume", "05", "0a", "0a"}};
    ASSERT_TRUE(ownerJournal.Save(record, error)) << error;

    CServerListing listing(nullptr, "", std::make_unique<CPgJournal>(AsUser(uri, reader)), {});
    JournalFilter ours;
    ours.unitId = unit;
    std::vector<JournalRecord> records;
    ASSERT_TRUE(listing.List(ours, records, error)) << error;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].uuid, record.uuid);
    ASSERT_EQ(records[0].params.size(), 1u);
    JournalRecord another = record;
    another.uuid = NewRecordUuid();
    EXPECT_FALSE(CPgJournal(AsUser(uri, reader)).Save(another, error));
    EXPECT_NE(error.find("permission denied"), std::string::npos) << error;
}

// Two station processes claiming from one pool at the same moment: every
// unit gets a row of its own, and together they take the first rows.
TEST_F(PgJournalTest, TwoStationProcessesClaimingAtOnceGetDifferentRows) {
    constexpr int kStations = 2;
    constexpr int kUnitsEach = 10;
    UnitPool pool{"/line-" + unit + ".csv", "sn-" + unit, {}};
    for (int i = 1; i <= 30; ++i) {
        pool.rowKeys.push_back(UnitRowKey({{"sn", "SN-" + std::to_string(i)}}));
    }
    int start[2];
    int results[2];
    ASSERT_EQ(pipe(start), 0);
    ASSERT_EQ(pipe(results), 0);
    std::vector<pid_t> children;
    for (int s = 0; s < kStations; ++s) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(start[1]);
            close(results[0]);
            char go = 0;
            if (read(start[0], &go, 1) != 1) _exit(2);
            CPgJournal station(uri);
            for (int u = 0; u < kUnitsEach; ++u) {
                int64_t row = 0;
                std::string error;
                if (!station.ClaimUnitRow(pool, NewRecordUuid(), row, error)) row = -1;
                if (write(results[1], &row, sizeof row) != sizeof row) _exit(3);
            }
            _exit(0);
        }
        children.push_back(child);
    }
    close(start[0]);
    close(results[1]);
    const char go[kStations] = {1, 1};
    ASSERT_EQ(write(start[1], go, sizeof go), static_cast<ssize_t>(sizeof go));
    close(start[1]);
    std::multiset<int64_t> rows;
    int64_t row = 0;
    while (read(results[0], &row, sizeof row) == static_cast<ssize_t>(sizeof row)) rows.insert(row);
    close(results[0]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::multiset<int64_t> expected;
    for (int64_t i = 1; i <= kStations * kUnitsEach; ++i) expected.insert(i);
    EXPECT_EQ(rows, expected);
}

}  // namespace
