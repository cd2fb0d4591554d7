/*
 * Turns journal records into four forms of output (a plain line, TSV, CSV, JSON) and runs the
 * commands that list a journal and set one up. ListJournal reads the optional description first,
 * then opens the store read-only, fetches the filtered records and passes them to one formatter;
 * InitJournal opens the store for writing instead. The formatters build strings and touch neither
 * store nor stream. They share ParamsText and the typed helpers, where a null JournalTyping
 * pointer means that no typed values are shown.
 */
#include "cli/journal_command.h"

#include "cli/csv_text.h"
#include "cli/json_text.h"
#include "descriptions/description_reader.h"
#include "descriptions/typed_value.h"
#include "editing/value_format.h"
#include "i18n/message_language.h"
#include "journal/journal_location.h"
#include "session/terminal_text.h"

namespace {

constexpr char kToolPrefix[] = "varnel-cli: ";

// A field of a tab-separated line: its own tabs and line ends would end
// it, and what a device named (the unit, a parameter) must not drive the
// terminal, so both are escaped.
std::string Field(const std::string& text) {
    return TerminalText(text);
}

// A value as the journal keeps it, in the listing's form.
std::string ValueShown(const std::string& hexValue) {
    return FormatHexValue(hexValue, ValueForm::HexLower);
}

// Joins the parameters as name=before>after. With no value read back, the written one stands after
// a question mark: p going from B to W gives "p=B>W2" if W2 was read back and "p=B>?W" if nothing
// was. The mark keeps a value that was only sent from passing for one the device confirmed.
std::string ParamsText(const JournalRecord& record) {
    std::string text;
    for (const JournalParam& param : record.params) {
        if (!text.empty()) text += ",";
        text += param.name + "=" + ValueShown(param.before) + ">" +
                (param.after.empty() ? "?" + ValueShown(param.written) : ValueShown(param.after));
    }
    return text;
}

// A value's typed text; "" where the description does not read it.
std::string TypedShown(const JournalTyping& typed, const std::string& name,
                       const std::string& hexValue) {
    const ParamDescription* param = typed.description.Find(name);
    if (param == nullptr || hexValue.empty()) return std::string();
    TypedResult result = TypedFromHex(*param, hexValue, typed.language);
    return result.ok ? result.text : std::string();
}

// Mirrors ParamsText, question mark included, but separates parameters with "; ". A value the
// description does not read leaves its place empty, as in "p=>", so the parameter's name still
// shows.
std::string TypedParamsText(const JournalRecord& record, const JournalTyping& typed) {
    std::string text;
    for (const JournalParam& param : record.params) {
        if (!text.empty()) text += "; ";
        text += param.name + "=" + TypedShown(typed, param.name, param.before) + ">" +
                (param.after.empty() ? "?" + TypedShown(typed, param.name, param.written)
                                     : TypedShown(typed, param.name, param.after));
    }
    return text;
}

std::string TypedJson(const JournalTyping& typed, const std::string& name,
                      const std::string& hexValue) {
    // An empty typed text becomes the bare word null, not an empty JSON string, so a reader can
    // tell that there is no typed value.
    const std::string text = TypedShown(typed, name, hexValue);
    return text.empty() ? std::string("null") : JsonString(text);
}

}  // namespace

std::string JournalRecordLine(const JournalRecord& record, const JournalTyping* typed) {
    std::string line;
    // Twelve fields, each followed by its tab even when empty, so duration is always the 13th
    // field, backup the 14th, reason the 15th and the parameters the 16th. Scripts that cut by
    // position depend on this order, which differs from the table's.
    for (const std::string* text :
         {&record.started, &record.ended, &record.host, &record.user, &record.port,
          &record.devicePath, &record.usbSerial, &record.usbPortPath, &record.unitId,
          &record.operation, &record.result, &record.verify}) {
        line += Field(*text) + "\t";
    }
    line += std::to_string(record.durationMs) + "\t" + Field(record.backupPath) + "\t" +
            Field(record.reason) + "\t" + Field(ParamsText(record));
    // The typed field comes last, as the 17th, so asking for it moves none of the others.
    if (typed != nullptr) line += "\t" + Field(TypedParamsText(record, *typed));
    return line;
}

