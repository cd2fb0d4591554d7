// The SQL text that the SQLite file and the PostgreSQL server share, written
// once where the two dialects agree: the tables (each store adds what is
// its own: the server an arrival column, the file its forwarding marks),
// the record's columns as a listing reads them, the columns an insert names
// and what a newer revision of a record replaces (an older one changes
// nothing). Placeholders differ (?1 against $1::bigint), so each store puts
// its own between the shared parts.
#pragma once

#include <string>

// The columns of "records" that both stores hold; a store closes the
// table's definition after its own columns, if any.
inline constexpr char kCreateRecordsTable[] =
    "CREATE TABLE IF NOT EXISTS records ("
    " uuid TEXT PRIMARY KEY, revision BIGINT NOT NULL,"
    " started TEXT NOT NULL, ended TEXT NOT NULL DEFAULT '',"
    " host TEXT NOT NULL DEFAULT '', user_name TEXT NOT NULL DEFAULT '',"
    " port TEXT NOT NULL DEFAULT '', device_path TEXT NOT NULL DEFAULT '',"
    " usb_serial TEXT NOT NULL DEFAULT '', usb_port_path TEXT NOT NULL DEFAULT '',"
    " unit_id TEXT NOT NULL DEFAULT '', operation TEXT NOT NULL DEFAULT '',"
    " result TEXT NOT NULL, reason TEXT NOT NULL DEFAULT '',"
    " verify TEXT NOT NULL DEFAULT '', backup_path TEXT NOT NULL DEFAULT '',"
    " duration_ms BIGINT NOT NULL DEFAULT 0,"
    " unit_source TEXT NOT NULL DEFAULT '', unit_row BIGINT NOT NULL DEFAULT 0,"
    " reason_code TEXT NOT NULL DEFAULT ''";

// The other tables and the index, made after "records".
inline constexpr const char* kSharedSchema[] = {
    "CREATE INDEX IF NOT EXISTS records_started ON records (started)",
    "CREATE TABLE IF NOT EXISTS record_params ("
    " record_uuid TEXT NOT NULL, position INTEGER NOT NULL, name TEXT NOT NULL,"
    " before_value TEXT NOT NULL, written_value TEXT NOT NULL, after_value TEXT NOT NULL,"
    " PRIMARY KEY (record_uuid, position))",
    "CREATE TABLE IF NOT EXISTS unit_rows ("
    " source TEXT NOT NULL, row_number BIGINT NOT NULL, record_uuid TEXT NOT NULL,"
    " PRIMARY KEY (source, row_number))",
};

// What makes a journal of one schema version the next one's, by the version
// it makes; both stores run the same statements in one transaction with
// the version's change, so that a journal is never left half upgraded and
// every record it held is kept. A journal made new gets the tables of the
// current version at once.
struct SchemaUpgrade {
    int version;
    const char* sql;
};
inline constexpr SchemaUpgrade kSchemaUpgrades[] = {
    // 2: the reason's stable code beside its text; older records have none.
    {2, "ALTER TABLE records ADD COLUMN reason_code TEXT NOT NULL DEFAULT ''"},
};

// A record's columns in the order both stores read them, from "records r".
inline constexpr char kRecordColumns[] =
    "r.uuid, r.revision, r.started, r.ended, r.host, r.user_name, r.port, r.device_path,"
    " r.usb_serial, r.usb_port_path, r.unit_id, r.operation, r.result, r.reason, r.verify,"
    " r.backup_path, r.duration_ms, r.unit_source, r.unit_row, r.reason_code";

// How many columns kRecordColumns names: a store's own columns follow them.
inline constexpr int kRecordColumnCount = 20;

inline constexpr char kRecordInsertColumns[] =
    "INSERT INTO records (uuid, revision, started, ended, host, user_name, port,"
    " device_path, usb_serial, usb_port_path, unit_id, operation, result, reason, verify,"
    " backup_path, duration_ms, unit_source, unit_row, reason_code)";

inline constexpr char kRecordNewerRevisionReplaces[] =
    " ON CONFLICT (uuid) DO UPDATE SET revision=excluded.revision, ended=excluded.ended,"
    " host=excluded.host, user_name=excluded.user_name, port=excluded.port,"
    " device_path=excluded.device_path, usb_serial=excluded.usb_serial,"
    " usb_port_path=excluded.usb_port_path, unit_id=excluded.unit_id,"
    " operation=excluded.operation, result=excluded.result, reason=excluded.reason,"
    " verify=excluded.verify, backup_path=excluded.backup_path,"
    " duration_ms=excluded.duration_ms, unit_source=excluded.unit_source,"
    " unit_row=excluded.unit_row, reason_code=excluded.reason_code"
    " WHERE excluded.revision > records.revision";

// What a listing's filter selects: every condition a bound parameter (the
// unit, the port, the earliest start, the result), an empty one matching
// all; the store's placeholders replace each "%".
inline constexpr char kRecordFilter[] =
    " WHERE (%1 = '' OR r.unit_id = %1) AND (%2 = '' OR r.port = %2)"
    " AND (%3 = '' OR r.started >= %3) AND (%4 = '' OR r.result = %4)";

// `sql` with each "%" made the store's placeholder mark: '?' (?1) or '$' ($1).
inline std::string WithPlaceholders(const char* sql, char mark) {
    std::string text = sql;
    for (char& c : text) {
        if (c == '%') c = mark;
    }
    return text;
}
