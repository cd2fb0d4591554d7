/*
 * Prints what a command found to the results stream, as JSON or as tab-separated lines. Each
 * handler takes one finished report, writes it and flushes the stream before it returns, so a
 * reader gets it without waiting for a buffer to fill. The tables and the differences have both
 * forms, chosen by the json flag; the other handlers print text alone. Typed values are added only
 * where a description applies, and rows without one are shorter.
 */
#include "cli/result_printer.h"

#include "cli/json_text.h"
#include "editing/value_format.h"
#include "session/terminal_text.h"

namespace {

// A typed text in a JSON document: null where the description does not read
// the value.
std::string TypedJson(const std::string& typed) {
    return typed.empty() ? std::string("null") : JsonString(typed);
}

}  // namespace

void CResultPrinter::OnTable(const TableReport& report) {
    const ParamTable& paramTable = report.table;
    if (json) {
        std::string text = "[";
        // A flag instead of i == 0, because slots without a name are skipped: with slot 0 unnamed,
        // slot 1 is the first object and must not have a comma before it. The loop over
        // beyondTable goes on with the same flag.
        bool first = true;
        for (size_t i = 0; i < paramTable.size(); ++i) {
            const ParamItem& item = paramTable[i];
            if (item.name.empty()) continue;
            text += first ? "\n" : ",\n";
            first = false;
            text +=
                "  {\"name\": " + JsonString(item.name) +
                ", \"flags\": " + std::to_string(item.flags) +
                ", \"max_length\": " + std::to_string(item.maxLength) +
                ", \"value\": " + JsonString(FormatHexValue(item.value, ValueForm::HexLower)) +
                ", \"text\": " + JsonString(FormatHexValue(item.value, ValueForm::PrintableText));
            // Only where a description applies: without one the document is as it was.
            if (report.described) {
                // typed runs parallel to the table, unnamed slots included, so it is indexed by
                // the slot number and not by a count of the rows printed.
                const std::string& typed = report.typed[i];
                text += ", \"typed\": " + (typed.empty() ? std::string("null") : JsonString(typed));
            }
            text += "}";
        }
        // Listed by the device, but beyond the table: named, with no value.
        for (const std::string& name : report.beyondTable) {
            text += first ? "\n" : ",\n";
            first = false;
            text += "  {\"name\": " + JsonString(name) + ", \"beyond_table\": true}";
        }
        // With no object written, the opening bracket is closed on the same line, which gives an
        // empty array.
        text += first ? "]\n" : "\n]\n";
        std::fputs(text.c_str(), results);
        std::fflush(results);
        return;
    }
    for (size_t i = 0; i < paramTable.size(); ++i) {
        const ParamItem& item = paramTable[i];
        if (item.name.empty()) continue;
        std::fprintf(results, "%s\t%d\t%d\t%s\t%s", TerminalText(item.name).c_str(), item.flags,
                     item.maxLength, FormatHexValue(item.value, ValueForm::HexLower).c_str(),
                     TerminalText(FormatHexValue(item.value, ValueForm::PrintableText)).c_str());
        // The sixth column only where a description applies.
        if (report.described) std::fprintf(results, "\t%s", TerminalText(report.typed[i]).c_str());
        std::fputc('\n', results);
    }
    std::fflush(results);
}

// describe: name TAB label TAB type TAB range TAB default TAB marks TAB group
// TAB typed value, the long description on a line of its own below.
void CResultPrinter::OnDescribed(const std::vector<DescribedParam>& params) {
    for (const DescribedParam& param : params) {
        if (!param.described) {
            // The label column stays empty, so the remark stands in the type column.
            std::fprintf(results, "%s\t\t(not described)\n", TerminalText(param.name).c_str());
            continue;
        }
        const ParamSummary& summary = param.summary;
        const std::string fields[] = {param.name,    summary.label,     summary.type,
                                      summary.range, summary.byDefault, summary.marks,
                                      summary.group, param.typed};
        std::string line;
        for (const std::string& field : fields) {
            // Puts a tab before every field but the first. Comparing addresses finds the first one
            // even when the name is empty, so a row has seven tabs for its eight fields whatever
            // is empty.
            if (!line.empty() || &field != &fields[0]) line += '\t';
            line += TerminalText(field);
        }
        std::fprintf(results, "%s\n", line.c_str());
        if (!summary.longDesc.empty()) {
            std::fprintf(results, "\t%s\n", TerminalText(summary.longDesc).c_str());
        }
    }
    std::fflush(results);
}

void CResultPrinter::OnExportText(const std::string& text) {
    // Written by length and not as a C string, so a zero byte in the text does not end it early.
    // No newline is added.
    std::fwrite(text.data(), 1, text.size(), results);
    std::fflush(results);
}

void CResultPrinter::OnExported(const std::string& path) {
    std::fprintf(results, "%s\n", TerminalText(path).c_str());
    std::fflush(results);
}

// --dry-run: the diff lines of the parameters the import would write, with
// the typed values after them where a description applies.
void CResultPrinter::OnImportChanges(const ImportChangesReport& report) {
    for (size_t i = 0; i < report.changes.size(); ++i) {
        const ImportChange& change = report.changes[i];
        std::fprintf(results, "%s\t%s\t%s", change.name.c_str(),
                     FormatHexValue(change.deviceValue, ValueForm::HexLower).c_str(),
                     FormatHexValue(change.fileValue, ValueForm::HexLower).c_str());
        if (report.described) {
            // Both typed lists run parallel to changes and are read only when described is set.
            std::fprintf(results, "\t%s\t%s", TerminalText(report.deviceTyped[i]).c_str(),
                         TerminalText(report.fileTyped[i]).c_str());
        }
        std::fputc('\n', results);
    }
    std::fflush(results);
}

void CResultPrinter::OnDifferences(const std::vector<ValueDifference>& rows) {
    if (json) {
        std::string text = "[";
        for (size_t i = 0; i < rows.size(); ++i) {
            // Every row becomes an object here, so the index alone tells where a comma goes.
            text += i == 0 ? "\n" : ",\n";
            text += "  {\"name\": " + JsonString(rows[i].name) +
                    ", \"device\": " + JsonString(rows[i].device) +
                    ", \"file\": " + JsonString(rows[i].file) +
                    (rows[i].skipped ? ", \"skipped\": true" : "") +
                    (rows[i].ambiguous ? ", \"ambiguous\": true" : "");
            if (rows[i].described) {
                text += ", \"device_typed\": " + TypedJson(rows[i].deviceTyped) +
                        ", \"file_typed\": " + TypedJson(rows[i].fileTyped);
            }
            text += "}";
        }
        text += rows.empty() ? "]\n" : "\n]\n";
        std::fputs(text.c_str(), results);
    } else {
        for (const ValueDifference& row : rows) {
            // The mark is joined to the file's value in the third column. A row that is both
            // skipped and ambiguous shows "skipped:" alone, while the JSON form gives both
            // members.
            std::fprintf(results, "%s\t%s\t%s%s", TerminalText(row.name).c_str(),
                         row.device.c_str(),
                         row.skipped ? "skipped:" : (row.ambiguous ? "ambiguous:" : ""),
                         TerminalText(row.file).c_str());
            // described belongs to the row here, not to the whole report, so one listing can mix
            // rows of three and of five columns.
            if (row.described) {
                std::fprintf(results, "\t%s\t%s", TerminalText(row.deviceTyped).c_str(),
                             TerminalText(row.fileTyped).c_str());
            }
            std::fputc('\n', results);
        }
    }
    std::fflush(results);
}
