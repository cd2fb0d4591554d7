/*
 * Builds a single HTML page out of the report's JSON, the d3 source, and the style and drawing
 * script held as assets. ReportPage joins the parts in a fixed order, with the translated texts as
 * a second JSON block beside the report. Each kind of content has its own treatment: visible text
 * goes through HtmlText, both JSON blocks go through JsonForScriptElement, and d3 goes in
 * unchanged, which is why its source has to pass ScriptInlines before ReportPage is called.
 */
#include "cli/report_page.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "cli/json_text.h"
#include "i18n/tr.h"
#include "report_page_assets.h"

namespace {

// The page's texts, by the names the drawing script reads them under.
struct PageText {
    const char* name;
    const char* source;
};

constexpr char kTitleText[] = N_("产线报告");

// A constexpr table is fixed at compile time, so it holds the source texts, and Tr looks up the
// translation each time a page is built. The names become keys of one JSON object, so each has to
// be unique and has to match what the drawing script reads.
constexpr PageText kPageTexts[] = {
    {"title", kTitleText},
    {"since", N_("开始")},
    {"until", N_("结束")},
    {"open_end", N_("不限")},
    {"first_hour", N_("首个小时")},
    {"last_hour", N_("最后一个小时")},
    {"filter_host", N_("主机筛选")},
    {"filter_port", N_("端口筛选")},
    {"generated", N_("生成时间")},
    {"line_total", N_("全线")},
    {"stations", N_("各工位汇总")},
    {"hours", N_("各工位每小时")},
    {"reasons", N_("失败原因")},
    {"pools", N_("单元值池")},
    {"last_records", N_("各工位最后一条记录")},
    {"units_chart", N_("每小时各工位单元数")},
    {"yield_chart", N_("每小时一次通过率")},
    {"pareto_chart", N_("失败原因帕累托图")},
    {"host", N_("工位")},
    {"hour", N_("小时")},
    {"units", N_("单元数")},
    {"attempts", N_("尝试次数")},
    {"passed", N_("通过数")},
    {"failed", N_("失败数")},
    {"retests", N_("复测次数")},
    {"first_pass_yield", N_("一次通过率")},
    {"final_yield", N_("最终良率")},
    {"median_unit", N_("单元时间中位数")},
    {"p95_unit", N_("单元时间第95百分位")},
    {"code", N_("原因代码")},
    {"count", N_("次数")},
    {"share", N_("占比")},
    {"cumulative", N_("累计占比")},
    {"pool", N_("池")},
    {"used", N_("已用行数")},
    {"left", N_("剩余行数")},
    {"started", N_("开始时间")},
    {"port", N_("端口号")},
    {"unit", N_("单元编号")},
    {"result", N_("结果")},
    {"state", N_("状态")},
    {"quiet", N_("已静默")},
    {"active", N_("活动中")},
    {"quiet_hour", N_("无记录")},
    {"none", N_("(无)")},
};

constexpr char kNoScriptText[] = N_("此页面用 JavaScript 绘制表格和图表，请允许本页运行脚本。");

// JSON that sits in a <script> element: every '<', '>' and '&' (which JSON
// has only inside strings) as its \u escape, so that no "</script" or
// "<!--" can form and the parsed document is the same.
std::string JsonForScriptElement(const std::string& json) {
    std::string out;
    out.reserve(json.size());
    for (char c : json) {
        switch (c) {
            case '<':
                out += "\\u003c";
                break;
            case '>':
                out += "\\u003e";
                break;
            case '&':
                out += "\\u0026";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Our own text as HTML character data.
std::string HtmlText(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string TextsJson() {
    std::string json = "{";
    for (const PageText& text : kPageTexts) {
        // The size is 1 while only the opening brace is there, so the comma is left out before the
        // first pair alone.
        if (json.size() > 1) json += ",";
        json += JsonString(text.name) + ":" + JsonString(Tr(text.source));
    }
    return json + "}";
}

bool ContainsNoCase(std::string_view text, std::string_view needle) {
    auto lower = [](char a, char b) {
        // std::tolower is defined only for EOF and unsigned char values; a byte above 0x7F can be
        // negative as a plain char, hence the casts.
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    };
    return std::search(text.begin(), text.end(), needle.begin(), needle.end(), lower) != text.end();
}

}  // namespace

bool ScriptInlines(const std::string& script) {
    return !ContainsNoCase(script, "</script") && script.find("<!--") == std::string::npos;
}

std::string ReportPage(const std::string& reportJson, const std::string& d3Source,
                       TextLanguage language) {
    const char* lang = language == TextLanguage::English ? "en" : "zh-CN";
    std::string page;
    // Room for the two large inputs plus 32 KiB for the rest. This only saves reallocations; a
    // longer page still grows.
    page.reserve(d3Source.size() + reportJson.size() + 32768);
    page += "<!DOCTYPE html>\n<html lang=\"";
    page += lang;
    // With default-src 'none' each kind of content needs its own permission: 'unsafe-inline' is
    // what lets the inlined scripts and the style element work.
    page +=
        "\">\n<head>\n<meta charset=\"utf-8\">\n"
        // Nothing but what is in the page: no fetch, frame, font or image
        // from anywhere (data: images only).
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>";
    page += HtmlText(Tr(kTitleText));
    page += "</title>\n<style>\n";
    page += kReportPageStyle;
    page += "</style>\n</head>\n<body>\n<main id=\"report\"></main>\n<noscript>";
    page += HtmlText(Tr(kNoScriptText));
    page += "</noscript>\n<script type=\"application/json\" id=\"varnel-report\">";
    // The browser treats a script element of type application/json as data and does not run it.
    page += JsonForScriptElement(reportJson);
    page += "</script>\n<script type=\"application/json\" id=\"varnel-texts\">";
    page += JsonForScriptElement(TextsJson());
    page += "</script>\n<script>\n";
    // Inline scripts run as the parser reaches them, so d3, the main element and both JSON blocks
    // have to stand before the drawing script that follows.
    page += d3Source;
    page += "\n</script>\n<script>\n";
    page += kReportPageScript;
    page += "</script>\n</body>\n</html>\n";
    return page;
}
