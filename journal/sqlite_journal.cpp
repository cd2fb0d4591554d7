#include "journal/sqlite_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "journal/journal_file_checks.h"
#include "journal/record_sql.h"
#include "journal/report_queries.h"
#include "journal/sqlite_calls.h"

namespace {

// SQLite's calls, loaded on first use. Called only once Open has found the
// library: before it there is no connection and no statement to call them on.
const SqliteCalls& Sqlite() {
    return *LoadSqlite();
}

// How long a writer waits for another one before giving up: long enough
// for a station with many slots, short enough to report a stuck lock.
constexpr int kBusyTimeoutMs = 30000;
// How soon a writer that found the file busy tries again. SQLite's own
// waiting lengthens its sleeps up to 100 ms, so a few writers at once (the
// sessions of one import on several ports) waited far longer than any of
// them wrote; a save holds the lock for well under a millisecond.
constexpr auto kBusyRetry = std::chrono::microseconds(500);
constexpr mode_t kFileMode = 0600;

// The file's own table beside the shared ones: the revision of each record
// a server has acknowledged.
constexpr char kCreateForwardedTable[] =
    "CREATE TABLE IF NOT EXISTS forwarded (uuid TEXT PRIMARY KEY, revision INTEGER NOT NULL)";
// The server each record is meant for (a record waits for that one only);
// made in a file of any version, as it is opened.
constexpr char kCreateRecordServersTable[] =
    "CREATE TABLE IF NOT EXISTS record_servers (uuid TEXT PRIMARY KEY, server TEXT NOT NULL)";
constexpr char kInsertRecordServer[] =
    "INSERT OR IGNORE INTO record_servers (uuid, server) VALUES (?1, ?2)";

std::string ColumnText(sqlite3_stmt* statement, int column) {
    const unsigned char* text = Sqlite().sqlite3_column_text(statement, column);
    return text != nullptr ? reinterpret_cast<const char*>(text) : std::string();
}

void BindText(sqlite3_stmt* statement, int index, const std::string& text) {
    Sqlite().sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                               SQLITE_TRANSIENT);
}

// A kept statement is reset when its use ends, whichever way it ends, so
// that it holds no lock and is ready for the next use.
class ResetOnExit {
  public:
    explicit ResetOnExit(sqlite3_stmt* statement) : statement(statement) {}
    ~ResetOnExit() {
        if (statement != nullptr) Sqlite().sqlite3_reset(statement);
    }
    ResetOnExit(const ResetOnExit&) = delete;
    ResetOnExit& operator=(const ResetOnExit&) = delete;

  private:
    sqlite3_stmt* statement;
};

// Kept for the process: the statement cache knows a statement by its text's
// address.
const char* InsertRevisionSql() {
    static const std::string sql =
        std::string(kRecordInsertColumns) +
        " VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,?21)" +
        kRevisionKeptOnce;
    return sql.c_str();
}
const char* InsertParamSql() {
    static const std::string sql =
        std::string(kInsertRevisionParam) + " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
    return sql.c_str();
}
// The file's order of arrival: the row's id.
constexpr char kArrival[] = "rowid";

// The busy handler: `attempts` is 0 at the first try of a wait, which is
// when the wait's end is set.
int RetryWhileBusy(void* context, int attempts) {
    auto& until = *static_cast<std::chrono::steady_clock::time_point*>(context);
    const auto now = std::chrono::steady_clock::now();
    if (attempts == 0) until = now + std::chrono::milliseconds(kBusyTimeoutMs);
    if (now >= until) return 0;
    std::this_thread::sleep_for(kBusyRetry);
    return 1;
}

}  // namespace

void CSqliteJournal::StatementFinalizer::operator()(sqlite3_stmt* statement) const {
    Sqlite().sqlite3_finalize(statement);
}

CSqliteJournal::CSqliteJournal() = default;

CSqliteJournal::~CSqliteJournal() {
    prepared.clear();  // before the connection they belong to
    if (db != nullptr) Sqlite().sqlite3_close_v2(db);
}

