// The SQL text that the SQLite file and the PostgreSQL server share, written
// once where the two dialects agree: the tables (each store adds what is
// its own: the server an arrival column, the file its forwarding marks),
// the record's columns as a listing reads them, the columns an insert
// names, the listing of each record's latest revision and the upgrades of
// older journals. Placeholders differ (?1 against $1::bigint), so each
// store puts its own between the shared parts; where the order of arrival
// is read, each names its own column (the file's rowid, the server's
// arrival).
//
// The journal is append-only: each save of a record is a row of its own
// (the record's uuid and revision are the key), never changed or removed,
// and a listing shows each record's highest revision. A station needs no
// right but to insert and read.
#pragma once

#include <string>

// The columns of "record_revisions" that both stores hold; a store closes
// the table's definition after its own columns, if any.
inline constexpr char kCreateRevisionsTable[] =
    "CREATE TABLE IF NOT EXISTS record_revisions ("
    " uuid TEXT NOT NULL, revision BIGINT NOT NULL,"
    " started TEXT NOT NULL, ended TEXT NOT NULL DEFAULT '',"
    " host TEXT NOT NULL DEFAULT '', user_name TEXT NOT NULL DEFAULT '',"
    " port TEXT NOT NULL DEFAULT '', device_path TEXT NOT NULL DEFAULT '',"
    " usb_serial TEXT NOT NULL DEFAULT '', usb_port_path TEXT NOT NULL DEFAULT '',"
    " unit_id TEXT NOT NULL DEFAULT '', operation TEXT NOT NULL DEFAULT '',"
    " result TEXT NOT NULL, reason TEXT NOT NULL DEFAULT '',"
    " verify TEXT NOT NULL DEFAULT '', backup_path TEXT NOT NULL DEFAULT '',"
    " duration_ms BIGINT NOT NULL DEFAULT 0,"
    " unit_source TEXT NOT NULL DEFAULT '', unit_row BIGINT NOT NULL DEFAULT 0,"
    " reason_code TEXT NOT NULL DEFAULT '', retry_of TEXT NOT NULL DEFAULT '',"
    " PRIMARY KEY (uuid, revision)";

// The other tables and the index, made after "record_revisions".
inline constexpr const char* kSharedSchema[] = {
    "CREATE INDEX IF NOT EXISTS record_revisions_started ON record_revisions (started)",
    "CREATE TABLE IF NOT EXISTS record_revision_params ("
    " record_uuid TEXT NOT NULL, revision BIGINT NOT NULL, position INTEGER NOT NULL,"
    " name TEXT NOT NULL, before_value TEXT NOT NULL, written_value TEXT NOT NULL,"
    " after_value TEXT NOT NULL, PRIMARY KEY (record_uuid, revision, position))",
    // Rows taken by their number in a file, by journals of schema 1:
    // kept, and still taken.
    "CREATE TABLE IF NOT EXISTS unit_rows ("
    " source TEXT NOT NULL, row_number BIGINT NOT NULL, record_uuid TEXT NOT NULL,"
    " PRIMARY KEY (source, row_number))",
    // Rows taken by their content: a pool's row once, whichever file holds it.
    "CREATE TABLE IF NOT EXISTS unit_claims ("
    " pool TEXT NOT NULL, row_key TEXT NOT NULL, record_uuid TEXT NOT NULL,"
    " PRIMARY KEY (pool, row_key))",
};

