/*
 * Reads the d3 script whole, checks that it can be inlined and hands it to ReportPage with the
 * report's JSON. Either failure ends in one line on standard error and no page, so a caller never
 * gets a page without its script.
 */
#include "cli/html_report.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cli/report_page.h"
#include "i18n/message_language.h"
#include "session/terminal_text.h"

namespace {

constexpr char kReportPrefix[] = "varnel-cli: report: ";

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The whole of the file at `path`; false with `why` set when it cannot be
// read (a directory fails at the first read).
bool ReadWholeFile(const std::string& path, std::string& text, std::string& why) {
    // The file is closed on every return below; the deleter does not run when fopen gave null.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        why = std::strerror(errno);
        return false;
    }
    char buffer[65536];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        text.append(buffer, count);
    }
    // fread returns 0 at the end of the file and on an error alike, so only ferror tells a
    // complete read from a broken one. `text` may then hold part of the file.
    if (std::ferror(file.get()) != 0) {
        why = std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    if (text.empty()) {
        why = "the file is empty";
        return false;
    }
    return true;
}

}  // namespace

std::string D3ScriptPath() {
    const char* path = std::getenv("VARNEL_D3_SCRIPT");
    // A variable that is set but empty counts as unset.
    return path != nullptr && path[0] != '\0' ? std::string(path) : std::string(kDefaultD3Script);
}

std::optional<std::string> HtmlReport(const std::string& reportJson, const std::string& d3Path) {
    std::string d3Source;
    std::string why;
    if (!ReadWholeFile(d3Path, d3Source, why)) {
        std::fprintf(stderr, "%sd3 (%s) cannot be read: %s; the HTML page needs it (libjs-d3)\n",
                     kReportPrefix, TerminalText(d3Path).c_str(), why.c_str());
        return std::nullopt;
    }
    if (!ScriptInlines(d3Source)) {
        std::fprintf(stderr,
                     "%sd3 (%s) holds \"</script\" or \"<!--\" and cannot be inlined in the page\n",
                     kReportPrefix, TerminalText(d3Path).c_str());
        return std::nullopt;
    }
    const TextLanguage language =
        CatalogLanguage() == "en" ? TextLanguage::English : TextLanguage::Chinese;
    return ReportPage(reportJson, d3Source, language);
}