namespace {

// The table's columns, each with its JSON key and how a record gives it,
// in the JSON document's order; one list, so that header and rows cannot
// drift apart.
struct JournalColumn {
    const char* name;
    // A plain function pointer, which only lambdas without captures convert to. An entry therefore
    // sees the record alone, and the typed column, which also needs the description, is added
    // outside this list.
    std::string (*value)(const JournalRecord& record);
};

// JournalRecordsJson spells out its keys by itself, so a field added here has to be added there
// too for the table and the document to hold the same data.
const JournalColumn kJournalColumns[] = {
    {"uuid", [](const JournalRecord& r) { return r.uuid; }},
    {"started", [](const JournalRecord& r) { return r.started; }},
    {"ended", [](const JournalRecord& r) { return r.ended; }},
    {"host", [](const JournalRecord& r) { return r.host; }},
    {"user", [](const JournalRecord& r) { return r.user; }},
    {"port", [](const JournalRecord& r) { return r.port; }},
    {"device_path", [](const JournalRecord& r) { return r.devicePath; }},
    {"usb_serial", [](const JournalRecord& r) { return r.usbSerial; }},
    {"usb_port_path", [](const JournalRecord& r) { return r.usbPortPath; }},
    {"unit", [](const JournalRecord& r) { return r.unitId; }},
    {"operation", [](const JournalRecord& r) { return r.operation; }},
    {"result", [](const JournalRecord& r) { return r.result; }},
    {"reason", [](const JournalRecord& r) { return r.reason; }},
    {"reason_code", [](const JournalRecord& r) { return r.reasonCode; }},
    {"verify", [](const JournalRecord& r) { return r.verify; }},
    {"backup", [](const JournalRecord& r) { return r.backupPath; }},
    {"duration_ms", [](const JournalRecord& r) { return std::to_string(r.durationMs); }},
    {"unit_values.file",
     [](const JournalRecord& r) { return r.unitRow > 0 ? r.unitSource : std::string(); }},
    {"unit_values.row",
     [](const JournalRecord& r) {
         // A unitRow of 0 means that the record has no unit values. The table then leaves both
         // unit_values cells empty, where the JSON document drops the whole object.
         return r.unitRow > 0 ? std::to_string(r.unitRow) : std::string();
     }},
    {"retry_of", [](const JournalRecord& r) { return r.retryOf; }},
    {"params", [](const JournalRecord& r) { return ParamsText(r); }},
};

}  // namespace

std::vector<std::string> JournalColumnNames(bool typed) {
    std::vector<std::string> names;
    for (const JournalColumn& column : kJournalColumns) names.emplace_back(column.name);
    // Has to agree with JournalRecordFields, which adds its last field when its typing pointer is
    // not null; otherwise header and rows would differ in length.
    if (typed) names.push_back("params_typed");
    return names;
}

std::vector<std::string> JournalRecordFields(const JournalRecord& r, const JournalTyping* typed) {
    std::vector<std::string> fields;
    for (const JournalColumn& column : kJournalColumns) fields.push_back(column.value(r));
    if (typed != nullptr) fields.push_back(TypedParamsText(r, *typed));
    return fields;
}

std::string JournalRecordsTable(const std::vector<JournalRecord>& records, JournalTableForm form,
                                const JournalTyping* typed) {
    // A tab-separated line keeps each field terminal-safe (a tab or line
    // end would split it); a CSV field is quoted instead and keeps its bytes.
    auto line = [form](const std::vector<std::string>& fields) {
        if (form == JournalTableForm::Csv) return CsvLine(fields);
        std::string text;
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) text += "\t";
            // Each field is escaped before the tabs are put between them; escaping the joined line
            // would turn the separators into escapes as well.
            text += Field(fields[i]);
        }
        return text + "\n";
    };
    // The header is written even when there are no records, so an empty result is still a table
    // with named columns.
    std::string text = line(JournalColumnNames(typed != nullptr));
    for (const JournalRecord& record : records) text += line(JournalRecordFields(record, typed));
    return text;
}

std::string JournalRecordsJson(const std::vector<JournalRecord>& records,
                               const JournalTyping* typed) {
    std::string text = "[";
    for (size_t i = 0; i < records.size(); ++i) {
        const JournalRecord& r = records[i];
        // The comma goes before each record but the first, so none trails after the last. No
        // records give "[]" on one line; two give "[", a line for each with a comma after the
        // first, and "]".
        text += i == 0 ? "\n" : ",\n";
        text +=
            "  {\"uuid\": " + JsonString(r.uuid) + ", \"started\": " + JsonString(r.started) +
            ", \"ended\": " + JsonString(r.ended) + ", \"host\": " + JsonString(r.host) +
            ", \"user\": " + JsonString(r.user) + ", \"port\": " + JsonString(r.port) +
            ", \"device_path\": " + JsonString(r.devicePath) +
            ", \"usb_serial\": " + JsonString(r.usbSerial) +
            ", \"usb_port_path\": " + JsonString(r.usbPortPath) +
            ", \"unit\": " + JsonString(r.unitId) + ", \"operation\": " + JsonString(r.operation) +
            ", \"result\": " + JsonString(r.result) + ", \"reason\": " + JsonString(r.reason) +
            ", \"reason_code\": " + JsonString(r.reasonCode) +
            ", \"verify\": " + JsonString(r.verify) + ", \"backup\": " + JsonString(r.backupPath) +
            ", \"duration_ms\": " + std::to_string(r.durationMs);
        // unit_values and retry_of appear only when the record has them, so a reader of the
        // document must allow for missing keys. The other keys are written even when their text is
        // empty.
        if (r.unitRow > 0) {
            text += ", \"unit_values\": {\"file\": " + JsonString(r.unitSource) +
                    ", \"row\": " + std::to_string(r.unitRow) + "}";
        }
        if (!r.retryOf.empty()) text += ", \"retry_of\": " + JsonString(r.retryOf);
        text += ", \"params\": [";
        for (size_t p = 0; p < r.params.size(); ++p) {
            const JournalParam& param = r.params[p];
            text += (p == 0 ? "" : ", ");
            text += "{\"name\": " + JsonString(param.name) +
                    ", \"before\": " + JsonString(ValueShown(param.before)) +
                    ", \"written\": " + JsonString(ValueShown(param.written)) +
                    ", \"after\": " + JsonString(ValueShown(param.after));
            if (typed != nullptr) {
                text += ", \"before_typed\": " + TypedJson(*typed, param.name, param.before) +
                        ", \"written_typed\": " + TypedJson(*typed, param.name, param.written) +
                        ", \"after_typed\": " + TypedJson(*typed, param.name, param.after);
            }
            text += "}";
        }
        text += "]}";
    }
    text += records.empty() ? "]\n" : "\n]\n";
    return text;
}

