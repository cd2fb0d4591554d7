#include "journal/pg_journal.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "journal/connection_text.h"
#include "journal/pq_calls.h"
#include "journal/record_sql.h"
#include "journal/report_queries.h"

namespace {

// A station on a line must not hang on a server that does not answer: the
// connection, each statement on the server and each wait for an answer
// have a limit, and a connection that goes quiet is found by keepalives
// and a limit on unacknowledged data (a server gone from the network).
// The connection text may set its own values for these.
constexpr char kConnectTimeoutSeconds[] = "5";
constexpr auto kAnswerLimit = std::chrono::seconds(10);
constexpr char kStatementTimeout[] = "SET statement_timeout = '8s'";
const char* const kLimitKeys[] = {"connect_timeout",     "keepalives",       "keepalives_idle",
                                  "keepalives_interval", "keepalives_count", "tcp_user_timeout"};
const char* const kLimitValues[] = {kConnectTimeoutSeconds, "1", "5", "2", "2", "10000"};
// Key for the lock that keeps two owners from making the schema at once.
constexpr char kSchemaLockKey[] = "727356001";

// The server's own column beside the shared ones: the order of arrival, for
// records that started in the same millisecond.
constexpr char kRevisionsArrival[] = ", arrival BIGSERIAL)";
constexpr char kArrival[] = "arrival";

// Unit rows are claimed and given back through functions of the journal's
// owner: a station's role may not write the claims itself. `%S` is the
// schema the functions work in (quoted by the server), so that no search
// path of the caller's can change what they touch.
//
// The claim: the first row (in the file's order) whose content the pool has
// not handed out, nor an older journal by its number in this file, is
// inserted; a station that meets another's claim of the same row (the
// primary key: it waits for that transaction) looks again. Arguments: the
// file, the pool, the rows' contents, the record.
constexpr char kCreateClaimFunction[] =
    "CREATE OR REPLACE FUNCTION varnel_claim_unit_row(TEXT, TEXT, TEXT[], TEXT) RETURNS BIGINT"
    " LANGUAGE plpgsql SECURITY DEFINER SET search_path = %S, pg_temp AS $claim$"
    " DECLARE free BIGINT;"
    " BEGIN"
    "  LOOP"
    "   SELECT min(k.n) INTO free FROM unnest($3) WITH ORDINALITY AS k(content, n)"
    "    WHERE NOT EXISTS (SELECT 1 FROM unit_claims c WHERE c.pool = $2 AND c.row_key = k.content)"
    "    AND NOT EXISTS (SELECT 1 FROM unit_rows u WHERE u.source = $1 AND u.row_number = k.n);"
    "   IF free IS NULL THEN RETURN 0; END IF;"
    "   INSERT INTO unit_claims (pool, row_key, record_uuid) VALUES ($2, $3[free], $4)"
    "    ON CONFLICT DO NOTHING;"
    "   IF FOUND THEN RETURN free; END IF;"
    "  END LOOP;"
    " END $claim$";
constexpr char kCreateReleaseFunction[] =
    "CREATE OR REPLACE FUNCTION varnel_release_unit_row(TEXT, TEXT, TEXT) RETURNS VOID"
    " LANGUAGE sql SECURITY DEFINER SET search_path = %S, pg_temp AS"
    " 'DELETE FROM unit_claims WHERE pool = $1 AND row_key = $2 AND record_uuid = $3'";
constexpr const char* kFunctionsPrivate[] = {
    "REVOKE ALL ON FUNCTION varnel_claim_unit_row(TEXT, TEXT, TEXT[], TEXT) FROM PUBLIC",
    "REVOKE ALL ON FUNCTION varnel_release_unit_row(TEXT, TEXT, TEXT) FROM PUBLIC",
};

// `texts` as a PostgreSQL array value: each element quoted, its quotes and
// backslashes escaped (the value is bound, never part of the statement).
std::string ArrayValue(const std::vector<std::string>& texts) {
    std::string value = "{";
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) value += ",";
        value += '"';
        for (char c : texts[i]) {
            if (c == '"' || c == '\\') value += '\\';
            value += c;
        }
        value += '"';
    }
    return value + "}";
}