sqlite3_stmt* CSqliteJournal::Prepared(const char* sql) {
    auto found = prepared.find(sql);
    if (found != prepared.end()) return found->second.get();
    sqlite3_stmt* raw = nullptr;
    if (Sqlite().sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr) !=
        SQLITE_OK) {
        Sqlite().sqlite3_finalize(raw);
        return nullptr;
    }
    prepared.emplace(sql, Owned(raw));
    return raw;
}

std::string CSqliteJournal::Failure(const std::string& what) const {
    return path + ": " + what + ": " +
           (db != nullptr ? Sqlite().sqlite3_errmsg(db) : "no database");
}

bool CSqliteJournal::Execute(const char* sql, std::string& error) {
    char* message = nullptr;
    if (Sqlite().sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    error = path + ": " + (message != nullptr ? message : "failed");
    Sqlite().sqlite3_free(message);
    return false;
}

// Another connection (a session on another thread, another program) may be
// setting the same new file up at this moment. The change of journal mode
// does not wait through the busy handler, so such a statement is tried again
// until the busy time is over.
bool CSqliteJournal::ExecuteWhenFree(const char* sql, std::string& error) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    for (;;) {
        if (Execute(sql, error)) return true;
        const int code = Sqlite().sqlite3_errcode(db) & 0xff;  // the primary code
        if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) ||
            std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool CSqliteJournal::Open(const std::string& filePath, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex);
    path = filePath;
    // Checked before anything is opened: a terminal or FIFO at the path is
    // never opened, another user's file never written.
    error = JournalFileProblem(path);
    if (!error.empty()) return false;
    if (LoadSqlite() == nullptr) {
        error = path + ": " + kSqliteMissingText;
        return false;
    }
    // The file is made private before SQLite sees it; an existing one is
    // used as it is, but never through a link, and only when it is still
    // the regular file just checked.
    struct stat checked {};
    const bool exists = lstat(path.c_str(), &checked) == 0;
    const int fileFlags = O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    int fd = exists ? open(path.c_str(), fileFlags)
                    : open(path.c_str(), fileFlags | O_CREAT | O_EXCL, kFileMode);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                   (!exists || (info.st_dev == checked.st_dev && info.st_ino == checked.st_ino));
    close(fd);
    if (!regular) {
        error = path + ": not a regular file";
        return false;
    }
    int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW;
    if (Sqlite().sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        error = Failure("cannot open");
        return false;
    }
    Sqlite().sqlite3_busy_handler(db, RetryWhileBusy, &busyUntil);
    // WAL lets readers go on while one writer writes; synchronous FULL
    // keeps a committed record through a power cut too.
    if (!ExecuteWhenFree("PRAGMA journal_mode=WAL", error)) return false;
    if (!Execute("PRAGMA synchronous=FULL", error)) return false;
    return CreateSchema(error) && ExecuteWhenFree(kCreateRecordServersTable, error);
}

namespace {

bool Exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// `path` as the file name of an SQLite URI: '%', '?' and '#' would end or
// change it, so every byte but a plain one is written %HH.
std::string UriPath(const std::string& path) {
    std::string text;
    for (unsigned char c : path) {
        if (std::isalnum(c) != 0 || c == '/' || c == '.' || c == '-' || c == '_' || c == '~') {
            text += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            text += escaped;
        }
    }
    return text;
}

}  // namespace

bool CSqliteJournal::OpenReadOnly(const std::string& filePath, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex);
    path = filePath;
    readOnly = true;
    struct stat checked {};
    if (lstat(path.c_str(), &checked) != 0) {
        error = errno == ENOENT
                    ? path +
                          ": no journal here: nothing has been recorded yet (a write or "
                          "varnel-cli journal init makes it)"
                    : path + ": " + std::strerror(errno);
        return false;
    }
    error = JournalFileProblem(path, true);
    if (!error.empty()) return false;
    if (LoadSqlite() == nullptr) {
        error = path + ": " + kSqliteMissingText;
        return false;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                         info.st_dev == checked.st_dev && info.st_ino == checked.st_ino;
    close(fd);
    if (!regular) {
        error = path + ": not a regular file";
        return false;
    }
    return ConnectReading(error) && CheckReadableVersion(error);
}

