// varnel-cli report end to end: the real program over a SQLite journal made
// for the test (tests/journal/report_journal.h, whose figures are worked out
// by hand there), in text, CSV and JSON, to standard output and to a file;
// the HTML page that carries the JSON document;
// the options and formats it refuses; an empty period.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "journal/sqlite_journal.h"
#include "tests/cli/child_process.h"
#include "tests/cli/json_reader.h"
#include "tests/journal/journal_store_fixtures.h"
#include "tests/journal/report_journal.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

namespace rj = report_journal;

// The limit that Cli hands to RunProcess for each run of the program.
constexpr auto kReportRunLimit = 60s;

// Binary mode keeps the bytes as they are, so carriage returns and the journal's pages can be
// compared exactly. A file that cannot be opened gives an empty string and no error of its own.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces what the file held. The stream closes on return, so a program started afterwards sees
// the whole text.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Goes with the exit code checks, so that a failed run shows both of its streams in the test's
// log.
std::string Shown(const ProcessResult& run) {
    return "exit " + std::to_string(run.exitCode) + "\n--- stdout\n" + run.out + "--- stderr\n" +
           run.err;
}

// The pools' files as a spreadsheet saves them: a header, one row each.
std::string PoolFile(const std::string& column, const std::vector<std::string>& values) {
    // PoolFile("sn", {"0b01"}) gives "sn\r\n0b01\r\n"; the last row ends in CRLF too.
    std::string text = column + "\r\n";
    for (const std::string& value : values) text += value + "\r\n";
    return text;
}

// Gives each test its own scratch directory with a filled journal and two pool files, and runs the
// program against them. Tests may add to env before they call Cli or Day, because both read it at
// the time of the call.
class ReportEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the directory's real name over the X's, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/varnel-report-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
        journal = scratch + "/journal.sqlite";
        env = EnvironmentWith({"XDG_STATE_HOME=" + scratch + "/state", "LC_ALL=C.UTF-8"});
        // The store is local to SetUp, so it is destroyed before a test body starts the program.
        // The journal is then no longer held open by this process.
        CSqliteJournal store;
        std::string error;
        ASSERT_TRUE(store.Open(journal, error)) << error;
        ASSERT_EQ(rj::Fill(store), "");
        WriteText(scratch + "/sn.csv", PoolFile("sn", rj::SnValues()));
        WriteText(scratch + "/addr.csv", PoolFile("addr", rj::AddrValues()));
    }
    void TearDown() override {
        // The error_code overload does not throw, so trouble in cleaning up cannot fail a test. If
        // mkdtemp failed, scratch is still empty and nothing is removed.
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
    }

    // Runs the program with the given arguments after its own path, in the fixture's environment.
    // It does not judge the exit code; each test does that for itself.
    ProcessResult Cli(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {VARNEL_CLI_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProcess(argv, env, scratch, kReportRunLimit);
    }
    // The day's report in `format`, with both pools' files.
    ProcessResult Day(const std::string& format, std::vector<std::string> more = {}) {
        // One pool file is given as two arguments and the other as --unit-values=PATH, so each run
        // through Day covers both spellings of the option. No file is given for the third pool,
        // ip,mac, so its rows left stay unknown.
        std::vector<std::string> args = {"report",
                                         "--journal",
                                         journal,
                                         "--since",
                                         rj::kSince,
                                         "--until",
                                         rj::kUntil,
                                         "--unit-values",
                                         scratch + "/sn.csv",
                                         "--unit-values=" + scratch + "/addr.csv",
                                         "--format",
                                         format};
        // Extra arguments come last, after --format and its value.
        args.insert(args.end(), more.begin(), more.end());
        return Cli(args);
    }

    std::string scratch;
    std::string journal;
    std::vector<std::string> env;
};