// libpq's messages end with a newline and may span lines: one line here.
std::string OneLine(const char* text) {
    // Null gives empty text; "a\nb\n" becomes "a b".
    std::string line = text != nullptr ? text : "";
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

}  // namespace

void PqResultDeleter::operator()(pg_result* result) const {
    pq->PQclear(result);
}

// The server's notices (NOTICE, WARNING) are not the user's business: they
// go to the owner's sink, which shows them only when asked to (--trace).
void CPgJournal::TakeNotice(void* self, const char* message) {
    auto* journal = static_cast<CPgJournal*>(self);
    if (journal->noticeSink) journal->noticeSink(journal->described + ": " + OneLine(message));
}

CPgJournal::CPgJournal(std::string connectionText)
    : connection(std::move(connectionText)),
      described(RedactConnection(connection)),
      problem(ConnectionTextProblem(connection)) {}

CPgJournal::~CPgJournal() {
    Drop();
}

// conn is only ever set through pq, so pq is there whenever conn is not null. Clearing conn lets
// this be called again without finishing a connection twice. The destructor calls it while pq
// still exists.
void CPgJournal::Drop() {
    if (conn != nullptr) pq->PQfinish(conn);
    conn = nullptr;
}

bool CPgJournal::Connect(std::string& error) {
    std::lock_guard<std::mutex> lock(mutex);
    return ConnectLocked(error);
}

bool CPgJournal::ConnectLocked(std::string& error) {
    if (conn != nullptr && pq->PQstatus(conn) == CONNECTION_OK) return true;
    if (!ConnectUnchecked(error)) return false;
    if (!CheckSchema(error)) {
        Drop();
        return false;
    }
    return true;
}

bool CPgJournal::ConnectUnchecked(std::string& error) {
    Drop();
    // A text that holds a password or cannot be read safely is not used:
    // libpq's messages about it could quote it.
    if (!problem.empty()) {
        error = described + ": " + problem;
        return false;
    }
    if (pq == nullptr) pq = LoadPq();
    if (pq == nullptr) {
        error = described + ": " + kPqMissingText;
        return false;
    }
    // The connection text goes in as the one expanded value of dbname, last,
    // so that a URI and a key=value string both work and what the text
    // sets wins over the limits before it.
    std::vector<const char*> keys(std::begin(kLimitKeys), std::end(kLimitKeys));
    std::vector<const char*> values(std::begin(kLimitValues), std::end(kLimitValues));
    keys.insert(keys.end(), {"application_name", "dbname", nullptr});
    values.insert(values.end(), {"varnel", connection.c_str(), nullptr});
    conn = pq->PQconnectdbParams(keys.data(), values.data(), 1);
    if (conn == nullptr || pq->PQstatus(conn) != CONNECTION_OK) {
        error = described + ": " +
                (conn != nullptr ? OneLine(pq->PQerrorMessage(conn)) : "out of memory");
        Drop();
        return false;
    }
    pq->PQsetNoticeProcessor(conn, &CPgJournal::TakeNotice, this);
    if (!Run(kStatementTimeout, {}, error)) {
        Drop();
        return false;
    }
    return true;
}

// A station only reads the schema's version: making or upgrading the
// tables is `varnel-cli journal init`, by the journal's owner.
bool CPgJournal::CheckSchema(std::string& error) {
    std::string missing;
    Answer result = Execute("SELECT max(version) FROM varnel_schema", {}, missing);
    if (!result && conn == nullptr) {
        error = missing;  // the connection went: not a question of the tables
        return false;
    }
    int version = 0;
    if (result && !pq->PQgetisnull(result.get(), 0, 0)) {
        version = std::atoi(pq->PQgetvalue(result.get(), 0, 0));
    }
    if (version == kJournalSchemaVersion) return true;
    if (version > kJournalSchemaVersion) {
        error = described + ": journal schema version " + std::to_string(version) +
                " is newer than this program's (" + std::to_string(kJournalSchemaVersion) + ")";
        return false;
    }
    error = described + ": the journal " +
            (version == 0 ? std::string("has no tables")
                          : "is of schema version " + std::to_string(version)) +
            "; its owner makes them with: varnel-cli journal init";
    return false;
}