// A writer keeps a "-wal" file beside the journal while it has it open (and
// a crashed one leaves it, with records the file does not hold yet). With
// none the file holds everything and is read as it stands: a reader in WAL
// mode would make the "-wal" and "-shm" files and leave them. With one the
// reader shares the writer's index in "-shm" (read-only where this user may
// not write it); a "-wal" without its index is refused, as the index would
// have to be made.
bool CSqliteJournal::ConnectReading(std::string& error) {
    prepared.clear();
    if (db != nullptr) Sqlite().sqlite3_close_v2(db);
    db = nullptr;
    const bool writerFiles = Exists(path + "-wal");
    readAsItStands = !writerFiles;
    if (writerFiles && !Exists(path + "-shm")) {
        error = path +
                "-wal: records a writer left without their index (-shm), which a listing does "
                "not make; varnel-cli journal init takes them into the journal";
        return false;
    }
    std::string uri = "file:" + UriPath(path) + "?mode=ro";
    if (!writerFiles) uri += "&immutable=1";
    const int flags =
        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW;
    if (Sqlite().sqlite3_open_v2(uri.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        error = Failure("cannot open to read");
        return false;
    }
    Sqlite().sqlite3_busy_handler(db, RetryWhileBusy, &busyUntil);
    return true;
}

bool CSqliteJournal::WriterAppeared() const {
    return readAsItStands && Exists(path + "-wal");
}

// A listing changes no table: a file of this program's version is read, and
// one of an older version too where it holds the tables it had then;
// otherwise it is named with the command that brings it up to date.
bool CSqliteJournal::TableExists(const char* name) {
    sqlite3_stmt* raw = nullptr;
    if (Sqlite().sqlite3_prepare_v2(
            db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", -1, &raw,
            nullptr) != SQLITE_OK) {
        return false;
    }
    const Statement statement = Owned(raw);
    Sqlite().sqlite3_bind_text(raw, 1, name, -1, SQLITE_STATIC);
    return Sqlite().sqlite3_step(raw) == SQLITE_ROW;
}

bool CSqliteJournal::CheckReadableVersion(std::string& error) {
    sqlite3_stmt* raw = nullptr;
    int version = -1;
    if (Sqlite().sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &raw, nullptr) == SQLITE_OK) {
        const Statement statement = Owned(raw);
        if (Sqlite().sqlite3_step(raw) == SQLITE_ROW) version = Sqlite().sqlite3_column_int(raw, 0);
    }
    if (version < 0) {
        error = Failure("cannot read the schema version");
        return false;
    }
    if (version == kJournalSchemaVersion) return true;
    const std::string ours = std::to_string(kJournalSchemaVersion);
    if (version > kJournalSchemaVersion) {
        error = path + ": journal schema version " + std::to_string(version) +
                " is newer than this program's (" + ours + ")";
    } else if (version == 0) {
        error = path + ": holds no journal tables (varnel-cli journal init makes them)";
    } else if (TableExists("records") && TableExists("record_params")) {
        olderRecords = true;
        return true;
    } else {
        error = path + ": the journal is of schema version " + std::to_string(version) +
                ", older than this program's (" + ours +
                "); varnel-cli journal init brings it up to date keeping every record "
                "(nothing was changed)";
    }
    return false;
}

