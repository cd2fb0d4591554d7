// The journal stores the typed suites run against: a fresh, empty store per
// test, with Connect() giving a new connection to it (another process, a
// restart). The SQLite file runs in varnel_journal_tests; the PostgreSQL
// server (over its socket and over TCP) and the file forwarding to it run
// in varnel_pg_journal_tests, under the server CTest starts. A new kind of
// store is one more fixture here and one more entry in JournalStores.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "journal/journal_store.h"
#include "journal/sqlite_journal.h"
#include "journal/unit_pool.h"
#ifdef VARNEL_TEST_PG_DIR
#include "journal/forwarding_journal.h"
#include "journal/pg_journal.h"
#include "tests/journal/pg_test_server.h"
#endif

namespace journal_test {

// A journal of schema version 1 as the program of that version made it,
// holding one failed record with two parameters and one taken unit row:
// the tables both stores had, closed by each store's own columns.
inline constexpr char kSchemaOneRecords[] =
    "CREATE TABLE records ("
    " uuid TEXT PRIMARY KEY, revision BIGINT NOT NULL,"
    " started TEXT NOT NULL, ended TEXT NOT NULL DEFAULT '',"
    " host TEXT NOT NULL DEFAULT '', user_name TEXT NOT NULL DEFAULT '',"
    " port TEXT NOT NULL DEFAULT '', device_path TEXT NOT NULL DEFAULT '',"
    " usb_serial TEXT NOT NULL DEFAULT '', usb_port_path TEXT NOT NULL DEFAULT '',"
    " unit_id TEXT NOT NULL DEFAULT '', operation TEXT NOT NULL DEFAULT '',"
    " result TEXT NOT NULL, reason TEXT NOT NULL DEFAULT '',"
    " verify TEXT NOT NULL DEFAULT '', backup_path TEXT NOT NULL DEFAULT '',"
    " duration_ms BIGINT NOT NULL DEFAULT 0,"
    " unit_source TEXT NOT NULL DEFAULT '', unit_row BIGINT NOT NULL DEFAULT 0";
inline const std::vector<std::string> kSchemaOneContent = {
    "CREATE INDEX records_started ON records (started)",
    "CREATE TABLE record_params ("
    " record_uuid TEXT NOT NULL, position INTEGER NOT NULL, name TEXT NOT NULL,"
    " before_value TEXT NOT NULL, written_value TEXT NOT NULL, after_value TEXT NOT NULL,"
    " PRIMARY KEY (record_uuid, position))",
    "CREATE TABLE unit_rows ("
    " source TEXT NOT NULL, row_number BIGINT NOT NULL, record_uuid TEXT NOT NULL,"
    " PRIMARY KEY (source, row_number))",
    "INSERT INTO records (uuid, revision, started, ended, host, user_name, port, device_path,"
    " usb_serial, usb_port_path, unit_id, operation, result, reason, verify, backup_path,"
    " duration_ms, unit_source, unit_row) VALUES ('0f2c1b5e-0000-4000-8000-000000000001', 3,"
    " '2026-06-01T08:00:00.000Z', '2026-06-01T08:00:02.500Z', 'st1', 'op', 'COM4',"
    " '/dev/ttyUSB0', 'A1', '1-1.2', 'SN-7', 'station', 'fail', 'Setting parameter failed',"
    " 'fail', '/b/backup.ini', 2500, '/units.csv', 1)",
    "INSERT INTO record_params VALUES ('0f2c1b5e-0000-4000-8000-000000000001', 0, 'addr',"
    " '01', '09', '09')",
    "INSERT INTO record_params VALUES ('0f2c1b5e-0000-4000-8000-000000000001', 1, 'volume',"
    " '0010', '0040', '')",
    "INSERT INTO unit_rows VALUES ('/units.csv', 1, '0f2c1b5e-0000-4000-8000-000000000001')",
};

// A directory of its own for the test's files.
class StoreDirectory {
  public:
    StoreDirectory() {
        char pattern[] = "/tmp/varnel-store-XXXXXX";
        const char* made = mkdtemp(pattern);
        path = made != nullptr ? made : "";
    }
    ~StoreDirectory() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    StoreDirectory(const StoreDirectory&) = delete;
    StoreDirectory& operator=(const StoreDirectory&) = delete;