bool CPgJournal::Init(std::string& error) {
    std::lock_guard<std::mutex> lock(mutex);
    // Connected without the check: the tables may not be there yet.
    if ((conn == nullptr || pq->PQstatus(conn) != CONNECTION_OK) && !ConnectUnchecked(error)) {
        return false;
    }
    if (!CreateSchema(error) || !CheckSchema(error)) {
        Drop();
        return false;
    }
    return true;
}

CPgJournal::Answer CPgJournal::Execute(const char* sql, const std::vector<std::string>& arguments,
                                       std::string& error) {
    std::vector<const char*> values;
    for (const std::string& argument : arguments) values.push_back(argument.c_str());
    if (conn == nullptr) {
        error = described + ": not connected";
        return Answer(nullptr, PqResultDeleter{pq});
    }
    if (pq->PQsendQueryParams(conn, sql, static_cast<int>(values.size()), nullptr, values.data(),
                              nullptr, nullptr, 0) == 0) {
        error = described + ": " + OneLine(pq->PQerrorMessage(conn));
        return Answer(nullptr, PqResultDeleter{pq});
    }
    // The answer is awaited here, not in libpq, so that the wait has an
    // end: a server that stopped (SIGSTOP) keeps its sockets open and
    // answers nothing, and no limit of the server's own can fire then.
    const auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
    PGresult* last = nullptr;
    for (;;) {
        while (pq->PQisBusy(conn) != 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd socket{pq->PQsocket(conn), POLLIN, 0};
            const int ready =
                left.count() > 0 ? poll(&socket, 1, static_cast<int>(left.count())) : 0;
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) {
                if (last != nullptr) pq->PQclear(last);
                error =
                    described + ": no answer within " + std::to_string(kAnswerLimit.count()) + " s";
                Drop();  // the connection's state is unknown: a new one next time
                return Answer(nullptr, PqResultDeleter{pq});
            }
            if (pq->PQconsumeInput(conn) == 0) break;
        }
        PGresult* next = pq->PQgetResult(conn);
        if (next == nullptr) break;
        if (last != nullptr) pq->PQclear(last);
        last = next;
    }
    ExecStatusType status = last != nullptr ? pq->PQresultStatus(last) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        error = described + ": " + OneLine(pq->PQerrorMessage(conn));
        if (last != nullptr) pq->PQclear(last);
        // A broken connection is made again on the next call.
        if (pq->PQstatus(conn) != CONNECTION_OK) Drop();
        return Answer(nullptr, PqResultDeleter{pq});
    }
    return Answer(last, PqResultDeleter{pq});
}

bool CPgJournal::Run(const char* sql, const std::vector<std::string>& arguments, std::string& error,
                     int* changed) {
    Answer result = Execute(sql, arguments, error);
    if (!result) return false;
    if (changed != nullptr) *changed = std::atoi(pq->PQcmdTuples(result.get()));
    return true;
}

// Makes the tables, or upgrades older ones, in one transaction; two owners
// at once wait for each other.
bool CPgJournal::CreateSchema(std::string& error) {
    std::string ignored;
    if (!Run("BEGIN", {}, error)) return false;
    auto fail = [&] {
        if (conn != nullptr) Run("ROLLBACK", {}, ignored);
        return false;
    };
    if (!Run("SELECT pg_advisory_xact_lock($1::bigint)", {kSchemaLockKey}, error)) return fail();
    if (!Run("CREATE TABLE IF NOT EXISTS varnel_schema (version INTEGER NOT NULL)", {}, error)) {
        return fail();
    }
    Answer result = Execute("SELECT max(version) FROM varnel_schema", {}, error);
    if (!result) return fail();
    const int version =
        pq->PQgetisnull(result.get(), 0, 0) ? 0 : std::atoi(pq->PQgetvalue(result.get(), 0, 0));
    if (version > kJournalSchemaVersion) {
        error = described + ": journal schema version " + std::to_string(version) +
                " is newer than this program's (" + std::to_string(kJournalSchemaVersion) + ")";
        return fail();
    }
    auto makeTables = [&] {
        static const std::string revisions = std::string(kCreateRevisionsTable) + kRevisionsArrival;
        std::vector<const char*> schema = {revisions.c_str()};
        schema.insert(schema.end(), std::begin(kSharedSchema), std::end(kSharedSchema));
        for (const char* sql : schema) {
            if (!Run(sql, {}, error)) return false;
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
                       : Run(WithArrival(upgrade.sql, kArrival).c_str(), {}, error);
        }
    }
    if (!made) return fail();
    // The functions are made anew each time, in the schema the tables are in.
    Answer schema = Execute("SELECT quote_ident(current_schema())", {}, error);
    if (!schema) return fail();
    if (pq->PQntuples(schema.get()) != 1 || pq->PQgetisnull(schema.get(), 0, 0)) {
        error = described + ": no schema to make the journal in";
        return fail();
    }
    const std::string schemaName = pq->PQgetvalue(schema.get(), 0, 0);
    for (const char* function : {kCreateClaimFunction, kCreateReleaseFunction}) {
        std::string sql = function;
        sql.replace(sql.find("%S"), 2, schemaName);
        if (!Run(sql.c_str(), {}, error)) return fail();
    }
    for (const char* sql : kFunctionsPrivate) {
        if (!Run(sql, {}, error)) return fail();
    }
    if (version != kJournalSchemaVersion &&
        !Run("INSERT INTO varnel_schema (version) VALUES ($1::integer)",
             {std::to_string(kJournalSchemaVersion)}, error)) {
        return fail();
    }
    return Run("COMMIT", {}, error) || fail();
}