bool CSqliteJournal::CreateSchema(std::string& error) {
    // IMMEDIATE: two processes that open a new file at once do not both
    // create the tables.
    if (!ExecuteWhenFree("BEGIN IMMEDIATE", error)) return false;
    sqlite3_stmt* raw = nullptr;
    int version = -1;
    if (Sqlite().sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &raw, nullptr) == SQLITE_OK) {
        const Statement statement = Owned(raw);
        if (Sqlite().sqlite3_step(raw) == SQLITE_ROW) version = Sqlite().sqlite3_column_int(raw, 0);
    }
    std::string ignored;
    if (version < 0) {
        error = Failure("cannot read the schema version");
        Execute("ROLLBACK", ignored);
        return false;
    }
    if (version > kJournalSchemaVersion) {
        error = path + ": journal schema version " + std::to_string(version) +
                " is newer than this program's (" + std::to_string(kJournalSchemaVersion) + ")";
        Execute("ROLLBACK", ignored);
        return false;
    }
    auto makeTables = [&] {
        static const std::string revisions = std::string(kCreateRevisionsTable) + ")";
        std::vector<const char*> schema = {revisions.c_str()};
        schema.insert(schema.end(), std::begin(kSharedSchema), std::end(kSharedSchema));
        schema.push_back(kCreateForwardedTable);
        for (const char* sql : schema) {
            if (!Execute(sql, error)) return false;
        }
        return true;
    };
    bool made = true;
    if (version == 0) {
        made = makeTables();
    } else {
        // An older journal: each version's change, with every record kept.
        for (const SchemaUpgrade& upgrade : kSchemaUpgrades) {
            if (!made || upgrade.version <= version) continue;
            made = upgrade.sql == nullptr
                       ? makeTables()
                       : Execute(WithArrival(upgrade.sql, kArrival).c_str(), error);
        }
    }
    if (!made) {
        Execute("ROLLBACK", ignored);
        return false;
    }
    if (version != kJournalSchemaVersion) {
        std::string setVersion = "PRAGMA user_version=" + std::to_string(kJournalSchemaVersion);
        if (!Execute(setVersion.c_str(), error)) {
            Execute("ROLLBACK", ignored);
            return false;
        }
    }
    return Execute("COMMIT", error);
}

// Saves that arrive while a transaction is being written wait for it, and
// the first of them then writes all of them in one transaction: eight
// sessions of one import share each sync of the file instead of queueing
// for eight. The writer also takes the saves that arrive while it writes
// its rows, up to its commit: the first save of a moment (the opening
// records of sessions that start together) no longer commits alone while
// the others wait for its sync. A save still returns only once its own
// record is committed.
bool CSqliteJournal::Save(const JournalRecord& record, std::string& error) {
    PendingSave mine;
    mine.record = &record;
    const bool saved = Enqueue(mine);
    error = mine.error;
    return saved;
}

bool CSqliteJournal::SaveFor(const JournalRecord& record, const std::string& server,
                             std::string& error) {
    PendingSave mine;
    mine.record = &record;
    mine.server = &server;
    const bool saved = Enqueue(mine);
    error = mine.error;
    return saved;
}

bool CSqliteJournal::Enqueue(PendingSave& mine) {
    std::unique_lock<std::mutex> queue(queueMutex);
    waiting.push_back(&mine);
    queueChanged.wait(queue, [&] { return mine.done || !writing; });
    if (!mine.done) {
        writing = true;
        queue.unlock();
        const std::vector<PendingSave*> batch = SaveTogether();
        queue.lock();
        writing = false;
        for (PendingSave* save : batch) save->done = true;
        queueChanged.notify_all();
    }
    return mine.saved;
}

std::vector<CSqliteJournal::PendingSave*> CSqliteJournal::TakeWaiting() {
    std::lock_guard<std::mutex> queue(queueMutex);
    std::vector<PendingSave*> taken;
    taken.swap(waiting);
    return taken;
}

std::vector<CSqliteJournal::PendingSave*> CSqliteJournal::SaveTogether() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<PendingSave*> batch = TakeWaiting();
    if (db == nullptr) {
        for (PendingSave* save : batch) save->error = "journal not open";
        return batch;
    }
    std::string error;
    bool saved = Execute("BEGIN IMMEDIATE", error);
    // Those that arrived while the first rows were written join once, so
    // that a stream of saves cannot keep the first writer from its commit.
    bool joined = false;
    for (size_t i = 0; saved && i < batch.size(); ++i) {
        saved = WriteRecord(*batch[i]->record, batch[i]->server, error);
        if (saved && !joined && i + 1 == batch.size()) {
            joined = true;
            const std::vector<PendingSave*> late = TakeWaiting();
            batch.insert(batch.end(), late.begin(), late.end());
        }
    }
    if (saved) saved = Execute("COMMIT", error);
    if (saved) {
        for (PendingSave* save : batch) save->saved = true;
        return batch;
    }
    std::string ignored;
    Execute("ROLLBACK", ignored);
    if (batch.size() == 1) {
        batch.front()->error = error;
        return batch;
    }
    // One record that cannot be written does not cost the others theirs:
    // each is tried again on its own.
    for (PendingSave* save : batch) SaveAlone(*save);
    return batch;
}