    std::string path;
};

class SqliteStore {
  public:
    std::string Problem() const { return directory.path.empty() ? "no temporary directory" : ""; }
    std::unique_ptr<IJournalStore> Connect() const { return OpenFile(); }
    std::unique_ptr<CSqliteJournal> OpenFile() const {
        auto store = std::make_unique<CSqliteJournal>();
        std::string error;
        if (!store->Open(file, error)) {
            ADD_FAILURE() << error;
            return nullptr;
        }
        return store;
    }
    std::string Description() const { return file; }
    // The file as schema version 1 left it; "" or what went wrong.
    std::string WriteSchemaOne() const {
        sqlite3* db = nullptr;
        std::string error;
        if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) error = "cannot open " + file;
        std::vector<std::string> statements = {std::string(kSchemaOneRecords) + ")"};
        statements.insert(statements.end(), kSchemaOneContent.begin(), kSchemaOneContent.end());
        statements.push_back(
            "CREATE TABLE forwarded (uuid TEXT PRIMARY KEY, revision INTEGER NOT NULL)");
        statements.push_back("PRAGMA user_version=1");
        for (const std::string& sql : statements) {
            if (!error.empty()) break;
            if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
                error = sql + ": " + sqlite3_errmsg(db);
            }
        }
        sqlite3_close(db);
        return error;
    }

  private:
    StoreDirectory directory;
    std::string file = directory.path + "/journal.sqlite";
};

#ifdef VARNEL_TEST_PG_DIR
// A store on the test server, reached by the URI `Login` gives; the socket
// and TCP stores differ only in that.
template <typename Login>
class PgServerStore {
  public:
    std::string Problem() const {
        return uri.empty() ? std::string(Login::kMissing) + VARNEL_TEST_PG_DIR : "";
    }
    // The first connection is the owner's `journal init`; the others are
    // stations'.
    std::unique_ptr<IJournalStore> Connect() const {
        if (!initialised) {
            std::string error;
            CPgJournal owner(uri);
            if (!owner.Init(error)) {
                ADD_FAILURE() << error;
                return nullptr;
            }
            initialised = true;
        }
        return std::make_unique<CPgJournal>(uri);
    }
    std::string Description() const { return uri; }
    std::string WriteSchemaOne() const {
        std::vector<std::string> statements = {
            "CREATE TABLE varnel_schema (version INTEGER NOT NULL)",
            "INSERT INTO varnel_schema VALUES (1)",
            std::string(kSchemaOneRecords) + ", arrival BIGSERIAL)"};
        statements.insert(statements.end(), kSchemaOneContent.begin(), kSchemaOneContent.end());
        return RunOnServer(uri, statements);
    }

  private:
    std::string uri = FreshSchemaUri(Login::Uri());
    mutable bool initialised = false;
};

struct SocketLogin {
    static constexpr char kMissing[] = "no test server: ";
    static std::string Uri() { return TestServerUri(); }
};
// The same server over TCP, logging in with a password from a file.
struct TcpLogin {
    static constexpr char kMissing[] = "no TCP test server: ";
    static std::string Uri() { return TestServerTcpUri(); }
};

// Classes of their own, so that the cases are named for them.
class PgStore : public PgServerStore<SocketLogin> {};
class PgTcpStore : public PgServerStore<TcpLogin> {};

// The local file that forwards each record to the server.
class ForwardingStore {
  public:
    std::string Problem() const {
        return server.Problem().empty() ? local.Problem() : server.Problem();
    }
    std::unique_ptr<IJournalStore> Connect() const {
        std::unique_ptr<CSqliteJournal> file = local.OpenFile();
        if (!file) return nullptr;
        return std::make_unique<CForwardingJournal>(std::move(file), server.Connect());
    }
    std::string Description() const { return server.Description(); }
    std::string WriteSchemaOne() const {
        std::string error = local.WriteSchemaOne();
        return error.empty() ? server.WriteSchemaOne() : error;
    }

  private:
    SqliteStore local;
    PgStore server;
};

using JournalStores = ::testing::Types<PgStore, PgTcpStore, ForwardingStore>;
#else
using JournalStores = ::testing::Types<SqliteStore>;
#endif

// A pool of one column, `name`, whose rows hold `values`.
inline UnitPool Pool(const std::string& source, const std::string& name,
                     const std::vector<std::string>& values) {
    UnitPool pool{source, UnitPoolName({name}), {}};
    for (const std::string& value : values) pool.rowKeys.push_back(UnitRowKey({{name, value}}));
    return pool;
}

}  // namespace journal_test
