// The SQL text of a record's save that the SQLite file and the PostgreSQL
// server share: the columns an insert names, and what a newer revision of
// a record replaces (an older one changes nothing). Each store puts its own
// placeholders between the two.
#pragma once

inline constexpr char kRecordInsertColumns[] =
    "INSERT INTO records (uuid, revision, started, ended, host, user_name, port,"
    " device_path, usb_serial, usb_port_path, unit_id, operation, result, reason, verify,"
    " backup_path, duration_ms, unit_source, unit_row)";

inline constexpr char kRecordNewerRevisionReplaces[] =
    " ON CONFLICT (uuid) DO UPDATE SET revision=excluded.revision, ended=excluded.ended,"
    " host=excluded.host, user_name=excluded.user_name, port=excluded.port,"
    " device_path=excluded.device_path, usb_serial=excluded.usb_serial,"
    " usb_port_path=excluded.usb_port_path, unit_id=excluded.unit_id,"
    " operation=excluded.operation, result=excluded.result, reason=excluded.reason,"
    " verify=excluded.verify, backup_path=excluded.backup_path,"
    " duration_ms=excluded.duration_ms, unit_source=excluded.unit_source,"
    " unit_row=excluded.unit_row"
    " WHERE excluded.revision > records.revision";