bool CPgJournal::Save(const JournalRecord& record, std::string& error) {
    return SaveAll({record}, error);
}

// One transaction for every record given: the records a forwarder found
// waiting go in one round of the server's commit, not one each.
bool CPgJournal::SaveAll(const std::vector<JournalRecord>& records, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!ConnectLocked(error)) return false;
    std::string ignored;
    auto fail = [&] {
        if (conn != nullptr) Run("ROLLBACK", {}, ignored);
        return false;
    };
    if (!Run("BEGIN", {}, error)) return fail();
    for (const JournalRecord& record : records) {
        if (!WriteRecord(record, error)) return fail();
    }
    return Run("COMMIT", {}, error) || fail();
}

bool CPgJournal::WriteRecord(const JournalRecord& record, std::string& error) {
    int changed = 0;
    static const std::string insert =
        std::string(kRecordInsertColumns) +
        " VALUES ($1,$2::bigint,$3,$4,$5,$6,$7,$8,$9,$10,$11,$12,$13,$14,$15,$16,$17::bigint,"
        " $18,$19::bigint,$20,$21)" +
        kRevisionKeptOnce;
    if (!Run(insert.c_str(),
             {record.uuid,
              std::to_string(record.revision),
              record.started,
              record.ended,
              record.host,
              record.user,
              record.port,
              record.devicePath,
              record.usbSerial,
              record.usbPortPath,
              record.unitId,
              record.operation,
              record.result,
              record.reason,
              record.verify,
              record.backupPath,
              std::to_string(record.durationMs),
              record.unitSource,
              std::to_string(record.unitRow),
              record.reasonCode,
              record.retryOf},
             error, &changed)) {
        return false;
    }
    if (changed == 0) return true;  // this revision is kept already
    static const std::string insertParam =
        std::string(kInsertRevisionParam) + " VALUES ($1, $2::bigint, $3::integer, $4, $5, $6, $7)";
    for (size_t i = 0; i < record.params.size(); ++i) {
        const JournalParam& param = record.params[i];
        if (!Run(insertParam.c_str(),
                 {record.uuid, std::to_string(record.revision), std::to_string(i), param.name,
                  param.before, param.written, param.after},
                 error)) {
            return false;
        }
    }
    return true;
}