// Compares one JSON object with figures worked out by hand. Failed and retests are derived here:
// the line's 8 units, 12 attempts and 4 passed give 8 - 4 = 4 failed and 12 - 8 = 4 retests. The
// trace names the object in each failure message, since the same checks serve the total, the
// stations and the hours.
void ExpectFigures(const JsonValue& value, const rj::Figures& f, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(value["units"].number, f.units);
    EXPECT_EQ(value["attempts"].number, f.attempts);
    EXPECT_EQ(value["passed"].number, f.passed);
    EXPECT_EQ(value["failed"].number, f.units - f.passed);
    EXPECT_EQ(value["retests"].number, f.attempts - f.units);
    // With no units there is nothing to divide by, so yields and times must be null. Has tells a
    // null that was written from a key that was left out. The function returns before it reads
    // f.median and f.p95, so these may hold placeholders for an empty row.
    if (f.units == 0) {
        for (const char* name :
             {"first_pass_yield", "final_yield", "median_unit_ms", "p95_unit_ms"}) {
            EXPECT_EQ(value[name].type, JsonValue::Type::Null) << name;
            EXPECT_TRUE(value.Has(name)) << name;
        }
        return;
    }
    // Both yields are fractions of units, not of attempts. The line's final yield is 4 / 8 = 0.5,
    // although 12 attempts were made.
    EXPECT_DOUBLE_EQ(value["first_pass_yield"].number,
                     static_cast<double>(f.firstPassed) / static_cast<double>(f.units));
    EXPECT_DOUBLE_EQ(value["final_yield"].number,
                     static_cast<double>(f.passed) / static_cast<double>(f.units));
    EXPECT_EQ(value["median_unit_ms"].number, f.median);
    EXPECT_EQ(value["p95_unit_ms"].number, f.p95);
}

TEST_F(ReportEndToEnd, TheJsonDocumentHoldsEveryFigureWorkedOutByHand) {
    const ProcessResult run = Day("json");
    ASSERT_EQ(run.exitCode, 0) << Shown(run);
    // A good run says nothing on standard error, so a stray warning fails here too.
    EXPECT_EQ(run.err, "");
    std::string error;
    const std::optional<JsonValue> parsed = ParseJson(run.out, error);
    ASSERT_TRUE(parsed) << error << "\n" << run.out;
    const JsonValue& doc = *parsed;

    // The moment of making differs from run to run, so only its shape is checked: a UTC time to
    // the second, such as 2026-12-14T10:30:00Z, has 20 characters.
    const std::string generated = doc["generated"].text;
    EXPECT_EQ(generated.size(), 20u) << generated;
    EXPECT_EQ(generated.back(), 'Z');
    // The bounds come back as they were given, while first_hour and last_hour come from the
    // records found: the latest one started at 10:05, hence hour T10.
    EXPECT_EQ(doc["period"]["since"].text, rj::kSince);
    EXPECT_EQ(doc["period"]["until"].text, rj::kUntil);
    EXPECT_EQ(doc["period"]["first_hour"].text, "2026-12-14T08");
    EXPECT_EQ(doc["period"]["last_hour"].text, "2026-12-14T10");
    // The type is checked as well as the text, so a filter that is not set must be an empty string
    // and not a null.
    EXPECT_EQ(doc["filter"]["host"].type, JsonValue::Type::String);
    EXPECT_EQ(doc["filter"]["host"].text, "");
    EXPECT_EQ(doc["filter"]["port"].text, "");

    // The total is not the sum of the stations: their units add up to 6 + 3 = 9, while the line
    // has 8. Attempts do add up, 8 + 4 = 12.
    ExpectFigures(doc["total"], rj::kLine, "total");
    const std::vector<JsonValue>& stations = doc["stations"].items;
    // Fatal on purpose: the indexing below would run past the end of a shorter list.
    ASSERT_EQ(stations.size(), 2u);
    EXPECT_EQ(stations[0]["host"].text, "st-1");
    ExpectFigures(stations[0], rj::kSt1, "st-1");
    EXPECT_EQ(stations[0]["last_record"]["started"].text, "2026-12-14T10:05:00.000Z");
    EXPECT_EQ(stations[0]["last_record"]["port"].text, "COM2");
    EXPECT_EQ(stations[0]["last_record"]["unit"].text, "sn-4");
    EXPECT_EQ(stations[0]["last_record"]["result"].text, "interrupted");
    EXPECT_EQ(stations[0]["quiet"].type, JsonValue::Type::Bool);
    // The period's last hour is T10. This station's last record is from 10:05, so it is not quiet.
    EXPECT_FALSE(stations[0]["quiet"].boolean);
    EXPECT_EQ(stations[1]["host"].text, "st-2");
    ExpectFigures(stations[1], rj::kSt2, "st-2");
    EXPECT_EQ(stations[1]["last_record"]["started"].text, "2026-12-14T09:10:00.000Z");
    EXPECT_EQ(stations[1]["last_record"]["port"].text, "COM3");
    // A record without a unit id keeps an empty string here; the text report shows it as a dash.
    EXPECT_EQ(stations[1]["last_record"]["unit"].text, "");
    EXPECT_EQ(stations[1]["last_record"]["result"].text, "fail");
    // The last record is from 09:10, before the last hour T10, so the station is quiet even though
    // it had units earlier in the period.
    EXPECT_TRUE(stations[1]["quiet"].boolean);

    const std::vector<JsonValue>& hours = doc["hours"].items;
    ASSERT_EQ(hours.size(), rj::Hours().size());
    // Rows are compared by position, so the order counts as well as the figures: by host first,
    // then by hour.
    for (size_t i = 0; i < hours.size(); ++i) {
        EXPECT_EQ(hours[i]["host"].text, rj::Hours()[i].host);
        EXPECT_EQ(hours[i]["hour"].text, rj::Hours()[i].hour);
        ExpectFigures(hours[i], rj::Hours()[i].figures, rj::Hours()[i].hour);
    }

    const std::vector<JsonValue>& reasons = doc["reasons"].items;
    ASSERT_EQ(reasons.size(), rj::Reasons().size());
    // Position matters here too. The highest counts come first, and equal counts follow the code's
    // alphabet: no-reply and write-refused with 2 each, then interrupted, unknown and
    // verify-mismatch with 1 each.
    for (size_t i = 0; i < reasons.size(); ++i) {
        EXPECT_EQ(reasons[i]["code"].text, rj::Reasons()[i].code);
        EXPECT_EQ(reasons[i]["count"].number, rj::Reasons()[i].count);
        // The share is taken of the attempts that did not pass, not of all attempts. The counts 2
        // + 2 + 1 + 1 + 1 make 7, so a count of 2 gives 2 / 7, about 0.2857.
        EXPECT_DOUBLE_EQ(reasons[i]["share"].number,
                         static_cast<double>(rj::Reasons()[i].count) / rj::kNotPassed);
    }

    const std::vector<JsonValue>& pools = doc["pools"].items;
    // Pools come in the order of their names. A pool of several columns is named by the columns
    // joined with a comma.
    ASSERT_EQ(pools.size(), 3u);
    EXPECT_EQ(pools[0]["pool"].text, "addr");
    EXPECT_EQ(pools[0]["used"].number, 1);
    EXPECT_EQ(pools[0]["left"].number, 449);
    EXPECT_EQ(pools[1]["pool"].text, "ip,mac");
    EXPECT_EQ(pools[1]["used"].number, 1);
    // Day passes files for addr and sn only. Without the pool's file the rows left cannot be
    // known, so the value is null and not 0.
    EXPECT_EQ(pools[1]["left"].type, JsonValue::Type::Null);
    EXPECT_EQ(pools[2]["pool"].text, "sn");
    EXPECT_EQ(pools[2]["used"].number, 3);
    EXPECT_EQ(pools[2]["left"].number, 2);
}

