// Writes the report page of a report document, as `report --format html`
// does with the document it computed: report_page_tool REPORT.json OUT.html.
// The language is the environment's (VARNEL_LANG, LANG), with the build
// tree's catalogs; d3 is found as the program finds it (VARNEL_D3_SCRIPT).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "cli/html_report.h"
#include "i18n/message_language.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: report_page_tool REPORT.json OUT.html\n", stderr);
        return 2;
    }
    SetUpMessageLanguage(VARNEL_BUILD_LOCALE_DIR);
    std::ifstream input(argv[1], std::ios::binary);
    if (!input) {
        std::fprintf(stderr, "report_page_tool: cannot read %s\n", argv[1]);
        return 2;
    }
    const std::string json{std::istreambuf_iterator<char>(input), {}};
    const std::optional<std::string> page = HtmlReport(json, D3ScriptPath());
    if (!page) return 1;
    std::ofstream output(argv[2], std::ios::binary);
    output << *page;
    output.close();
    if (!output) {
        std::fprintf(stderr, "report_page_tool: cannot write %s\n", argv[2]);
        return 2;
    }
    return 0;
}
