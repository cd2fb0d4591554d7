// varnel-cli journal as a line's supervisor reads it: each --format on
// records whose texts hold commas, quotes, line ends, tabs and bytes that
// are no UTF-8, parsed back; the dates with offsets and which records they
// select; and a listing that makes and writes nothing, whatever state the
// SQLite file is in (missing, read-only, beside a writer, left by a crash,
// of an older schema) and with a server journal.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "journal/sqlite_journal.h"
#include "tests/cli/child_process.h"
#include "tests/cli/json_reader.h"
#include "tests/journal/schema_one_journal.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kListingUsage = 1;
constexpr int kListingJournalFailed = 6;
constexpr auto kListingRunLimit = 60s;

// Root passes every file mode: a reader without write access is played by
// running the tool as nobody.
constexpr const char* kListingAsNobody[] = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                            "--clear-groups"};

bool CanPlayNobody() {
    return ::geteuid() == 0 && ::access(kListingAsNobody[0], X_OK) == 0;
}

std::string RunText(const ProcessResult& run) {
    return "exit " + std::to_string(run.exitCode) + (run.timedOut ? " (timed out)" : "") +
           "\n--- stdout\n" + run.out + "--- stderr\n" + run.err;
}

// An RFC 4180 reader: fields separated by commas, lines by CR LF, a field
// in quotes may hold commas, quotes (doubled) and line ends. Nothing when
// the text is not such a file.
std::optional<std::vector<std::vector<std::string>>> ReadCsv(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    size_t at = 0;
    while (at < text.size()) {
        std::string field;
        if (text[at] == '"') {
            ++at;
            for (;;) {
                if (at >= text.size()) return std::nullopt;  // an open quote
                if (text[at] == '"') {
                    if (at + 1 < text.size() && text[at + 1] == '"') {
                        field += '"';
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                field += text[at++];
            }
        } else {
            while (at < text.size() && text[at] != ',' && text[at] != '\r' && text[at] != '\n') {
                if (text[at] == '"') return std::nullopt;  // a quote inside a bare field
                field += text[at++];
            }
        }
        row.push_back(field);
        if (at < text.size() && text[at] == ',') {
            ++at;
            continue;
        }
        if (text.compare(at, 2, "\r\n") != 0) return std::nullopt;  // lines end with CR LF
        at += 2;
        rows.push_back(row);
        row.clear();
    }
    return rows;
}

// The texts of this test as the plain and TSV listings show them: tab and
// line ends as \t, \n, \r, and each byte above 0x7f (none here is part of
// a UTF-8 sequence) as \xHH.
std::string TerminalForm(const std::string& text) {
    std::string shown;
    for (unsigned char c : text) {
        if (c == '\t') {
            shown += "\\t";
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c >= 0x80) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            shown += hex;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

// The same texts as a JSON string reads back: each byte above 0x7f is the
// code point of its value.
std::string JsonForm(const std::string& text) {
    std::string decoded;
    for (unsigned char c : text) {
        if (c < 0x80) {
            decoded += static_cast<char>(c);
        } else {
            decoded += static_cast<char>(0xc0 | (c >> 6));
            decoded += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return decoded;
}

JournalRecord ListingRecord(const std::string& uuid, const std::string& started) {
    JournalRecord record;
    record.uuid = uuid;
    record.revision = 1;
    record.started = started;
    record.ended = started;
    record.host = "st-a";
    record.user = "line";
    record.port = "COM3";
    record.devicePath = "/dev/ttyUSB0";
    record.unitId = "SN-" + uuid;
    record.operation = "station";
    record.result = kResultPass;
    record.verify = "pass";
    record.durationMs = 1500;
    return record;
}

// Five records: texts that a listing must carry through, two stations, a
// retry, a unit row, and starting times around 09:30 UTC.
std::vector<JournalRecord> LineRecords() {
    std::vector<JournalRecord> records;
    JournalRecord first = ListingRecord("u1", "2026-12-14T09:29:59.000Z");
    first.unitId = "SN,1 \"q\"";
    first.result = kResultFail;
    first.reason = "line one\nline two";
    first.reasonCode = "write-refused";
    first.verify = "";
    first.unitSource = "/srv/units, line 3.csv";
    first.unitRow = 3;
    first.params = {{"volume", "0032", "0064", "0064"}, {"note", "6f6b", "", ""}};
    records.push_back(first);
    JournalRecord second = ListingRecord("u2", "2026-12-14T09:30:00.000Z");
    second.host = "st-b";
    second.unitId = "tab\there\r";
    second.result = kResultFail;
    second.reason = "bad \xff byte, \"said\"";
    second.reasonCode = "no-reply";
    second.retryOf = "u1";
    records.push_back(second);
    JournalRecord third = ListingRecord("u3", "2026-12-14T09:30:59.500Z");
    third.unitId = "\xfe\xff";
    third.params = {{"addr", "07", "0a", "0a"}};
    records.push_back(third);
    JournalRecord fourth = ListingRecord("u4", "2026-12-14T09:31:00.000Z");
    fourth.unitId = "-";
    records.push_back(fourth);
    records.push_back(ListingRecord("u5", "2026-12-15T00:10:00.000Z"));
    return records;
}

// What a file is now: its bytes and its time of change, or that it is not.
struct FileState {
    bool exists = false;
    std::string bytes;
    int64_t mtimeNs = 0;
    mode_t mode = 0;
    bool operator==(const FileState&) const = default;
};

FileState StateOf(const std::string& path) {
    FileState state;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return state;
    state.exists = true;
    state.mtimeNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    state.mode = info.st_mode;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    state.bytes = text.str();
    return state;
}

std::set<std::string> Entries(const std::string& directory) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(directory, error)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

class JournalListing : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/varnel-listing-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
        state = scratch + "/state";
        // The runs' output files go aside, so that a directory listed here
        // holds only what the journal made.
        runs = scratch + "/runs";
        fs::create_directories(runs);
        env = EnvironmentWith({"XDG_CONFIG_HOME=" + scratch + "/config", "XDG_STATE_HOME=" + state,
                               "LC_ALL=C.UTF-8"});
    }

    void TearDown() override {
        std::error_code ignored;
        // Directories made read-only by a test are opened again to be removed.
        for (const auto& entry : fs::recursive_directory_iterator(scratch, ignored)) {
            if (entry.is_directory(ignored)) ::chmod(entry.path().c_str(), 0700);
        }
        fs::remove_all(scratch, ignored);
    }

    ProcessResult Cli(const std::vector<std::string>& args, bool asNobody = false) {
        std::vector<std::string> argv;
        if (asNobody) argv.assign(std::begin(kListingAsNobody), std::end(kListingAsNobody));
        argv.push_back(VARNEL_CLI_PATH);
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProcess(argv, env, runs, kListingRunLimit);
    }

    // A journal file holding `records`, closed again (so no -wal is left).
    void MakeJournal(const std::string& path, const std::vector<JournalRecord>& records) {
        CSqliteJournal journal;
        std::string error;
        ASSERT_TRUE(journal.Open(path, error)) << error;
        for (const JournalRecord& record : records) {
            ASSERT_TRUE(journal.Save(record, error)) << error;
        }
    }

    // The uuids a JSON listing gives, in its order.
    std::vector<std::string> ListedUuids(const std::vector<std::string>& args,
                                         bool asNobody = false) {
        std::vector<std::string> line = {"journal", "--format", "json"};
        line.insert(line.end(), args.begin(), args.end());
        ProcessResult run = Cli(line, asNobody);
        EXPECT_EQ(run.exitCode, 0) << RunText(run);
        std::string error;
        std::optional<JsonValue> document = ParseJson(run.out, error);
        EXPECT_TRUE(document) << error << "\n" << run.out;
        std::vector<std::string> uuids;
        if (document) {
            for (const JsonValue& record : document->items) uuids.push_back(record["uuid"].text);
        }
        return uuids;
    }

    std::string scratch;
    std::string state;
    std::string runs;
    std::vector<std::string> env;
};

// The fields each row of --format tsv and csv holds for LineRecords(), in
// the header's order, as the journal keeps them.
std::vector<std::vector<std::string>> ExpectedRows() {
    return {
        {"u1",
         "2026-12-14T09:29:59.000Z",
         "2026-12-14T09:29:59.000Z",
         "st-a",
         "line",
         "COM3",
         "/dev/ttyUSB0",
         "",
         "",
         "SN,1 \"q\"",
         "station",
         "fail",
         "line one\nline two",
         "write-refused",
         "",
         "",
         "1500",
         "/srv/units, line 3.csv",
         "3",
         "",
         "volume=0032>0064,note=6f6b>?"},
        {"u2",
         "2026-12-14T09:30:00.000Z",
         "2026-12-14T09:30:00.000Z",
         "st-b",
         "line",
         "COM3",
         "/dev/ttyUSB0",
         "",
         "",
         "tab\there\r",
         "station",
         "fail",
         "bad \xff byte, \"said\"",
         "no-reply",
         "pass",
         "",
         "1500",
         "",
         "",
         "u1",
         ""},
        {"u3",
         "2026-12-14T09:30:59.500Z",
         "2026-12-14T09:30:59.500Z",
         "st-a",
         "line",
         "COM3",
         "/dev/ttyUSB0",
         "",
         "",
         "\xfe\xff",
         "station",
         "pass",
         "",
         "",
         "pass",
         "",
         "1500",
         "",
         "",
         "",
         "addr=07>0a"},
        {"u4",
         "2026-12-14T09:31:00.000Z",
         "2026-12-14T09:31:00.000Z",
         "st-a",
         "line",
         "COM3",
         "/dev/ttyUSB0",
         "",
         "",
         "-",
         "station",
         "pass",
         "",
         "",
         "pass",
         "",
         "1500",
         "",
         "",
         "",
         ""},
        {"u5",
         "2026-12-15T00:10:00.000Z",
         "2026-12-15T00:10:00.000Z",
         "st-a",
         "line",
         "COM3",
         "/dev/ttyUSB0",
         "",
         "",
         "SN-u5",
         "station",
         "pass",
         "",
         "",
         "pass",
         "",
         "1500",
         "",
         "",
         "",
         ""},
    };
}

const std::vector<std::string> kListingHeader = {"uuid",
                                                 "started",
                                                 "ended",
                                                 "host",
                                                 "user",
                                                 "port",
                                                 "device_path",
                                                 "usb_serial",
                                                 "usb_port_path",
                                                 "unit",
                                                 "operation",
                                                 "result",
                                                 "reason",
                                                 "reason_code",
                                                 "verify",
                                                 "backup",
                                                 "duration_ms",
                                                 "unit_values.file",
                                                 "unit_values.row",
                                                 "retry_of",
                                                 "params"};

// ---- the formats --------------------------------------------------------------

TEST_F(JournalListing, CsvParsesBackToEveryFieldAsTheJournalKeepsIt) {
    const std::string journal = scratch + "/line.sqlite";
    ASSERT_NO_FATAL_FAILURE(MakeJournal(journal, LineRecords()));
    ProcessResult run = Cli({"journal", "--journal", journal, "--format", "csv"});
    ASSERT_EQ(run.exitCode, 0) << RunText(run);
    std::optional<std::vector<std::vector<std::string>>> rows = ReadCsv(run.out);
    ASSERT_TRUE(rows) << run.out;
    std::vector<std::vector<std::string>> expected = ExpectedRows();
    expected.insert(expected.begin(), kListingHeader);
    EXPECT_EQ(*rows, expected);
    // No terminal escape in CSV: the quoting carries the bytes.
    EXPECT_NE(run.out.find("\"line one\nline two\""), std::string::npos);
    EXPECT_NE(run.out.find("\xfe\xff"), std::string::npos);
}

TEST_F(JournalListing, TsvHasTheHeaderAndEveryFieldTerminalSafe) {
    const std::string journal = scratch + "/line.sqlite";
    ASSERT_NO_FATAL_FAILURE(MakeJournal(journal, LineRecords()));
    ProcessResult run = Cli({"journal", "--journal", journal, "--format", "tsv"});
    ASSERT_EQ(run.exitCode, 0) << RunText(run);
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
            fields.push_back(line.substr(start, tab - start));
        }
        fields.push_back(line.substr(start));
        rows.push_back(fields);
    }
    std::vector<std::vector<std::string>> expected = {kListingHeader};
    for (std::vector<std::string> row : ExpectedRows()) {
        for (std::string& field : row) field = TerminalForm(field);
        expected.push_back(row);
    }
    EXPECT_EQ(rows, expected) << run.out;
}

TEST_F(JournalListing, JsonKeysAreTheHeaderNamesAndTheTextsComeBack) {
    const std::string journal = scratch + "/line.sqlite";
    ASSERT_NO_FATAL_FAILURE(MakeJournal(journal, LineRecords()));
    ProcessResult run = Cli({"journal", "--journal", journal, "--format", "json"});
    ASSERT_EQ(run.exitCode, 0) << RunText(run);
    ProcessResult same = Cli({"journal", "--journal", journal, "--json"});
    EXPECT_EQ(same.out, run.out) << "--json is --format json";
    std::string error;
    std::optional<JsonValue> document = ParseJson(run.out, error);
    ASSERT_TRUE(document) << error << "\n" << run.out;
    ASSERT_EQ(document->items.size(), 5u);
    // The first record holds every key, unit_values and retry_of included.
    std::set<std::string> keys;
    for (const auto& [name, value] : document->items[0].members) {
        if (name == "unit_values") {
            for (const auto& [inner, ignored] : value.members) keys.insert(name + "." + inner);
        } else {
            keys.insert(name);
        }
    }
    keys.insert("retry_of");  // the second record's
    EXPECT_EQ(keys, std::set<std::string>(kListingHeader.begin(), kListingHeader.end()));
    const std::vector<std::vector<std::string>> expected = ExpectedRows();
    for (size_t i = 0; i < expected.size(); ++i) {
        const JsonValue& record = document->items[i];
        SCOPED_TRACE(expected[i][0]);
        for (const char* key : {"uuid", "host", "unit", "reason", "reason_code", "verify"}) {
            const size_t column = std::find(kListingHeader.begin(), kListingHeader.end(), key) -
                                  kListingHeader.begin();
            EXPECT_EQ(record[key].text, JsonForm(expected[i][column])) << key;
        }
    }
    EXPECT_EQ(document->items[0]["unit_values"]["file"].text, "/srv/units, line 3.csv");
    EXPECT_EQ(document->items[0]["unit_values"]["row"].number, 3);
    EXPECT_EQ(document->items[1]["retry_of"].text, "u1");
}

// Scripts read the plain listing: no header, its own sixteen fields.
TEST_F(JournalListing, WithoutFormatTheListingIsTheLineFormScriptsRead) {
    const std::string journal = scratch + "/line.sqlite";
    ASSERT_NO_FATAL_FAILURE(MakeJournal(journal, {LineRecords()[0]}));
    ProcessResult run = Cli({"journal", "--journal", journal});
    ASSERT_EQ(run.exitCode, 0) << RunText(run);
    EXPECT_EQ(run.out,
              "2026-12-14T09:29:59.000Z\t2026-12-14T09:29:59.000Z\tst-a\tline\tCOM3\t/dev/ttyUSB0"
              "\t\t\tSN,1 \"q\"\tstation\tfail\t\t1500\t\tline one\\nline two\t"
              "volume=0032>0064,note=6f6b>?\n");
}

TEST_F(JournalListing, AnEmptyJournalListsTheHeaderAloneOrAnEmptyArray) {
    const std::string journal = scratch + "/empty.sqlite";
    ASSERT_NO_FATAL_FAILURE(MakeJournal(journal, {}));
    ProcessResult csv = Cli({"journal", "--journal", journal, "--format", "csv"});
    EXPECT_EQ(csv.exitCode, 0) << RunText(csv);
    EXPECT_EQ(ReadCsv(csv.out), (std::vector<std::vector<std::string>>{kListingHeader}));
    ProcessResult json = Cli({"journal", "--journal", journal, "--format", "json"});
    EXPECT_EQ(json.out, "[]\n");
    ProcessResult plain = Cli({"journal", "--journal", journal});
    EXPECT_EQ(plain.out, "");
}

// ---- dates with offsets ------------------------------------------------------------

TEST_F(JournalListing, ADateWithAnOffsetSelectsTheRecordsOfThatUtcTime) {
    const std::string journal = scratch + "/line.sqlite";
    ASSERT_NO_FATAL_FAILURE(MakeJournal(journal, LineRecords()));
    // u1 09:29:59, u2 09:30:00, u3 09:30:59.5, u4 09:31:00 (all 2026-12-14 UTC),
    // u5 2026-12-15T00:10.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> uuids;
    };
    const Case cases[] = {
        {{"--since", "2026-12-14T10:30+01:00"}, {"u2", "u3", "u4", "u5"}},
        {{"--until", "2026-12-14T10:30+01:00"}, {"u1", "u2", "u3"}},  // the whole minute
        {{"--until", "2026-12-14T09:30:00Z"}, {"u1", "u2"}},          // the whole second
        {{"--since", "2026-12-14T04:00:30-0530"}, {"u3", "u4", "u5"}},
        {{"--since", "2026-12-15 09:10+09:00"}, {"u5"}},
        {{"--until", "2026-12-14T23:59-01"}, {"u1", "u2", "u3", "u4", "u5"}},
        {{"--until", "2026-12-14T23:59Z"}, {"u1", "u2", "u3", "u4"}},
        {{"--since", "2026-12-14T09:30Z", "--until", "2026-12-14T10:30+01:00"}, {"u2", "u3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::vector<std::string> args = {"--journal", journal};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(ListedUuids(args), c.uuids);
    }
    for (const char* refused :
         {"2026-12-14T10:30+15:00", "2026-02-29T10:30Z", "2026-12-14+01:00"}) {
        ProcessResult run = Cli({"journal", "--journal", journal, "--until", refused});
        EXPECT_EQ(run.exitCode, kListingUsage) << refused << "\n" << RunText(run);
        EXPECT_NE(run.err.find("--until takes a UTC date"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// ---- a listing makes and writes nothing --------------------------------------------

TEST_F(JournalListing, AMissingJournalIsSaidAndNothingIsMade) {
    const std::string inMissingDirectory = scratch + "/nowhere/journal.sqlite";
    const std::string inDirectory = scratch + "/journal.sqlite";
    for (const char* format : {"", "tsv", "csv", "json"}) {
        SCOPED_TRACE(format);
        for (const std::string& path : {inMissingDirectory, inDirectory, std::string()}) {
            std::vector<std::string> args = {"journal"};
            if (!path.empty()) args.insert(args.end(), {"--journal", path});
            if (*format != '\0') args.insert(args.end(), {"--format", format});
            ProcessResult run = Cli(args);
            EXPECT_EQ(run.exitCode, kListingUsage) << RunText(run);
            const std::string named = path.empty() ? state + "/varnel/journal.sqlite" : path;
            EXPECT_EQ(run.err, "varnel-cli: journal: " + named +
                                   ": no journal here: nothing has been recorded yet (a write "
                                   "or varnel-cli journal init makes it)\n");
            EXPECT_EQ(run.out, "");
        }
        EXPECT_EQ(Entries(scratch), (std::set<std::string>{"runs"}))
            << "no file, no directory (state/varnel, nowhere/) made";
    }
}

// A journal the reader may not write, in a directory the reader may not
// write: listed, and the file is as it was, with nothing made beside it.
TEST_F(JournalListing, AReadOnlyJournalInAReadOnlyDirectoryIsListedAndLeftAsItWas) {
    const std::string directory = scratch + "/line";
    fs::create_directories(directory);
    const std::string journal = directory + "/journal.sqlite";
    ASSERT_NO_FATAL_FAILURE(MakeJournal(journal, LineRecords()));
    ASSERT_EQ(::chmod(journal.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(directory.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(scratch.c_str(), 0755), 0);
    const FileState before = StateOf(journal);
    const std::vector<std::string> all = {"u1", "u2", "u3", "u4", "u5"};
    EXPECT_EQ(ListedUuids({"--journal", journal}), all);
    for (const char* format : {"tsv", "csv"}) {
        ProcessResult run = Cli({"journal", "--journal", journal, "--format", format});
        EXPECT_EQ(run.exitCode, 0) << RunText(run);
    }
    if (CanPlayNobody()) {
        EXPECT_EQ(ListedUuids({"--journal", journal}, true), all) << "as a user without write";
    }
    EXPECT_EQ(StateOf(journal), before);
    EXPECT_EQ(Entries(directory), (std::set<std::string>{"journal.sqlite"}));
}

// A station has the journal open (its -wal and -shm beside it) and goes on
// writing while the supervisor lists: every listing reads, none changes
// the journal file, and what was committed before a listing is in it.
TEST_F(JournalListing, AJournalAStationIsWritingIsListedBesideIt) {
    const std::string directory = scratch + "/line";
    fs::create_directories(directory);
    const std::string journal = directory + "/journal.sqlite";
    CSqliteJournal station;
    std::string error;
    ASSERT_TRUE(station.Open(journal, error)) << error;
    for (const JournalRecord& record : LineRecords()) {
        ASSERT_TRUE(station.Save(record, error)) << error;
    }
    ASSERT_TRUE(fs::exists(journal + "-wal"));
    ASSERT_TRUE(fs::exists(journal + "-shm"));
    EXPECT_EQ(ListedUuids({"--journal", journal}).size(), 5u);
    if (CanPlayNobody()) {
        // The station's files, readable by the supervisor, in a directory
        // the supervisor may not write.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            ASSERT_EQ(::chmod((journal + suffix).c_str(), 0644), 0) << suffix;
        }
        ASSERT_EQ(::chmod(directory.c_str(), 0555), 0);
        ASSERT_EQ(::chmod(scratch.c_str(), 0755), 0);
        EXPECT_EQ(ListedUuids({"--journal", journal}, true).size(), 5u) << "as another user";
    }

    std::atomic<int> saved{5};
    std::atomic<bool> failed{false};
    std::thread writer([&] {
        for (int i = 0; i < 200 && !failed; ++i) {
            JournalRecord record = ListingRecord(
                "w" + std::to_string(i), "2026-12-16T08:00:00." + std::to_string(100 + i) + "Z");
            std::string saveError;
            if (!station.Save(record, saveError)) {
                failed = true;
                ADD_FAILURE() << saveError;
            }
            ++saved;
            std::this_thread::sleep_for(1ms);
        }
    });
    size_t last = 0;
    for (int listing = 0; listing < 6; ++listing) {
        const int committedBefore = saved;
        ProcessResult run = Cli({"journal", "--journal", journal, "--format", "csv"});
        ASSERT_EQ(run.exitCode, 0) << RunText(run);
        std::optional<std::vector<std::vector<std::string>>> rows = ReadCsv(run.out);
        ASSERT_TRUE(rows) << run.out;
        const size_t records = rows->size() - 1;
        EXPECT_GE(records, static_cast<size_t>(committedBefore));
        EXPECT_GE(records, last) << "a later listing lost records";
        last = records;
    }
    writer.join();
    EXPECT_EQ(ListedUuids({"--journal", journal}).size(), 205u);
    // Only the station wrote: its own checkpoints change the file, never a listing.
    const FileState quiet = StateOf(journal);
    const FileState wal = StateOf(journal + "-wal");
    EXPECT_EQ(ListedUuids({"--journal", journal}).size(), 205u);
    EXPECT_EQ(StateOf(journal), quiet);
    EXPECT_EQ(StateOf(journal + "-wal"), wal);
}

// A station that died with the journal open leaves its -wal (records the
// file does not hold yet) and -shm: listed with those records, the journal
// and its -wal as they were. A -wal without its index is refused, not
// rebuilt.
TEST_F(JournalListing, AJournalLeftByACrashedStationIsListedWithWhatItsWalHolds) {
    const std::string journal = scratch + "/journal.sqlite";
    ASSERT_NO_FATAL_FAILURE(MakeJournal(journal, {LineRecords()[0]}));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CSqliteJournal station;
        std::string error;
        bool saved = station.Open(journal, error);
        for (size_t i = 1; saved && i < LineRecords().size(); ++i) {
            saved = station.Save(LineRecords()[i], error);
        }
        ::_exit(saved ? 0 : 1);  // without closing: the -wal stays as a crash leaves it
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(fs::exists(journal + "-wal"));
    const FileState file = StateOf(journal);
    const FileState wal = StateOf(journal + "-wal");
    EXPECT_EQ(ListedUuids({"--journal", journal}),
              (std::vector<std::string>{"u1", "u2", "u3", "u4", "u5"}));
    EXPECT_EQ(StateOf(journal), file);
    EXPECT_EQ(StateOf(journal + "-wal"), wal);

    ASSERT_TRUE(fs::remove(journal + "-shm"));
    ProcessResult run = Cli({"journal", "--journal", journal});
    EXPECT_EQ(run.exitCode, kListingUsage) << RunText(run);
    EXPECT_NE(run.err.find("varnel-cli: journal: " + journal + "-wal: "), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("varnel-cli journal init"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(journal + "-shm")) << "the index was made";
    EXPECT_EQ(StateOf(journal), file);
}

// A journal of schema version 1 is listed as it stands, not upgraded; one
// of an older version without its tables is named with the upgrade.
TEST_F(JournalListing, AJournalOfAnOlderSchemaIsListedAsItStandsAndLeftAsItWas) {
    const std::string journal = scratch + "/old.sqlite";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(journal.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(
                  db,
                  (std::string(kSchemaOneTables) +
                   "INSERT INTO records (uuid, revision, started, port, unit_id, result, reason)"
                   " VALUES ('old-two', 2, '2026-01-03T16:00:05.000Z', 'COM4', 'old,2', 'fail',"
                   " 'no reply');"
                   "INSERT INTO records (uuid, revision, started, port, unit_id, result)"
                   " VALUES ('old-one', 1, '2026-01-03T16:00:00.000Z', 'COM3', 'old', 'pass');"
                   "INSERT INTO record_params VALUES ('old-two', 0, 'volume', '0032', '0064', '');"
                   "PRAGMA user_version=1")
                      .c_str(),
                  nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
    const FileState before = StateOf(journal);
    const std::string expected =
        "uuid,started,ended,host,user,port,device_path,usb_serial,usb_port_path,unit,operation,"
        "result,reason,reason_code,verify,backup,duration_ms,unit_values.file,unit_values.row,"
        "retry_of,params\r\n"
        "old-one,2026-01-03T16:00:00.000Z,,,,COM3,,,,old,,pass,,,,,0,,,,\r\n"
        "old-two,2026-01-03T16:00:05.000Z,,,,COM4,,,,\"old,2\",,fail,no reply,,,,0,,,,"
        "volume=0032>?0064\r\n";
    ProcessResult run = Cli({"journal", "--journal", journal, "--format", "csv"});
    EXPECT_EQ(run.exitCode, 0) << RunText(run);
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(ListedUuids({"--journal", journal, "--until", "2026-01-03T16:00Z"}),
              (std::vector<std::string>{"old-one", "old-two"}));
    EXPECT_EQ(ListedUuids({"--journal", journal, "--result", "fail"}),
              (std::vector<std::string>{"old-two"}));
    EXPECT_EQ(StateOf(journal), before) << "a listing upgraded the file";
    EXPECT_EQ(Entries(scratch), (std::set<std::string>{"old.sqlite", "runs"}));

    // Upgraded by journal init, it lists the same.
    ProcessResult init = Cli({"journal", "init", "--journal", journal});
    ASSERT_EQ(init.exitCode, 0) << RunText(init);
    run = Cli({"journal", "--journal", journal, "--format", "csv"});
    EXPECT_EQ(run.out, expected);

    // A version without the tables it had: not guessed at.
    const std::string bare = scratch + "/bare.sqlite";
    ASSERT_EQ(sqlite3_open(bare.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version=2", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    const FileState bareBefore = StateOf(bare);
    run = Cli({"journal", "--journal", bare});
    EXPECT_EQ(run.exitCode, kListingUsage) << RunText(run);
    EXPECT_EQ(run.err, "varnel-cli: journal: " + bare +
                           ": the journal is of schema version 2, older than this program's "
                           "(3); varnel-cli journal init brings it up to date keeping every "
                           "record (nothing was changed)\n");
    EXPECT_EQ(StateOf(bare), bareBefore);
}

// A server journal: read from the server alone. With the server away the
// listing fails on the journal's status, and the station's local file is
// neither made nor changed (its waiting record is not sent or marked).
TEST_F(JournalListing, AServerJournalsListingMakesAndChangesNoLocalFile) {
    const std::string server = "postgresql:///varnel?host=" + scratch + "/no-server";
    ProcessResult run = Cli({"journal", "--journal", server, "--format", "csv"});
    EXPECT_EQ(run.exitCode, kListingJournalFailed) << RunText(run);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(state)) << "the local file's directory was made";

    fs::create_directories(state + "/varnel");
    ASSERT_EQ(::chmod((state + "/varnel").c_str(), 0700), 0);
    const std::string local = state + "/varnel/journal.sqlite";
    {
        CSqliteJournal file;
        std::string error;
        ASSERT_TRUE(file.Open(local, error)) << error;
        ASSERT_TRUE(file.SaveFor(LineRecords()[0], server, error)) << error;
    }
    const FileState before = StateOf(local);
    run = Cli({"journal", "--journal", server});
    EXPECT_EQ(run.exitCode, kListingJournalFailed) << RunText(run);
    EXPECT_EQ(StateOf(local), before);
    EXPECT_EQ(Entries(state + "/varnel"), (std::set<std::string>{"journal.sqlite"}));
}

}  // namespace