// The whole CSV, figure by figure as the hand working in
// tests/journal/report_journal.h gives them.
TEST_F(ReportEndToEnd, TheCsvHoldsOneTablePerSectionWithEveryFigure) {
    const ProcessResult run = Day("csv");
    ASSERT_EQ(run.exitCode, 0) << Shown(run);
    // An hour without units has dashes for its yields and times, while st-1 at T10 has a yield of
    // 0, because its one unit failed. Fractions keep all their digits, so 2 / 6 is
    // 0.3333333333333333. The name ip,mac is quoted because it holds the separator. An empty entry
    // is the blank line between two tables.
    const std::vector<std::string> lines = {
        "figures,host,hour,units,attempts,passed,failed,retests,first_pass_yield,final_yield,"
        "median_unit_ms,p95_unit_ms",
        "line,,,8,12,4,4,4,0.25,0.5,400,3000",
        "station,st-1,,6,8,3,3,2,0.3333333333333333,0.5,400,2500",
        "station,st-2,,3,4,2,1,1,0.3333333333333333,0.6666666666666666,500,2000",
        "hour,st-1,2026-12-14T08,3,5,2,1,2,0.3333333333333333,0.6666666666666666,1300,2500",
        "hour,st-1,2026-12-14T09,2,2,1,1,0,0.5,0.5,300,400",
        "hour,st-1,2026-12-14T10,1,1,0,1,0,0,0,200,200",
        "hour,st-2,2026-12-14T08,1,2,1,0,1,0,1,2000,2000",
        "hour,st-2,2026-12-14T09,2,2,1,1,0,0.5,0.5,100,500",
        "hour,st-2,2026-12-14T10,0,0,0,0,0,-,-,-,-",
        "",
        "last_record,host,started,port,unit,result,quiet",
        "last_record,st-1,2026-12-14T10:05:00.000Z,COM2,sn-4,interrupted,no",
        "last_record,st-2,2026-12-14T09:10:00.000Z,COM3,,fail,yes",
        "",
        "reason,code,count,share",
        "reason,no-reply,2,0.2857142857142857",
        "reason,write-refused,2,0.2857142857142857",
        "reason,interrupted,1,0.14285714285714285",
        "reason,unknown,1,0.14285714285714285",
        "reason,verify-mismatch,1,0.14285714285714285",
        "",
        "pool,pool,used,left",
        "pool,addr,1,449",
        "pool,\"ip,mac\",1,-",
        "pool,sn,3,2",
    };
    std::string expected;
    // Each line ends in CRLF, the blank ones and the last one included.
    for (const std::string& line : lines) expected += line + "\r\n";
    EXPECT_EQ(run.out, expected);
}

