// The tables of a journal file of schema version 1, as such a file was
// made: one row per record, its parameters beside it, rows taken by number
// and the forwarding marks. Tests build an old file with it and add their
// own records and the version.
#pragma once

inline constexpr char kSchemaOneTables[] =
    "CREATE TABLE records (uuid TEXT PRIMARY KEY, revision BIGINT NOT NULL,"
    " started TEXT NOT NULL, ended TEXT NOT NULL DEFAULT '',"
    " host TEXT NOT NULL DEFAULT '', user_name TEXT NOT NULL DEFAULT '',"
    " port TEXT NOT NULL DEFAULT '', device_path TEXT NOT NULL DEFAULT '',"
    " usb_serial TEXT NOT NULL DEFAULT '', usb_port_path TEXT NOT NULL DEFAULT '',"
    " unit_id TEXT NOT NULL DEFAULT '', operation TEXT NOT NULL DEFAULT '',"
    " result TEXT NOT NULL, reason TEXT NOT NULL DEFAULT '',"
    " verify TEXT NOT NULL DEFAULT '', backup_path TEXT NOT NULL DEFAULT '',"
    " duration_ms BIGINT NOT NULL DEFAULT 0,"
    " unit_source TEXT NOT NULL DEFAULT '', unit_row BIGINT NOT NULL DEFAULT 0);"
    "CREATE TABLE record_params (record_uuid TEXT NOT NULL, position INTEGER NOT NULL,"
    " name TEXT NOT NULL, before_value TEXT NOT NULL, written_value TEXT NOT NULL,"
    " after_value TEXT NOT NULL, PRIMARY KEY (record_uuid, position));"
    "CREATE TABLE unit_rows (source TEXT NOT NULL, row_number BIGINT NOT NULL,"
    " record_uuid TEXT NOT NULL, PRIMARY KEY (source, row_number));"
    "CREATE TABLE forwarded (uuid TEXT PRIMARY KEY, revision INTEGER NOT NULL);";
