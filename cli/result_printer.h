// What a session found, as varnel-cli prints it on standard output: the
// table (name TAB flags TAB max length TAB hex TAB text, or one JSON
// document with --json), diff's lines, import --dry-run's change lines, an
// export's content or its path. Names and texts from the device and files
// go out through TerminalText or JsonString.
//
// Threads: the session's thread.
#pragma once

#include <cstdio>

#include "session/session_results.h"

class CResultPrinter : public ISessionResults {
  public:
    CResultPrinter(std::FILE* results, bool json) : results(results), json(json) {}

    void OnTable(const TableReport& report) override;
    void OnDescribed(const std::vector<DescribedParam>& params) override;
    void OnExportText(const std::string& text) override;
    void OnExported(const std::string& path) override;
    void OnImportChanges(const ImportChangesReport& report) override;
    void OnDifferences(const std::vector<ValueDifference>& differences) override;

  private:
    std::FILE* results;
    const bool json;
};