// The text for a person: aligned tables, percentages with one decimal,
// the quiet hours and stations named.
TEST_F(ReportEndToEnd, TheTextShowsAlignedTablesWithPercentagesAndTheQuietOnesNamed) {
    const ProcessResult run = Day("text");
    ASSERT_EQ(run.exitCode, 0) << Shown(run);
    // The line that tells when the report was made changes with each run. It is left out of the
    // exact comparison and looked for on its own at the end.
    std::istringstream lines(run.out);
    std::string line, kept;
    while (std::getline(lines, line)) {
        // rfind with position 0 can match only at the start of the line, so a line with "Made "
        // further in is kept.
        if (line.rfind("Made ", 0) != 0) kept += line + "\n";
    }
    // Column widths and trailing spaces are part of the comparison, so a wider value or heading
    // changes whole tables. Percentages are rounded to one decimal: 2 / 7 shows as 28.6%. The word
    // quiet stands after the last column, and only on rows it applies to.
    const std::string expected =
        "Records started from 2026-12-14 up to 2026-12-14T10:30; the first in hour "
        "2026-12-14T08, the last in hour 2026-12-14T10 (UTC).\n"
        "\n"
        "Stations (a unit counts on the host and in the hour of its first attempt)\n"
        "  host    units  attempts  passed  failed  retests  first pass  final  median ms  p95 ms\n"
        "  st-1        6         8       3       3        2       33.3%  50.0%        400    2500\n"
        "  st-2        3         4       2       1        1       33.3%  66.7%        500    2000\n"
        "  (line)      8        12       4       4        4       25.0%  50.0%        400    3000\n"
        "\n"
        "Units per hour (UTC; quiet: no unit that hour)\n"
        "  host  hour           units  attempts  passed  failed  retests  first pass   final  "
        "median ms  p95 ms\n"
        "  st-1  2026-12-14T08      3         5       2       1        2       33.3%   66.7%  "
        "     1300    2500\n"
        "  st-1  2026-12-14T09      2         2       1       1        0       50.0%   50.0%  "
        "      300     400\n"
        "  st-1  2026-12-14T10      1         1       0       1        0        0.0%    0.0%  "
        "      200     200\n"
        "  st-2  2026-12-14T08      1         2       1       0        1        0.0%  100.0%  "
        "     2000    2000\n"
        "  st-2  2026-12-14T09      2         2       1       1        0       50.0%   50.0%  "
        "      100     500\n"
        "  st-2  2026-12-14T10      0         0       0       0        0           -       -  "
        "        -       -  quiet\n"
        "\n"
        "Failure reasons (attempts that did not pass, most first)\n"
        "  reason           attempts  share\n"
        "  no-reply                2  28.6%\n"
        "  write-refused           2  28.6%\n"
        "  interrupted             1  14.3%\n"
        "  unknown                 1  14.3%\n"
        "  verify-mismatch         1  14.3%\n"
        "\n"
        "Unit-values pools (rows left: with the pool's file, --unit-values)\n"
        "  pool    rows used  rows left\n"
        "  addr            1        449\n"
        "  ip,mac          1          -\n"
        "  sn              3          2\n"
        "\n"
        "Last record of each station (quiet: none in the period's last hour)\n"
        "  host  started                   port  unit  result\n"
        "  st-1  2026-12-14T10:05:00.000Z  COM2  sn-4  interrupted\n"
        "  st-2  2026-12-14T09:10:00.000Z  COM3  -     fail         quiet\n"
        "\n"
        "Quiet stations: st-2\n";
    EXPECT_EQ(kept, expected);
    // The leading newline requires that some other line comes before this one.
    EXPECT_NE(run.out.find("\nMade 20"), std::string::npos) << run.out;
}

