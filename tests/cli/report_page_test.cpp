/*
 * Checks how the HTML report page is put together, first from strings in memory and then with a d3
 * file on disk. ReportPage gets a JSON document, the text of d3 and a language; the tests cut the
 * data elements out of its result and parse them again, to show that the content survives and
 * cannot break out. ScriptInlines judges whether a script may stand inside an element. HtmlReport
 * reads d3 from a path and gives either a page or no value with a reason on standard error, so its
 * tests need the files that HtmlReportTest makes.
 */
#include "cli/report_page.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "cli/html_report.h"
#include "tests/cli/json_reader.h"

namespace {

// A stand-in for d3: what the page does with it is copy it.
constexpr char kD3Stub[] = "/* d3 */ window.d3 = {};";

// Unit ids and hosts come from devices and stations: some try to end the
// data's element or to open a comment that would hide its end.
const std::string kHostileReport =
    R"({"stations": [{"host": "st-1</SCRIPT><script>alert(1)</script>",)"
    R"( "last_record": {"unit": "<!--<img src=http://127.0.0.1:9/a.png>&amp;"}}],)"
    R"( "reasons": [], "hours": [], "pools": []})";

// Only the text is put in lower case, so the needle must be given in lower case already. The cast
// to unsigned char is needed because tolower is undefined for negative values, which the bytes of
// the Chinese texts can be.
size_t CountNoCase(const std::string& text, std::string needle) {
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t count = 0;
    for (size_t at = lower.find(needle); at != std::string::npos; at = lower.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

// The text of the element that opens with `opening`.
std::string ElementText(const std::string& page, const std::string& opening) {
    // Returns the raw text up to the next closing tag, with escapes left for ParseJson to resolve.
    // A missing element gives an empty string, which then fails to parse.
    size_t start = page.find(opening);
    if (start == std::string::npos) return std::string();
    start += opening.size();
    return page.substr(start, page.find("</script>", start) - start);
}

TEST(ReportPage, DocumentFromDevicesCannotEndItsElementAndReadsBackTheSame) {
    const std::string page = ReportPage(kHostileReport, kD3Stub, TextLanguage::Chinese);
    // The data, the texts, d3 and the drawing script: four elements end.
    EXPECT_EQ(CountNoCase(page, "</script"), 4u);
    EXPECT_EQ(page.find("<!--"), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);

    std::string error;
    auto embedded = ParseJson(
        ElementText(page, "<script type=\"application/json\" id=\"varnel-report\">"), error);
    ASSERT_TRUE(embedded) << error;
    auto original = ParseJson(kHostileReport, error);
    ASSERT_TRUE(original) << error;
    const JsonValue& station = (*embedded)["stations"].items.at(0);
    EXPECT_EQ(station["host"].text, (*original)["stations"].items.at(0)["host"].text);
    // The entity must come back as it was written: the page may escape the ampersand for JSON but
    // must not decode it as HTML.
    EXPECT_EQ(station["last_record"]["unit"].text, "<!--<img src=http://127.0.0.1:9/a.png>&amp;");
}

TEST(ReportPage, CarriesItsTextsAndD3AndLetsNothingLoad) {
    const std::string page = ReportPage("{}", kD3Stub, TextLanguage::Chinese);
    // Everything is barred by default; only the page's own inline scripts and styles and images
    // held in data: addresses are let through.
    EXPECT_NE(page.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                        "'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                        "img-src data:\">"),
              std::string::npos);
    EXPECT_NE(page.find(std::string("<script>\n") + kD3Stub + "\n</script>"), std::string::npos);
    // Apart from d3, the page names nothing outside itself.
    for (const char* outside : {"http:", "https:", "src=", "href=", "@import", "url("}) {
        // The stub holds none of these strings itself, so the whole page can be searched without
        // cutting d3 out first.
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    }

    std::string error;
    auto texts = ParseJson(
        ElementText(page, "<script type=\"application/json\" id=\"varnel-texts\">"), error);
    ASSERT_TRUE(texts) << error;
    // Without a catalog the texts are the source texts.
    EXPECT_EQ((*texts)["title"].text, "产线报告");
    EXPECT_EQ((*texts)["quiet"].text, "已静默");
    EXPECT_NE(page.find("<title>产线报告</title>"), std::string::npos);
}

TEST(ReportPage, LangAttributeIsTheLanguageGiven) {
    const struct {
        TextLanguage language;
        const char* opening;
    } cases[] = {{TextLanguage::Chinese, "<html lang=\"zh-CN\">"},
                 {TextLanguage::English, "<html lang=\"en\">"}};
    for (const auto& c : cases) {
        EXPECT_NE(ReportPage("{}", kD3Stub, c.language).find(c.opening), std::string::npos)
            << c.opening;
    }
}

// A closing tag counts in any case of letters and with a space before its bracket. The split
// string passes, because the tag never stands in one piece in the script's text.
TEST(ScriptInlines, RefusesWhatWouldEndOrHideTheElementsEnd) {
    const struct {
        const char* script;
        bool inlines;
    } cases[] = {{"var a = b < c && d > e;", true},
                 {"var tag = '</scrip' + 't>';", true},
                 {"var tag = '</script>';", false},
                 {"var tag = '</SCRIPT >';", false},
                 {"var c = '<!--';", false}};
    for (const auto& c : cases) EXPECT_EQ(ScriptInlines(c.script), c.inlines) << c.script;
}

class HtmlReportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        dir = std::filesystem::path(::testing::TempDir()) /
              ("html-report-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string File(const std::string& name, const std::string& content) {
        // The temporary stream closes at the end of this statement, so the file is complete when
        // its path is returned.
        std::ofstream(dir / name, std::ios::binary) << content;
        return (dir / name).string();
    }

    std::filesystem::path dir;
};

TEST_F(HtmlReportTest, InlinesTheD3ItReads) {
    const std::optional<std::string> page = HtmlReport("{}", File("d3.min.js", kD3Stub));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(page->find(kD3Stub), std::string::npos);
}

TEST_F(HtmlReportTest, D3ThatCannotBeUsedIsSaidAndMakesNoPage) {
    const struct {
        const char* name;
        std::string path;
        const char* said;
    } cases[] = {
        {"Missing", (dir / "none.js").string(), "No such file or directory"},
        {"Directory", dir.string(), "Is a directory"},
        {"Empty", File("empty.js", ""), "empty"},
        {"EndsItsElement", File("bad.js", "var s = '</script>';"), "cannot be inlined"},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        // Not fatal on purpose: an ASSERT would leave the test here with standard error still
        // captured.
        EXPECT_FALSE(HtmlReport("{}", c.path)) << c.name;
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(c.said), std::string::npos) << c.name << ": " << said;
        EXPECT_NE(said.find(c.path), std::string::npos) << c.name << ": " << said;
    }
}

}  // namespace