// One record in a transaction of its own; the caller holds the lock.
void CSqliteJournal::SaveAlone(PendingSave& save) {
    std::string ignored;
    if (!Execute("BEGIN IMMEDIATE", save.error)) return;
    if (!WriteRecord(*save.record, save.server, save.error)) {
        Execute("ROLLBACK", ignored);
        return;
    }
    save.saved = Execute("COMMIT", save.error);
    if (!save.saved) Execute("ROLLBACK", ignored);
}

// The record's statements inside the caller's transaction.
bool CSqliteJournal::WriteRecord(const JournalRecord& record, const std::string* server,
                                 std::string& error) {
    auto fail = [&](const std::string& what) {
        error = Failure(what);
        return false;
    };
    if (server != nullptr) {
        sqlite3_stmt* raw = Prepared(kInsertRecordServer);
        if (raw == nullptr) return fail("save");
        const ResetOnExit done(raw);
        BindText(raw, 1, record.uuid);
        BindText(raw, 2, *server);
        if (Sqlite().sqlite3_step(raw) != SQLITE_DONE) return fail("save");
    }
    sqlite3_stmt* raw = Prepared(InsertRevisionSql());
    if (raw == nullptr) return fail("save");
    const ResetOnExit insertRevisionDone(raw);
    const std::string* texts[] = {&record.uuid,      nullptr,
                                  &record.started,   &record.ended,
                                  &record.host,      &record.user,
                                  &record.port,      &record.devicePath,
                                  &record.usbSerial, &record.usbPortPath,
                                  &record.unitId,    &record.operation,
                                  &record.result,    &record.reason,
                                  &record.verify,    &record.backupPath};
    for (int i = 0; i < static_cast<int>(std::size(texts)); ++i) {
        if (texts[i] != nullptr) BindText(raw, i + 1, *texts[i]);
    }
    Sqlite().sqlite3_bind_int64(raw, 2, record.revision);
    Sqlite().sqlite3_bind_int64(raw, 17, record.durationMs);
    BindText(raw, 18, record.unitSource);
    Sqlite().sqlite3_bind_int64(raw, 19, record.unitRow);
    BindText(raw, 20, record.reasonCode);
    BindText(raw, 21, record.retryOf);
    if (Sqlite().sqlite3_step(raw) != SQLITE_DONE) return fail("save");
    if (Sqlite().sqlite3_changes(db) == 0) return true;  // this revision is kept already

    raw = Prepared(InsertParamSql());
    if (raw == nullptr) return fail("save");
    const ResetOnExit insertDone(raw);
    for (size_t i = 0; i < record.params.size(); ++i) {
        const JournalParam& param = record.params[i];
        Sqlite().sqlite3_reset(raw);
        BindText(raw, 1, record.uuid);
        Sqlite().sqlite3_bind_int64(raw, 2, record.revision);
        Sqlite().sqlite3_bind_int64(raw, 3, static_cast<int64_t>(i));
        BindText(raw, 4, param.name);
        BindText(raw, 5, param.before);
        BindText(raw, 6, param.written);
        BindText(raw, 7, param.after);
        if (Sqlite().sqlite3_step(raw) != SQLITE_DONE) return fail("save");
    }
    return true;
}