// What makes a journal of one schema version the next one's, by the version
// it makes; both stores run the same statements in one transaction with
// the version's change, so that a journal is never left half upgraded and
// every record it held is kept. A journal made new gets the tables of the
// current version at once. A step without SQL is where the store makes the
// current version's tables; a step with "%A" names the store's order of
// arrival there.
struct SchemaUpgrade {
    int version;
    const char* sql;
};
inline constexpr SchemaUpgrade kSchemaUpgrades[] = {
    // 3: append-only revisions, each with the reason's stable code beside
    // its text and the first attempt a retry follows. The one row each
    // record had becomes its revision, in the order the records came, with
    // no code and no first attempt.
    {3, nullptr},
    {3,
     "INSERT INTO record_revisions (uuid, revision, started, ended, host, user_name, port,"
     " device_path, usb_serial, usb_port_path, unit_id, operation, result, reason, verify,"
     " backup_path, duration_ms, unit_source, unit_row, reason_code, retry_of)"
     " SELECT uuid, revision, started, ended, host, user_name, port, device_path, usb_serial,"
     " usb_port_path, unit_id, operation, result, reason, verify, backup_path, duration_ms,"
     " unit_source, unit_row, '', '' FROM records ORDER BY %A"},
    {3,
     "INSERT INTO record_revision_params (record_uuid, revision, position, name, before_value,"
     " written_value, after_value)"
     " SELECT p.record_uuid, r.revision, p.position, p.name, p.before_value, p.written_value,"
     " p.after_value FROM record_params p JOIN records r ON r.uuid = p.record_uuid"},
    {3, "DROP TABLE record_params"},
    {3, "DROP TABLE records"},
};

// A record's columns in the order both stores read them, from
// "record_revisions r".
inline constexpr char kRecordColumns[] =
    "r.uuid, r.revision, r.started, r.ended, r.host, r.user_name, r.port, r.device_path,"
    " r.usb_serial, r.usb_port_path, r.unit_id, r.operation, r.result, r.reason, r.verify,"
    " r.backup_path, r.duration_ms, r.unit_source, r.unit_row, r.reason_code, r.retry_of";

// How many columns kRecordColumns names: a store's own columns follow them.
inline constexpr int kRecordColumnCount = 21;

inline constexpr char kRecordInsertColumns[] =
    "INSERT INTO record_revisions (uuid, revision, started, ended, host, user_name, port,"
    " device_path, usb_serial, usb_port_path, unit_id, operation, result, reason, verify,"
    " backup_path, duration_ms, unit_source, unit_row, reason_code, retry_of)";

// A revision saved again (a record sent twice) changes nothing.
inline constexpr char kRevisionKeptOnce[] = " ON CONFLICT (uuid, revision) DO NOTHING";

inline constexpr char kInsertRevisionParam[] =
    "INSERT INTO record_revision_params (record_uuid, revision, position, name, before_value,"
    " written_value, after_value)";

// Only each record's highest revision, from "record_revisions r".
inline constexpr char kLatestRevision[] =
    " WHERE r.revision = (SELECT max(m.revision) FROM record_revisions m WHERE m.uuid = r.uuid)";

// What a listing's filter selects, after kLatestRevision: every condition
// a bound parameter (the unit, the port, the earliest start, the result,
// the latest start at its own precision, the host, the operation, the
// reason's code), an empty one matching all; the store's placeholders
// replace each "%".
inline constexpr char kRecordFilter[] =
    " AND (%1 = '' OR r.unit_id = %1) AND (%2 = '' OR r.port = %2)"
    " AND (%3 = '' OR r.started >= %3) AND (%4 = '' OR r.result = %4)"
    " AND (%5 = '' OR substr(r.started, 1, length(CAST(%5 AS TEXT))) <= %5)"
    " AND (%6 = '' OR r.host = %6) AND (%7 = '' OR r.operation = %7)"
    " AND (%8 = '' OR r.reason_code = %8)";

// The listing's order: by start, records of one moment as they first came.
inline constexpr char kRecordOrder[] =
    " ORDER BY r.started, (SELECT min(f.%A) FROM record_revisions f WHERE f.uuid = r.uuid)";

// `sql` with each "%" made the store's placeholder mark: '?' (?1) or '$' ($1).
inline std::string WithPlaceholders(const char* sql, char mark) {
    std::string text = sql;
    for (char& c : text) {
        if (c == '%') c = mark;
    }
    return text;
}

// `sql` with "%A" made the store's column of arrival.
inline std::string WithArrival(const char* sql, const std::string& arrival) {
    std::string text = sql;
    for (size_t at = text.find("%A"); at != std::string::npos; at = text.find("%A", at)) {
        text.replace(at, 2, arrival);
        at += arrival.size();
    }
    return text;
}