bool CPgJournal::List(const JournalFilter& filter, std::vector<JournalRecord>& records,
                      std::string& error) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!ConnectLocked(error)) return false;
    static const std::string sql = std::string("SELECT ") + kRecordColumns +
                                   ", p.name, p.before_value, p.written_value, p.after_value"
                                   " FROM record_revisions r LEFT JOIN record_revision_params p"
                                   " ON p.record_uuid = r.uuid AND p.revision = r.revision" +
                                   kLatestRevision + WithPlaceholders(kRecordFilter, '$') +
                                   WithArrival(kRecordOrder, kArrival) + ", p.position";
    Answer result = Execute(sql.c_str(),
                            {filter.unitId, filter.port, filter.since, filter.result, filter.until,
                             filter.host, filter.operation, filter.reasonCode},
                            error);
    if (!result) return false;
    PGresult* rows = result.get();
    for (int i = 0; i < pq->PQntuples(rows); ++i) {
        std::string uuid = pq->PQgetvalue(rows, i, 0);
        if (records.empty() || records.back().uuid != uuid) {
            JournalRecord record;
            int c = 0;
            record.uuid = pq->PQgetvalue(rows, i, c++);
            record.revision = std::atoll(pq->PQgetvalue(rows, i, c++));
            for (std::string* text :
                 {&record.started, &record.ended, &record.host, &record.user, &record.port,
                  &record.devicePath, &record.usbSerial, &record.usbPortPath, &record.unitId,
                  &record.operation, &record.result, &record.reason, &record.verify,
                  &record.backupPath}) {
                *text = pq->PQgetvalue(rows, i, c++);
            }
            record.durationMs = std::atoll(pq->PQgetvalue(rows, i, c++));
            record.unitSource = pq->PQgetvalue(rows, i, c++);
            record.unitRow = std::atoll(pq->PQgetvalue(rows, i, c++));
            record.reasonCode = pq->PQgetvalue(rows, i, c++);
            record.retryOf = pq->PQgetvalue(rows, i, c++);
            records.push_back(std::move(record));
        }
        constexpr int p = kRecordColumnCount;  // the parameter's columns follow the record's
        if (!pq->PQgetisnull(rows, i, p)) {
            records.back().params.push_back(
                {pq->PQgetvalue(rows, i, p), pq->PQgetvalue(rows, i, p + 1),
                 pq->PQgetvalue(rows, i, p + 2), pq->PQgetvalue(rows, i, p + 3)});
        }
    }
    return true;
}

bool CPgJournal::Report(const ReportQuery& query, JournalReport& report, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!ConnectLocked(error)) return false;
    auto run = [&](const std::string& sql, const std::vector<std::string>& arguments,
                   ReportRows& rows, std::string& failure) {
        Answer result = Execute(sql.c_str(), arguments, failure);
        if (!result) return false;
        PGresult* answer = result.get();
        for (int i = 0; i < pq->PQntuples(answer); ++i) {
            std::vector<ReportCell> row;
            for (int c = 0; c < pq->PQnfields(answer); ++c) {
                if (pq->PQgetisnull(answer, i, c)) {
                    row.emplace_back();
                } else {
                    row.emplace_back(pq->PQgetvalue(answer, i, c));
                }
            }
            rows.push_back(std::move(row));
        }
        return true;
    };
    // One snapshot for every statement: the figures are of the same records.
    std::string ignored;
    if (!Run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {}, error)) return false;
    if (!RunReportQueries(query, '$', kArrival, run, report, error)) {
        if (conn != nullptr) Run("ROLLBACK", {}, ignored);
        return false;
    }
    return Run("COMMIT", {}, error);
}

bool CPgJournal::ClaimUnitRow(const UnitPool& pool, const std::string& recordUuid, int64_t& row,
                              std::string& error) {
    std::lock_guard<std::mutex> lock(mutex);
    row = 0;
    if (!ConnectLocked(error)) return false;
    Answer result = Execute("SELECT varnel_claim_unit_row($1, $2, $3::text[], $4)",
                            {pool.source, pool.name, ArrayValue(pool.rowKeys), recordUuid}, error);
    if (!result) return false;
    if (pq->PQntuples(result.get()) != 1) {
        error = described + ": could not claim a unit row";
        return false;
    }
    row = std::atoll(pq->PQgetvalue(result.get(), 0, 0));
    return true;
}

bool CPgJournal::ReleaseUnitRow(const UnitPool& pool, int64_t row, const std::string& recordUuid,
                                std::string& error) {
    std::lock_guard<std::mutex> lock(mutex);
    if (row < 1 || row > static_cast<int64_t>(pool.rowKeys.size())) return true;
    if (!ConnectLocked(error)) return false;
    return Run("SELECT varnel_release_unit_row($1, $2, $3)",
               {pool.name, pool.rowKeys[static_cast<size_t>(row - 1)], recordUuid}, error);
}