bool CSqliteJournal::LoadRecords(const std::string& sql, const std::vector<std::string>& arguments,
                                 std::vector<JournalRecord>& records, std::string& error,
                                 const char* paramsSql) {
    sqlite3_stmt* raw = nullptr;
    if (Sqlite().sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
        error = Failure("list");
        return false;
    }
    const Statement statement = Owned(raw);
    for (size_t i = 0; i < arguments.size(); ++i)
        BindText(raw, static_cast<int>(i) + 1, arguments[i]);
    int step;
    while ((step = Sqlite().sqlite3_step(raw)) == SQLITE_ROW) {
        JournalRecord record;
        int c = 0;
        record.uuid = ColumnText(raw, c++);
        record.revision = Sqlite().sqlite3_column_int64(raw, c++);
        for (std::string* text :
             {&record.started, &record.ended, &record.host, &record.user, &record.port,
              &record.devicePath, &record.usbSerial, &record.usbPortPath, &record.unitId,
              &record.operation, &record.result, &record.reason, &record.verify,
              &record.backupPath}) {
            *text = ColumnText(raw, c++);
        }
        record.durationMs = Sqlite().sqlite3_column_int64(raw, c++);
        record.unitSource = ColumnText(raw, c++);
        record.unitRow = Sqlite().sqlite3_column_int64(raw, c++);
        record.reasonCode = ColumnText(raw, c++);
        record.retryOf = ColumnText(raw, c++);
        records.push_back(std::move(record));
    }
    if (step != SQLITE_DONE) {
        error = Failure("list");
        return false;
    }

    raw = nullptr;
    if (paramsSql == nullptr) {
        paramsSql =
            "SELECT name, before_value, written_value, after_value"
            " FROM record_revision_params WHERE record_uuid = ?1 AND revision = ?2"
            " ORDER BY position";
    }
    if (Sqlite().sqlite3_prepare_v2(db, paramsSql, -1, &raw, nullptr) != SQLITE_OK) {
        error = Failure("list");
        return false;
    }
    const Statement params = Owned(raw);
    for (JournalRecord& record : records) {
        Sqlite().sqlite3_reset(raw);
        BindText(raw, 1, record.uuid);
        Sqlite().sqlite3_bind_int64(raw, 2, record.revision);
        while ((step = Sqlite().sqlite3_step(raw)) == SQLITE_ROW) {
            record.params.push_back(
                {ColumnText(raw, 0), ColumnText(raw, 1), ColumnText(raw, 2), ColumnText(raw, 3)});
        }
        if (step != SQLITE_DONE) {
            error = Failure("list");
            return false;
        }
    }
    return true;
}

bool CSqliteJournal::List(const JournalFilter& filter, std::vector<JournalRecord>& records,
                          std::string& error) {
    std::lock_guard<std::mutex> lock(mutex);
    if (db == nullptr) {
        error = "journal not open";
        return false;
    }
    std::string sql = std::string("SELECT ") + kRecordColumns + " FROM record_revisions r" +
                      kLatestRevision + WithPlaceholders(kRecordFilter, '?') +
                      WithArrival(kRecordOrder, kArrival);
    // A file of schema 1 or 2 held one row per record (its latest) and its
    // parameters by record alone: read in the same columns, without codes.
    const char* paramsSql = nullptr;
    if (olderRecords) {
        sql = std::string("SELECT ") + kRecordColumns +
              " FROM (SELECT *, rowid AS arrival, '' AS reason_code, '' AS retry_of FROM records) r"
              " WHERE 1 = 1" +
              WithPlaceholders(kRecordFilter, '?') + " ORDER BY r.started, r.arrival";
        paramsSql =
            "SELECT name, before_value, written_value, after_value FROM record_params"
            " WHERE record_uuid = ?1 AND ?2 = ?2 ORDER BY position";
    }
    const std::vector<std::string> arguments = {filter.unitId,    filter.port,      filter.since,
                                                filter.result,    filter.until,     filter.host,
                                                filter.operation, filter.reasonCode};
    // A writer that opened the file since it was opened here has it in WAL
    // mode: read beside it, as it is read with one.
    if (readOnly && WriterAppeared() && !ConnectReading(error)) return false;
    // One read transaction: the records and their parameters agree.
    const size_t given = records.size();
    auto load = [&] {
        records.erase(records.begin() + static_cast<std::ptrdiff_t>(given), records.end());
        if (!Execute("BEGIN", error)) return false;
        bool done = LoadRecords(sql, arguments, records, error, paramsSql);
        std::string ignored;
        Execute(done ? "COMMIT" : "ROLLBACK", ignored);
        return done;
    };
    if (!load()) return false;
    // One that opened it meanwhile may have moved pages under a read without
    // locks: read again with the writer's locks.
    if (readOnly && WriterAppeared()) return ConnectReading(error) && load();
    return true;
}

