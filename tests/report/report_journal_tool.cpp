// Makes the SQLite journal of the report's tests (tests/journal/
// report_journal.h) at the path given, for the browser test to run
// varnel-cli report over: report_journal_tool OUT.sqlite.
#include <cstdio>
#include <string>

#include "journal/sqlite_journal.h"
#include "tests/journal/report_journal.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: report_journal_tool OUT.sqlite\n", stderr);
        return 2;
    }
    CSqliteJournal store;
    std::string error;
    if (!store.Open(argv[1], error)) {
        std::fprintf(stderr, "report_journal_tool: %s\n", error.c_str());
        return 1;
    }
    error = report_journal::Fill(store);
    if (!error.empty()) {
        std::fprintf(stderr, "report_journal_tool: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