// --output: the report goes to the file, replacing one that is there, and
// nothing to standard output.
TEST_F(ReportEndToEnd, OutputWritesTheReportToTheFile) {
    const std::string file = scratch + "/report.json";
    // With an older text in place, a program that added to the file instead of replacing it would
    // leave something ParseJson refuses.
    WriteText(file, "an older report\n");
    const ProcessResult run = Day("json", {"--output", file});
    ASSERT_EQ(run.exitCode, 0) << Shown(run);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    std::string error;
    const std::optional<JsonValue> parsed = ParseJson(ReadText(file), error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ((*parsed)["total"]["units"].number, rj::kLine.units);

    // A file that cannot be written is said, with status 1.
    const ProcessResult refused = Day("csv", {"--output", scratch + "/no/such/dir/r.csv"});
    EXPECT_EQ(refused.exitCode, 1) << Shown(refused);
    EXPECT_EQ(refused.out, "");
    // Only the start of the message is fixed, up to the path that was given; the reason after it
    // is left open.
    EXPECT_EQ(refused.err.rfind("varnel-cli: report: " + scratch + "/no/such/dir/r.csv: ", 0), 0u)
        << refused.err;
}

TEST_F(ReportEndToEnd, AnEmptyPeriodHasZerosAndNoYields) {
    // Day would add the filled day's bounds, so the period is given directly. It starts after the
    // last record and has no end.
    ProcessResult run =
        Cli({"report", "--journal", journal, "--since", "2027-01-01", "--format", "json"});
    ASSERT_EQ(run.exitCode, 0) << Shown(run);
    std::string error;
    const std::optional<JsonValue> parsed = ParseJson(run.out, error);
    ASSERT_TRUE(parsed) << error;
    // The two -1 values stand for the median and p95. ExpectFigures returns before it compares
    // them when there are no units.
    ExpectFigures((*parsed)["total"], {0, 0, 0, 0, -1, -1}, "empty");
    EXPECT_EQ((*parsed)["period"]["first_hour"].type, JsonValue::Type::Null);
    // Without --until the bound is null and not an empty string.
    EXPECT_EQ((*parsed)["period"]["until"].type, JsonValue::Type::Null);
    EXPECT_TRUE((*parsed)["stations"].items.empty());
    EXPECT_TRUE((*parsed)["hours"].items.empty());
    EXPECT_TRUE((*parsed)["reasons"].items.empty());
    // No pool file is given in this run, so the three pools come from the journal, and the period
    // does not narrow them.
    EXPECT_EQ((*parsed)["pools"].items.size(), 3u) << "the line's pools stay";

    // Without --format the report comes out as text.
    run = Cli({"report", "--journal", journal, "--since", "2027-01-01"});
    ASSERT_EQ(run.exitCode, 0) << Shown(run);
    EXPECT_NE(run.out.find("; none on record.\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  (line)      0         0       0       0        0           -      -"
                           "          -       -\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Quiet stations: none\n"), std::string::npos) << run.out;
}

// One refused command line: the arguments added after the journal, and the whole first line
// expected on standard error.
struct Refusal {
    std::vector<std::string> args;
    std::string firstLine;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Refusal. Test output then shows a case by its arguments.
void PrintTo(const Refusal& refusal, std::ostream* out) {
    for (const std::string& arg : refusal.args) *out << arg << " ";
}

// Takes SetUp from the end to end fixture, so each case has a good journal and can be refused only
// for its own arguments.
class ReportRefusal : public ReportEndToEnd, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ReportRefusal, SaysWhyWithStatus1AndWritesNothing) {
    std::vector<std::string> args = {"report", "--journal", journal};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const std::string output = scratch + "/refused.txt";
    // An output file is named in each case, so that its absence afterwards shows the refusal came
    // without a report being written.
    args.push_back("--output=" + output);
    const ProcessResult run = Cli(args);
    EXPECT_EQ(run.exitCode, 1) << Shown(run);
    EXPECT_EQ(run.out, "");
    // Only the first line is compared; more may follow it. If there is no newline, substr takes
    // the whole text.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), GetParam().firstLine) << run.err;
    EXPECT_FALSE(fs::exists(output));
}

// The cases cover an unknown format, a pool file that is not there, a date with a month and day
// that do not exist, options that belong to other commands and an argument too many. Texts are
// compared in full, so a new format or a reworded option means changing them here.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportRefusal,
    ::testing::Values(
        Refusal{{"--format", "xml"},
                "varnel-cli: report: --format takes text, csv, json or html, not 'xml'"},
        Refusal{{"--unit-values", "/nonexistent/u.csv"},
                "varnel-cli: report: /nonexistent/u.csv: no such file"},
        Refusal{{"--since", "2026-13-45"},
                "varnel-cli: --since takes a UTC date such as 2026-12-14 or "
                "2026-12-14T10:30[:05][Z], or a time with its offset such as "
                "2026-12-14T10:30+01:00, not '2026-13-45'"},
        Refusal{{"--result", "pass"},
                "varnel-cli: --unit, --result, --operation and --reason are for journal"},
        Refusal{{"--json"}, "varnel-cli: --json is for read, ports, diff and journal"},
        Refusal{{"extra"}, "varnel-cli: report takes no arguments"}));