bool CSqliteJournal::Report(const ReportQuery& query, JournalReport& report, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex);
    if (db == nullptr) {
        error = "journal not open";
        return false;
    }
    // The report's SQL reads the current tables; a file of an older schema
    // read as it stands (a read-only open) has only its one row per record.
    if (olderRecords) {
        error = path + ": the journal is of a schema version older than this program's (" +
                std::to_string(kJournalSchemaVersion) +
                "), which its report needs; varnel-cli journal init brings it up to date keeping "
                "every record (nothing was changed)";
        return false;
    }
    // A writer that opened the file since it was opened here has it in WAL
    // mode: read beside it, as a listing does.
    if (readOnly && WriterAppeared() && !ConnectReading(error)) return false;
    auto run = [&](const std::string& sql, const std::vector<std::string>& arguments,
                   ReportRows& rows, std::string& failure) {
        sqlite3_stmt* raw = nullptr;
        if (Sqlite().sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
            Sqlite().sqlite3_finalize(raw);
            failure = Failure("report");
            return false;
        }
        const Statement statement = Owned(raw);
        for (size_t i = 0; i < arguments.size(); ++i) {
            BindText(raw, static_cast<int>(i) + 1, arguments[i]);
        }
        int step;
        while ((step = Sqlite().sqlite3_step(raw)) == SQLITE_ROW) {
            std::vector<ReportCell> row;
            for (int c = 0; c < Sqlite().sqlite3_column_count(raw); ++c) {
                if (Sqlite().sqlite3_column_type(raw, c) == SQLITE_NULL) {
                    row.emplace_back();
                } else {
                    row.emplace_back(ColumnText(raw, c));
                }
            }
            rows.push_back(std::move(row));
        }
        if (step != SQLITE_DONE) {
            failure = Failure("report");
            return false;
        }
        return true;
    };
    // One read transaction: every figure is of the same records.
    auto count = [&] {
        if (!Execute("BEGIN", error)) return false;
        const bool done = RunReportQueries(query, '?', kArrival, run, report, error);
        std::string ignored;
        Execute(done ? "COMMIT" : "ROLLBACK", ignored);
        return done;
    };
    if (!count()) return false;
    // A writer that opened the file meanwhile may have moved pages under a
    // read without locks: counted again with the writer's locks.
    if (readOnly && WriterAppeared()) return ConnectReading(error) && count();
    return true;
}

bool CSqliteJournal::PendingRecords(const std::string& server, std::vector<JournalRecord>& records,
                                    std::string& error, const JournalFilter& filter) {
    std::lock_guard<std::mutex> lock(mutex);
    if (olderRecords) {
        error = path +
                ": the journal is of an older schema; varnel-cli journal init brings it up to date";
        return false;
    }
    // The filter's placeholders are ?1 to ?8; the server is ?9.
    std::string sql = std::string("SELECT ") + kRecordColumns +
                      " FROM record_revisions r"
                      " JOIN record_servers s ON s.uuid = r.uuid AND s.server = ?9"
                      " LEFT JOIN forwarded f ON f.uuid = r.uuid" +
                      kLatestRevision + " AND (f.revision IS NULL OR f.revision < r.revision)" +
                      WithPlaceholders(kRecordFilter, '?') + WithArrival(kRecordOrder, kArrival);
    if (!Execute("BEGIN", error)) return false;
    bool done = LoadRecords(sql,
                            {filter.unitId, filter.port, filter.since, filter.result, filter.until,
                             filter.host, filter.operation, filter.reasonCode, server},
                            records, error);
    std::string ignored;
    Execute(done ? "COMMIT" : "ROLLBACK", ignored);
    return done;
}

// One statement that writes: prepared, given its values by `bind`, run to
// its end. The caller holds the lock.
bool CSqliteJournal::RunWrite(const char* sql, const std::function<void(sqlite3_stmt*)>& bind,
                              const char* what, std::string& error) {
    sqlite3_stmt* raw = nullptr;
    if (Sqlite().sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
        error = Failure(what);
        return false;
    }
    const Statement statement = Owned(raw);
    bind(raw);
    if (Sqlite().sqlite3_step(raw) != SQLITE_DONE) {
        error = Failure(what);
        return false;
    }
    return true;
}

