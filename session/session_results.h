// What a session found, handed to the front end that prints it: varnel-cli
// writes tables, JSON and the import's change list on standard output; the
// station keeps nothing of it (CNoSessionResults). The session prints
// nothing itself.
//
// Threads: called on the session's thread, while its command runs.
#pragma once

#include <string>
#include <vector>

#include "descriptions/description_text.h"
#include "editing/import_review.h"
#include "params/param_table.h"

// diff: one settable parameter whose device value differs from the file's.
struct ValueDifference {
    std::string name;
    std::string device;  // hex, lower case
    // hex, lower case; for a value import would skip, the text the file holds
    std::string file;
    bool skipped = false;
    // A description applies: the typed texts of both ("" where the
    // description does not read the value).
    bool described = false;
    std::string deviceTyped;
    std::string fileTyped;
    // The file's key names this and another parameter alike but for letter
    // case: `file` is that key's value, which is neither's.
    bool ambiguous = false;
};

// import --dry-run: what would be written, in table order; where a
// description applies, the typed text of each change's device and file
// value ("" where the description does not read it).
struct ImportChangesReport {
    const std::vector<ImportChange>& changes;
    bool described = false;
    std::vector<std::string> deviceTyped;
    std::vector<std::string> fileTyped;
};

// read, import, set: the table as the front end shows it.
struct TableReport {
    const ParamTable& table;
    // Names the device listed beyond the table's size, which have no value.
    const std::vector<std::string>& beyondTable;
    // A description applies: `typed` holds the typed text of each entry of
    // `table` ("" where the description does not read the value).
    bool described = false;
    std::vector<std::string> typed;
};

// describe: one parameter of the table and what its description says.
struct DescribedParam {
    std::string name;
    bool described = false;  // false: the description does not name it
    ParamSummary summary;
    std::string typed;  // the typed value with units; "" where it is not read
};

class ISessionResults {
  public:
    virtual ~ISessionResults() = default;
    // read: the table as read; import and set: as read back after the store.
    virtual void OnTable(const TableReport& report) = 0;
    // describe: every parameter of the table, in table order.
    virtual void OnDescribed(const std::vector<DescribedParam>& params) = 0;
    // export to standard output: the parameter file's content.
    virtual void OnExportText(const std::string& text) = 0;
    // export to a file: written, at `path`.
    virtual void OnExported(const std::string& path) = 0;
    // import --dry-run: what would be written, in table order.
    virtual void OnImportChanges(const ImportChangesReport& report) = 0;
    // diff: every difference, in table order (none: an empty list).
    virtual void OnDifferences(const std::vector<ValueDifference>& differences) = 0;
};

// For a front end that shows none of it (a station, several ports at once).
class CNoSessionResults : public ISessionResults {
  public:
    void OnTable(const TableReport&) override {}
    void OnDescribed(const std::vector<DescribedParam>&) override {}
    void OnExportText(const std::string&) override {}
    void OnExported(const std::string&) override {}
    void OnImportChanges(const ImportChangesReport&) override {}
    void OnDifferences(const std::vector<ValueDifference>&) override {}
};