// The report reads the journal and writes nothing: the file is byte for
// byte as it was, with nothing made beside it; a missing one is not made.
TEST_F(ReportEndToEnd, TheJournalIsReadAndNeitherMadeNorWritten) {
    // The writer gone, its -wal folded into the file.
    ASSERT_FALSE(fs::exists(journal + "-wal"));
    // Taken before the run, while the journal is whole in one file, so that the comparison
    // afterwards covers all of its content.
    const std::string before = ReadText(journal);
    ProcessResult run = Day("json");
    ASSERT_EQ(run.exitCode, 0) << Shown(run);
    EXPECT_EQ(ReadText(journal), before);
    // SQLite keeps these two files beside a database in WAL mode while it is open. Neither may be
    // left behind by a program that only reads.
    EXPECT_FALSE(fs::exists(journal + "-wal"));
    EXPECT_FALSE(fs::exists(journal + "-shm"));

    // The directory is missing as well as the file, so the last check shows that neither of them
    // was made.
    const std::string missing = scratch + "/none/journal.sqlite";
    run = Cli({"report", "--journal", missing});
    EXPECT_EQ(run.exitCode, 1) << Shown(run);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(scratch + "/none"));
}

// A journal of an older schema is not upgraded by a report: it is named
// with the command that upgrades it.
TEST_F(ReportEndToEnd, AJournalOfAnOlderSchemaIsNamedWithItsUpgrade) {
    // A separate store with a file of its own, whose path Description gives. The journal from
    // SetUp is already filled through the current store and is not used here.
    const journal_test::SqliteStore old;
    ASSERT_EQ(old.Problem(), "");
    ASSERT_EQ(old.WriteSchemaOne(), "");
    const std::string before = ReadText(old.Description());
    const ProcessResult run = Cli({"report", "--journal", old.Description()});
    // The status differs from the 1 given for refused options, so a script can tell an old journal
    // from a wrong command line.
    EXPECT_EQ(run.exitCode, 6) << Shown(run);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("varnel-cli journal init brings it up to date"), std::string::npos)
        << run.err;
    EXPECT_EQ(ReadText(old.Description()), before);
}

// The HTML page: the JSON document it carries is the one --format json
// prints, d3 is inlined, and the page speaks the reader's language.
std::string EmbeddedReport(const std::string& page) {
    // A page without the element gives an empty string, which then differs from the JSON it is
    // compared with.
    const std::string opening = "<script type=\"application/json\" id=\"varnel-report\">";
    const size_t start = page.find(opening);
    if (start == std::string::npos) return std::string();
    std::string json =
        page.substr(start + opening.size(), page.find("</script>", start) - start - opening.size());
    // Turns the three escapes back into characters, so that the result can be compared as text
    // with the output of --format json. The search goes on from the character just put in, which
    // cannot begin another escape because it is not a backslash.
    for (const auto& [escape, character] :
         {std::pair{"\\u003c", "<"}, std::pair{"\\u003e", ">"}, std::pair{"\\u0026", "&"}}) {
        for (size_t at = json.find(escape); at != std::string::npos; at = json.find(escape, at)) {
            json.replace(at, std::string(escape).size(), character);
        }
    }
    return json;
}