bool CSqliteJournal::MarkAllForwarded(const std::vector<JournalRecord>& records,
                                      std::string& error) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!Execute("BEGIN IMMEDIATE", error)) return false;
    for (const JournalRecord& record : records) {
        if (!MarkOneForwarded(record.uuid, record.revision, error)) {
            std::string ignored;
            Execute("ROLLBACK", ignored);
            return false;
        }
    }
    return Execute("COMMIT", error);
}

bool CSqliteJournal::MarkOneForwarded(const std::string& uuid, int64_t revision,
                                      std::string& error) {
    return RunWrite(
        "INSERT INTO forwarded (uuid, revision) VALUES (?1, ?2)"
        " ON CONFLICT (uuid) DO UPDATE SET revision = excluded.revision"
        " WHERE excluded.revision > forwarded.revision",
        [&](sqlite3_stmt* raw) {
            BindText(raw, 1, uuid);
            Sqlite().sqlite3_bind_int64(raw, 2, revision);
        },
        "mark sent", error);
}

bool CSqliteJournal::ClaimUnitRow(const UnitPool& pool, const std::string& recordUuid, int64_t& row,
                                  std::string& error) {
    std::lock_guard<std::mutex> lock(mutex);
    row = 0;
    // IMMEDIATE: the row read as free is still free when it is taken, also
    // with another station process on the same file.
    if (!Execute("BEGIN IMMEDIATE", error)) return false;
    std::string ignored;
    auto fail = [&](const std::string& what) {
        error = Failure(what);
        Execute("ROLLBACK", ignored);
        return false;
    };
    // What is taken: the pool's rows by content, and this file's rows that
    // an older journal took by number.
    std::set<std::string> takenKeys;
    std::set<int64_t> takenNumbers;
    const std::pair<const char*, const std::string*> queries[] = {
        {"SELECT row_key FROM unit_claims WHERE pool = ?1", &pool.name},
        {"SELECT row_number FROM unit_rows WHERE source = ?1", &pool.source},
    };
    for (const auto& [sql, argument] : queries) {
        sqlite3_stmt* raw = nullptr;
        if (Sqlite().sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK)
            return fail("claim a row");
        const Statement statement = Owned(raw);
        BindText(raw, 1, *argument);
        int step;
        while ((step = Sqlite().sqlite3_step(raw)) == SQLITE_ROW) {
            if (argument == &pool.name) {
                takenKeys.insert(ColumnText(raw, 0));
            } else {
                takenNumbers.insert(Sqlite().sqlite3_column_int64(raw, 0));
            }
        }
        if (step != SQLITE_DONE) return fail("claim a row");
    }
    int64_t free = 0;
    for (size_t i = 0; i < pool.rowKeys.size(); ++i) {
        const int64_t number = static_cast<int64_t>(i) + 1;
        if (takenKeys.count(pool.rowKeys[i]) == 0 && takenNumbers.count(number) == 0) {
            free = number;
            break;
        }
    }
    if (free == 0) return Execute("COMMIT", error);
    if (!RunWrite(
            "INSERT INTO unit_claims (pool, row_key, record_uuid) VALUES (?1, ?2, ?3)",
            [&](sqlite3_stmt* raw) {
                BindText(raw, 1, pool.name);
                BindText(raw, 2, pool.rowKeys[static_cast<size_t>(free - 1)]);
                BindText(raw, 3, recordUuid);
            },
            "claim a row", error)) {
        Execute("ROLLBACK", ignored);
        return false;
    }
    if (!Execute("COMMIT", error)) return false;
    row = free;
    return true;
}

bool CSqliteJournal::ReleaseUnitRow(const UnitPool& pool, int64_t row,
                                    const std::string& recordUuid, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex);
    if (row < 1 || row > static_cast<int64_t>(pool.rowKeys.size())) return true;
    return RunWrite(
        "DELETE FROM unit_claims WHERE pool = ?1 AND row_key = ?2 AND record_uuid = ?3",
        [&](sqlite3_stmt* raw) {
            BindText(raw, 1, pool.name);
            BindText(raw, 2, pool.rowKeys[static_cast<size_t>(row - 1)]);
            BindText(raw, 3, recordUuid);
        },
        "release a row", error);
}