std::unique_ptr<IJournalStore> OpenCommandJournal(const CliOptions& options) {
    std::string error;
    // Opened by OpenJournalForReading, not by OpenJournal as InitJournal does, so that a command
    // that only reads leaves the journal as it found it.
    std::unique_ptr<IJournalStore> store =
        OpenJournalForReading(JournalSelector(options.journal), error, options.trace);
    if (!store) std::fprintf(stderr, "%sjournal: %s\n", kToolPrefix, error.c_str());
    return store;
}

ExitStatus InitJournal(const CliOptions& options, std::FILE* results) {
    // The one journal command that writes: the store opened as a write's.
    std::string error;
    std::unique_ptr<IJournalStore> store =
        OpenJournal(JournalSelector(options.journal), error, options.trace);
    // The exit status tells the two failures apart: 1 when the store cannot be opened as selected,
    // 2 when it opened but its tables could not be set up.
    if (!store) {
        std::fprintf(stderr, "%sjournal: %s\n", kToolPrefix, error.c_str());
        return ExitStatus::BadInput;
    }
    if (!store->Init(error)) {
        std::fprintf(stderr, "%sjournal: %s\n", kToolPrefix, error.c_str());
        return ExitStatus::PortUnavailable;
    }
    std::fprintf(results, "%s: journal schema version %d\n",
                 TerminalText(store->Describe()).c_str(), kJournalSchemaVersion);
    return ExitStatus::Success;
}

ExitStatus ListJournal(const CliOptions& options, std::FILE* results) {
    // --describe: the description the typed values are shown by.
    std::optional<JournalTyping> typing;
    // Done before the journal is opened, so an unusable description ends the command without
    // touching the store.
    if (!options.describeFile.empty()) {
        DescriptionReading reading = ReadDescriptionFile(options.describeFile);
        // Problems are printed even when a description results; only the lack of one ends the
        // command.
        for (const std::string& problem : reading.problems) {
            std::fprintf(stderr, "%s\n", TerminalText(problem).c_str());
        }
        if (!reading.description) return ExitStatus::BadInput;
        typing = JournalTyping{std::move(*reading.description), CatalogLanguage() == "en"
                                                                    ? TextLanguage::English
                                                                    : TextLanguage::Chinese};
    }
    // Points into `typing`, which therefore has to outlive the formatting below.
    const JournalTyping* typed = typing ? &*typing : nullptr;
    std::unique_ptr<IJournalStore> store = OpenCommandJournal(options);
    if (!store) return ExitStatus::BadInput;
    // Filled by position, not by name: the order has to follow JournalFilter's members, and two
    // fields of the same type swapped here would still compile and filter on the wrong thing.
    JournalFilter filter{options.unitFilter,      options.portFilter,  options.since,
                         options.resultFilter,    options.until,       options.hostFilter,
                         options.operationFilter, options.reasonFilter};
    std::vector<JournalRecord> records;
    std::string error;
    // All records are fetched before anything is printed, so a failed read leaves `results`
    // without a partial listing.
    if (!store->List(filter, records, error)) {
        std::fprintf(stderr, "%sjournal: %s\n", kToolPrefix, error.c_str());
        return ExitStatus::JournalFailed;
    }
    if (options.format == kJournalFormatJson) {
        std::fputs(JournalRecordsJson(records, typed).c_str(), results);
    } else if (options.format == kJournalFormatTsv || options.format == kJournalFormatCsv) {
        const JournalTableForm form =
            options.format == kJournalFormatCsv ? JournalTableForm::Csv : JournalTableForm::Tsv;
        std::fputs(JournalRecordsTable(records, form, typed).c_str(), results);
    } else {
        // Any format other than the three above ends up here, as plain lines without a header.
        for (const JournalRecord& record : records) {
            std::fprintf(results, "%s\n", JournalRecordLine(record, typed).c_str());
        }
    }
    return ExitStatus::Success;
}