// A report document without its moment of making.
std::string WithoutGenerated(const std::string& json) {
    // Cuts from the key to the closing quote of its value; 14 is the length of the key with its
    // colon, space and opening quote. The comma after it stays, so the result is fit for comparing
    // but not for parsing. Text without the key comes back unchanged.
    const size_t at = json.find("\"generated\": \"");
    if (at == std::string::npos) return json;
    const size_t end = json.find('"', at + 14);
    return json.substr(0, at) + json.substr(end + 1);
}

TEST_F(ReportEndToEnd, TheHtmlPageCarriesTheJsonDocumentAndD3InTheReadersLanguage) {
    const std::string d3 = "/* d3 for the test */ window.d3 = {};";
    WriteText(scratch + "/d3.js", d3);
    // Each pass starts again from this copy. Otherwise the second language would be added behind
    // the first, and the environment would hold VARNEL_LANG twice.
    const std::vector<std::string> base = env;
    for (const auto& [language, lang, title] :
         {std::tuple{"zh", "zh-CN", "产线报告"}, std::tuple{"en", "en", "Line report"}}) {
        SCOPED_TRACE(language);
        env = base;
        env.push_back("VARNEL_D3_SCRIPT=" + scratch + "/d3.js");
        env.push_back(std::string("VARNEL_LANG=") + language);
        // Run in the same environment as the page, so that the language cannot be a reason for the
        // two documents to differ.
        const ProcessResult json = Day("json");
        ASSERT_EQ(json.exitCode, 0) << Shown(json);
        const std::string file = scratch + "/report." + language + ".html";
        const ProcessResult run = Day("html", {"--output", file});
        ASSERT_EQ(run.exitCode, 0) << Shown(run);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        const std::string page = ReadText(file);
        EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html lang=\"" + std::string(lang) + "\">", 0), 0u);
        EXPECT_NE(page.find(std::string("<title>") + title + "</title>"), std::string::npos);
        EXPECT_NE(page.find(d3), std::string::npos);
        // The two runs happen at different moments, so the time of making is taken out of both
        // before they are compared.
        EXPECT_EQ(WithoutGenerated(EmbeddedReport(page)), WithoutGenerated(json.out));

        // Without --output the page goes to standard output.
        const ProcessResult out = Day("html");
        ASSERT_EQ(out.exitCode, 0) << Shown(out);
        EXPECT_EQ(WithoutGenerated(EmbeddedReport(out.out)), WithoutGenerated(json.out));
    }
}

TEST_F(ReportEndToEnd, TheHtmlPageWithoutD3SaysSoWithStatus1AndWritesNothing) {
    // Names a file in a directory that does not exist, so that the result does not depend on
    // whether d3 is installed on the machine.
    env.push_back("VARNEL_D3_SCRIPT=" + scratch + "/none/d3.min.js");
    const std::string file = scratch + "/report.html";
    const ProcessResult run = Day("html", {"--output", file});
    EXPECT_EQ(run.exitCode, 1) << Shown(run);
    EXPECT_EQ(run.out, "");
    // The whole message is compared, the system's own reason included; the LC_ALL set in SetUp
    // keeps that reason in English.
    EXPECT_EQ(run.err, "varnel-cli: report: d3 (" + scratch +
                           "/none/d3.min.js) cannot be read: No such file or directory; the HTML "
                           "page needs it (libjs-d3)\n");
    // No partial page may be left behind when d3 cannot be read.
    EXPECT_FALSE(fs::exists(file));
}

// Two files of one pool (the same columns) would count its rows twice.
TEST_F(ReportEndToEnd, TwoFilesOfOnePoolAreRefused) {
    // The file name and the value are new, but the column is the same. The header decides which
    // pool a file belongs to, not its name.
    WriteText(scratch + "/sn2.csv", PoolFile("sn", {"0b01"}));
    const ProcessResult run = Cli({"report", "--journal", journal, "--unit-values",
                                   scratch + "/sn.csv", "--unit-values", scratch + "/sn2.csv"});
    EXPECT_EQ(run.exitCode, 1) << Shown(run);
    // The message names the second file, the one that repeats a pool already given.
    EXPECT_EQ(run.err, "varnel-cli: report: " + scratch +
                           "/sn2.csv: another file given holds the same pool (sn)\n");
}

}  // namespace
