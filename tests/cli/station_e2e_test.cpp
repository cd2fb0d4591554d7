// varnel-cli station and the journal end to end: the real tool against
// simulated devices that appear in the port directory and leave it, each
// test with its own configuration, state and journal. The tests named
// StationServer* also run against the PostgreSQL test server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "devsim/profile.h"
#include "devsim/sim_device.h"
#include "journal/sqlite_journal.h"
#include "tests/cli/child_process.h"
#include "tests/cli/json_reader.h"
#include "tests/devsim/devsim_process.h"
#include "tests/station/hostile_start_files.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kDeviceStartLimit = 20s;
constexpr auto kRunLimit = 120s;
constexpr auto kPollStep = 20ms;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A last line without a line break is still returned, and empty text gives no lines at all.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Keeps empty fields, so n tabs give n + 1 fields: "a\t\tb" becomes "a", "" and "b", and an empty
// line becomes one empty field.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        // When no tab is left, npos is passed as the count and the rest of the line is taken.
        fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

// Polls until the condition holds or the limit has passed. The limit is looked at between checks,
// so a slow condition can overrun it.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = kRunLimit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(kPollStep);
    }
    // One more check after the deadline, so that a condition that came true during the last sleep
    // still counts.
    return condition();
}

// varnel-cli station running in the background, in a process group of its
// own (so that a test can end it with its units' processes, as a crash
// would); its output goes to files.
class StationProcess {
  public:
    // `name` names its output files in `dir`: each run has its own.
    StationProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& dir, const std::string& name)
        : outPath(dir + "/" + name + ".out"), errPath(dir + "/" + name + ".err") {
        pid = fork();
        if (pid == 0) {
            // Set here and again by the parent, so the group exists whichever of the two runs
            // first. Killing by the negative pid depends on it.
            setpgid(0, 0);
            freopen(outPath.c_str(), "w", stdout);
            freopen(errPath.c_str(), "w", stderr);
            freopen("/dev/null", "r", stdin);
            std::vector<std::string> argv = {VARNEL_CLI_PATH};
            argv.insert(argv.end(), args.begin(), args.end());
            std::vector<char*> rawArgs;
            // The pointers lead into the strings of argv, which must not be changed from here
            // until execve.
            for (std::string& arg : argv) rawArgs.push_back(arg.data());
            rawArgs.push_back(nullptr);
            // execve wants pointers to non-const characters, so the constant list is copied first.
            std::vector<std::string> envCopy = env;
            std::vector<char*> rawEnv;
            for (std::string& entry : envCopy) rawEnv.push_back(entry.data());
            rawEnv.push_back(nullptr);
            execve(rawArgs[0], rawArgs.data(), rawEnv.data());
            // Reached only if execve failed. _exit skips the exit handlers and the buffered output
            // that the child inherited from the test process.
            _exit(127);
        }
        setpgid(pid, pid);
    }
    ~StationProcess() {
        // An exitCode of -2 means that the process has not been reaped. Once it has, the pid may
        // belong to some other process and must not be signalled.
        if (pid > 0 && exitCode == -2) {
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    bool WaitReady() {
        return WaitFor(
            [&] { return Err().find("station: waiting for devices") != std::string::npos; });
    }
    std::string Out() const { return ReadFile(outPath); }
    std::string Err() const { return ReadFile(errPath); }
    std::vector<std::string> UnitLines() const {
        std::vector<std::string> units;
        for (const std::string& line : Lines(Out())) {
            // A unit's line starts with its slot: "COM<n>" or a slot's path.
            if (line.rfind("station: ", 0) != 0) units.push_back(line);
        }
        return units;
    }
    bool WaitUnits(size_t count) {
        return WaitFor([&] { return UnitLines().size() >= count; });
    }
    int WaitExit() {
        auto deadline = std::chrono::steady_clock::now() + kRunLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -100 - WTERMSIG(status);
                return exitCode;
            }
            std::this_thread::sleep_for(kPollStep);
        }
        return -2;
    }
    void Signal(int number) { kill(pid, number); }
    // What any user of the machine reads of the process (ps -eo args).
    std::string CommandLine() const {
        return ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
    }
    void KillGroup() {
        kill(-pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        exitCode = -1;
    }

  private:
    std::string outPath;
    std::string errPath;
    pid_t pid = -1;
    int exitCode = -2;
};

class StationEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/varnel-station-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
        config = scratch + "/config";
        fs::create_directories(config);
        fs::create_directories(scratch + "/locks");
        env = EnvironmentWith({"XDG_CONFIG_HOME=" + config, "XDG_STATE_HOME=" + scratch + "/state",
                               "LC_ALL=C.UTF-8", "VARNEL_LOCK_DIR=" + scratch + "/locks"});
        recipe = scratch + "/recipe.ini";
        WriteFile(recipe, "[Param]\naddr=09\nvolume=0040\n");
        units = scratch + "/units.csv";
        WriteFile(units, "devname,note\n534e2d31,01\n534e2d32,02\n534e2d33,03\n534e2d34,04\n");
    }
    void TearDown() override {
        devices.clear();
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
    }

    void StartDevice(int com, std::vector<std::string> faults = {},
                     const std::string& profile = VARNEL_DEVSIM_PROFILE) {
        std::vector<std::string> args = {
            "--com", std::to_string(com), "--profile",
            profile, "--state",           scratch + "/com" + std::to_string(com) + ".state"};
        args.insert(args.end(), faults.begin(), faults.end());
        auto device = std::make_unique<devsim_test::DevsimProcess>(config, args);
        ASSERT_TRUE(device->Started());
        auto ready = device->WaitReady(kDeviceStartLimit);
        ASSERT_TRUE(ready && ready->comNumber == com) << device->ErrorOutput();
        devices[com] = std::move(device);
    }

    // Runs the tool in the foreground with the test's environment and returns when it has ended or
    // the limit is reached.
    ProcessResult Cli(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {VARNEL_CLI_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProcess(argv, env, scratch, kRunLimit);
    }

    // Callers pass options only: the subcommand is put in front and the recipe at the end. The run
    // number gives a second station in the same test its own output files.
    std::unique_ptr<StationProcess> Station(std::vector<std::string> args) {
        args.insert(args.begin(), "station");
        args.push_back(recipe);
        return std::make_unique<StationProcess>(args, env, scratch,
                                                "station" + std::to_string(++stationRuns));
    }

    // The device's values by name, as varnel-cli reads them.
    std::map<std::string, std::string> DeviceValues(int com) {
        // This is a separate run of the tool, so it shows what the device holds now and not what
        // an earlier command reported.
        ProcessResult run = Cli({"read", "COM" + std::to_string(com)});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        std::map<std::string, std::string> values;
        for (const std::string& line : Lines(run.out)) {
            std::vector<std::string> fields = Fields(line);
            if (fields.size() >= 4) values[fields[0]] = fields[3];  // the text column may follow
        }
        return values;
    }

    // Filters follow the subcommand, as in "journal --json --result fail". Failures are EXPECTs,
    // so a run that goes wrong yields an empty list and the caller's own check of the count then
    // stops the test.
    std::vector<JsonValue> Journal(std::vector<std::string> filters = {}) {
        filters.insert(filters.begin(), {"journal", "--json"});
        ProcessResult run = Cli(filters);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        std::string error;
        std::optional<JsonValue> document = ParseJson(run.out, error);
        EXPECT_TRUE(document && document->type == JsonValue::Type::Array) << error << run.out;
        return document ? document->items : std::vector<JsonValue>{};
    }

    std::string scratch, config, recipe, units;
    // Counts up before use, so the first run writes station1.out and station1.err.
    int stationRuns = 0;
    std::vector<std::string> env;
    std::map<int, std::unique_ptr<devsim_test::DevsimProcess>> devices;
};

std::string Text(const JsonValue& object, const std::string& name) {
    return object[name].text;
}

// What the device sends for one read (its list and its values), counted on
// the simulated device itself; the line of a device that hangs up after two
// such reads and one byte more drops while the first write is answered.
long long BytesOfOneRead() {
    devsim::ProfileLoad load = devsim::LoadProfileFile(VARNEL_DEVSIM_PROFILE);
    // The device runs inside the test process, with no faults and no port, just to measure its
    // replies.
    devsim::SimDevice device(load.params, {},
                             [](const devsim::DeviceParams&, std::string&) { return true; });
    long long total = 0;
    const std::pair<const char*, const char*> commands[] = {{"0005", "#GET_PARAM.ITEMS"},
                                                            {"0006", "#GET_PARAM.VALUE"}};
    // The list is asked for before the values, and the lengths of both replies are added up.
    for (const auto& [code, command] : commands) {
        for (unsigned char byte : devsim_test::CommandFrame(code, command)) {
            // The frame goes in byte by byte; bytes that bring no reply add nothing to the total.
            if (auto reply = device.OnByte(byte)) total += static_cast<long long>(reply->size());
        }
    }
    return total;
}

TEST_F(StationEndToEnd, DevicesThatAppearAreConfiguredAtOnceWithRowsNeverUsedTwice) {
    // Three units run against a file of four rows, which leaves one row for the restart below.
    auto station = Station(
        {"--units", "3", "--unit-name", "devname", "--unit-values", units, "--keep", "volume"});
    ASSERT_TRUE(station->WaitReady()) << station->Err();
    for (int com : {21, 22, 23}) ASSERT_NO_FATAL_FAILURE(StartDevice(com));
    ASSERT_EQ(station->WaitExit(), 0) << station->Out() << station->Err();

    std::set<std::string> unitNames;
    for (const std::string& line : station->UnitLines()) {
        std::vector<std::string> fields = Fields(line);
        ASSERT_EQ(fields.size(), 3u) << line;
        EXPECT_EQ(fields[1], "PASS") << line;
        unitNames.insert(fields[2]);
    }
    // Compared as a set because the units may finish in any order. Three distinct names from three
    // units also mean that no row was given out twice.
    EXPECT_EQ(unitNames, (std::set<std::string>{"SN-1", "SN-2", "SN-3"}));
    EXPECT_NE(station->Out().find("station: 3 passed, 0 failed"), std::string::npos);
    for (int com : {21, 22, 23}) {
        std::map<std::string, std::string> values = DeviceValues(com);
        EXPECT_EQ(values["addr"], "09");
        EXPECT_EQ(values["volume"], "0032") << "a kept parameter is left alone";
        EXPECT_EQ(values["sn"], "564e323032364130303031323334") << "read-only is not written";
    }

    std::vector<JsonValue> records = Journal();
    ASSERT_EQ(records.size(), 3u);
    std::set<double> rows;
    for (const JsonValue& record : records) {
        EXPECT_EQ(Text(record, "operation"), "station");
        EXPECT_EQ(Text(record, "result"), "pass");
        EXPECT_EQ(Text(record, "verify"), "pass");
        EXPECT_FALSE(Text(record, "backup").empty());
        ASSERT_TRUE(record.Has("unit_values"));
        // Rows are numbered from 1 without the header line, so "SN-1" is row 1.
        rows.insert(record["unit_values"]["row"].number);
    }
    EXPECT_EQ(rows, (std::set<double>{1, 2, 3}));

    // A restart goes on with the fourth row.
    auto again = Station({"--units", "1", "--unit-name", "devname", "--unit-values", units});
    // This run shares nothing with the first but the scratch directory and the units file, so the
    // place in the file must have been kept on disk.
    ASSERT_TRUE(again->WaitReady());
    ASSERT_NO_FATAL_FAILURE(StartDevice(24));
    ASSERT_EQ(again->WaitExit(), 0) << again->Out() << again->Err();
    // One line is expected although an earlier station printed three, because each run has its own
    // output file.
    ASSERT_EQ(again->UnitLines().size(), 1u);
    EXPECT_EQ(again->UnitLines()[0], "COM24\tPASS\tSN-4");
}

// A row is known by what it holds: the file edited between two runs (a row
// put first, rows reordered, the values' letter case changed) gives no unit
// a value another unit already has.
TEST_F(StationEndToEnd, AnEditedUnitValuesFileHandsOutNoValueTwice) {
    auto first = Station({"--units", "2", "--unit-name", "devname", "--unit-values", units});
    ASSERT_TRUE(first->WaitReady()) << first->Err();
    for (int com : {41, 42}) ASSERT_NO_FATAL_FAILURE(StartDevice(com));
    ASSERT_EQ(first->WaitExit(), 0) << first->Out() << first->Err();

    // SN-0 first, then SN-2 and SN-1 (both taken) swapped and in upper case.
    WriteFile(units, "devname,note\n534e2d30,00\n534E2D32,02\n534E2D31,01\n534e2d33,03\n");
    auto again = Station({"--units", "3", "--unit-name", "devname", "--unit-values", units});
    ASSERT_TRUE(again->WaitReady()) << again->Err();
    for (int com : {43, 44, 45}) ASSERT_NO_FATAL_FAILURE(StartDevice(com));
    EXPECT_EQ(again->WaitExit(), 4) << again->Out() << again->Err();

    std::multiset<std::string> names;
    int exhausted = 0;
    for (const auto* run : {first.get(), again.get()}) {
        for (const std::string& line : run->UnitLines()) {
            std::vector<std::string> fields = Fields(line);
            if (fields[1] == "PASS") names.insert(fields[2]);
            if (fields[1] == "FAIL" && fields.back() == "unit-values-exhausted") ++exhausted;
        }
    }
    EXPECT_EQ(names, (std::multiset<std::string>{"SN-1", "SN-2", "SN-0", "SN-3"}));
    EXPECT_EQ(exhausted, 1) << again->Out();
}

TEST_F(StationEndToEnd, ADeviceRefusingAWriteFailsAndItsRecordSaysSo) {
    auto station = Station({"--units", "1"});
    ASSERT_TRUE(station->WaitReady());
    ASSERT_NO_FATAL_FAILURE(StartDevice(25, {"--fail-command", "SET:volume"}));
    EXPECT_EQ(station->WaitExit(), 4) << station->Out() << station->Err();
    ASSERT_EQ(station->UnitLines().size(), 1u);
    std::vector<std::string> fields = Fields(station->UnitLines()[0]);
    ASSERT_EQ(fields.size(), 5u) << station->UnitLines()[0];
    EXPECT_EQ(fields[0], "COM25");
    EXPECT_EQ(fields[1], "FAIL");
    EXPECT_EQ(fields[2], "-");
    EXPECT_FALSE(fields[3].empty());
    EXPECT_EQ(fields[4], "write-refused");

    std::vector<JsonValue> records = Journal({"--result", "fail"});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(Text(records[0], "reason"), fields[3]);
    EXPECT_EQ(Text(records[0], "reason_code"), "write-refused");
    EXPECT_EQ(Text(records[0], "port"), "COM25");
}

TEST_F(StationEndToEnd, AUnitUnpluggedMidWriteFailsAndItsRecordSaysWhatWasWritten) {
    auto station = Station({"--units", "1"});
    ASSERT_TRUE(station->WaitReady());
    long long hangup = 2 * BytesOfOneRead() + 1;
    ASSERT_GT(hangup, 100) << "the simulated device did not answer a read";
    ASSERT_NO_FATAL_FAILURE(StartDevice(26, {"--hangup-after", std::to_string(hangup)}));
    EXPECT_EQ(station->WaitExit(), 4) << station->Out() << station->Err();
    ASSERT_EQ(station->UnitLines().size(), 1u);
    EXPECT_EQ(Fields(station->UnitLines()[0])[1], "FAIL") << station->UnitLines()[0];
    EXPECT_EQ(Fields(station->UnitLines()[0]).back(), "port-lost") << station->UnitLines()[0];

    std::vector<JsonValue> records = Journal();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(Text(records[0], "result"), "fail");
    EXPECT_EQ(Text(records[0], "reason_code"), "port-lost");
    std::map<std::string, std::string> written;
    for (const JsonValue& param : records[0]["params"].items) {
        written[Text(param, "name")] = Text(param, "written");
    }
    EXPECT_EQ(written["addr"], "09");
    EXPECT_EQ(written["volume"], "0040");
    EXPECT_NE(Text(records[0], "reason").find("addr"), std::string::npos)
        << Text(records[0], "reason");
}

TEST_F(StationEndToEnd, AKilledRunLeavesItsRecordInterrupted) {
    // The device never answers and the timeout is long, so the unit is still waiting when the
    // group is killed.
    auto station = Station({"--units", "1", "--timeout", "60"});
    ASSERT_TRUE(station->WaitReady());
    ASSERT_NO_FATAL_FAILURE(StartDevice(27, {"--silent"}));
    // The record has to be in the journal while the unit is still running; nothing could add it
    // after SIGKILL.
    ASSERT_TRUE(WaitFor([&] { return Journal().size() == 1; }));
    station->KillGroup();
    std::vector<JsonValue> records = Journal();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(Text(records[0], "result"), "interrupted");
    // An empty end time goes with the interrupted result: the killed process had no chance to
    // enter one.
    EXPECT_EQ(Text(records[0], "ended"), "");
}

TEST_F(StationEndToEnd, ASignalEndsTheStationWithItsCounts) {
    // Each signal gets a station of its own, started without --units so that it would otherwise go
    // on waiting.
    for (int signal : {SIGINT, SIGTERM}) {
        auto station = Station({});
        ASSERT_TRUE(station->WaitReady());
        station->Signal(signal);
        EXPECT_EQ(station->WaitExit(), 0);
        // The whole output is compared, so with no unit done the counts must be the only thing
        // printed.
        EXPECT_EQ(station->Out(), "station: 0 passed, 0 failed\n");
    }
}

TEST_F(StationEndToEnd, SetAndImportLeaveOneRecordEachAndKeepIsHonoured) {
    ASSERT_NO_FATAL_FAILURE(StartDevice(28));
    ASSERT_EQ(Cli({"set", "COM28", "addr=0a"}).exitCode, 0);
    // With addr and volume kept, the recipe has only sn left, which is read-only.
    ProcessResult import = Cli({"import", "--keep", "addr,volume", "COM28", recipe});
    EXPECT_EQ(import.exitCode, 1) << "everything else is kept: nothing to import\n" << import.err;
    WriteFile(recipe, "[Param]\naddr=0b\ninterval=0010\n");
    // The recipe now asks for addr 0b and interval 0010. Keeping addr must leave the 0a from the
    // set command in place while interval is still written.
    ASSERT_EQ(Cli({"import", "--keep", "addr", "COM28", recipe}).exitCode, 0);
    std::map<std::string, std::string> values = DeviceValues(28);
    EXPECT_EQ(values["addr"], "0a");
    EXPECT_EQ(values["interval"], "0010");

    std::vector<JsonValue> records = Journal({"--port", "COM28"});
    // The import that found nothing to do is counted too: a set, a failed import and a good one
    // make three.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(Text(records[0], "operation"), "set");
    EXPECT_EQ(Text(records[0], "result"), "pass");
    ASSERT_EQ(records[0]["params"].items.size(), 1u);
    const JsonValue& param = records[0]["params"].items[0];
    EXPECT_EQ(Text(param, "name"), "addr");
    // The simulated device starts with addr 07, so the record shows the value found and the value
    // set.
    EXPECT_EQ(Text(param, "before"), "07");
    EXPECT_EQ(Text(param, "after"), "0a");
    EXPECT_EQ(Text(records[1], "result"), "fail");
    EXPECT_EQ(Text(records[2], "operation"), "import");
    EXPECT_EQ(Text(records[2], "result"), "pass");
    // Oldest first, by the time each started.
    EXPECT_LT(Text(records[0], "started"), Text(records[2], "started"));
}

TEST_F(StationEndToEnd, AJournalThatCannotBeOpenedStopsBeforeAnythingIsWritten) {
    ASSERT_NO_FATAL_FAILURE(StartDevice(29));
    // XDG_STATE_HOME points at this path, and no directory can be made where a plain file stands.
    // The device's own state file lies beside it and is not touched.
    WriteFile(scratch + "/state", "a file where the state directory should be");
    // Backups are switched off so that the journal is what the command stumbles over.
    ProcessResult set = Cli({"--no-backup", "set", "COM29", "addr=0a"});
    EXPECT_EQ(set.exitCode, 1) << set.err;
    EXPECT_NE(set.err.find("varnel-cli: journal: "), std::string::npos) << set.err;
    EXPECT_NE(set.err.find("nothing was written to the device"), std::string::npos) << set.err;
    // The read goes through without a usable journal, and shows the address the device started
    // with.
    EXPECT_EQ(DeviceValues(29)["addr"], "07");
    // The station must give up at once and not wait for a device, so it can be run in the
    // foreground.
    ProcessResult station = Cli({"station", "--units", "1", recipe});
    EXPECT_EQ(station.exitCode, 1) << station.err;
    EXPECT_NE(station.err.find("varnel-cli: journal: "), std::string::npos) << station.err;
}

// A recipe or unit-values file that could not serve every unit alike stops
// the station before it waits for a device: status 1, one line saying where
// and why, and the device already there (--present) is left as it was.
TEST_F(StationEndToEnd, AHostileRecipeOrUnitValuesFileStopsTheStationBeforeAnyDevice) {
    ASSERT_NO_FATAL_FAILURE(StartDevice(35));
    for (const station_test::HostileStartFile& each :
         station_test::MakeHostileStartFiles(scratch)) {
        SCOPED_TRACE(each.what);
        std::vector<std::string> args = {"station", "--present", "--units", "1"};
        if (!each.unitValues.empty()) args.insert(args.end(), {"--unit-values", each.unitValues});
        args.push_back(each.recipe);
        ProcessResult run = Cli(args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "varnel-cli: " + each.refusal + "\n");
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(DeviceValues(35)["addr"], "07");
    // Nothing on record: no journal made (a listing does not make one), or none in it.
    if (fs::exists(scratch + "/state/varnel/journal.sqlite")) EXPECT_TRUE(Journal().empty());
}

// A recipe holding a value outside the device's description: the unit whose
// description applies (found by its match) is configured with nothing
// written and its line says why; a description named with --describe
// stops the station at its start, before any device is served.
TEST_F(StationEndToEnd, ARecipeValueOutsideTheDescriptionConfiguresNothing) {
    WriteFile(recipe, "[Param]\naddr=09\ninterval=1b58\n");  // 7000 s; at most 3600 s
    ASSERT_NO_FATAL_FAILURE(StartDevice(36));
    const std::map<std::string, std::string> before = DeviceValues(36);

    ProcessResult named = Cli(
        {"station", "--present", "--units", "1", "--describe", VARNEL_SHIPPED_DESCRIPTION, recipe});
    EXPECT_EQ(named.exitCode, 1);
    EXPECT_EQ(named.err, "varnel-cli: " + recipe + ":3: interval: 7000 s is outside 1 to 3600 s\n");
    EXPECT_EQ(named.out, "");
    // The unit values too, and a key in other letter case as import takes it.
    const std::string good = scratch + "/good.ini";
    WriteFile(good, "[Param]\nInterval=0046\n");
    WriteFile(units, "devname,ip\n534e2d31,c0a80165\n534e2d32,c0a801\n");
    named = Cli({"station", "--present", "--units", "1", "--describe", VARNEL_SHIPPED_DESCRIPTION,
                 "--unit-values", units, good});
    EXPECT_EQ(named.exitCode, 1);
    EXPECT_EQ(named.err, "varnel-cli: " + units + ":3: ip: holds 3 bytes, ipv4 takes 4 bytes\n");
    WriteFile(good, "[Param]\nInterval=0000\n");
    named = Cli(
        {"station", "--present", "--units", "1", "--describe", VARNEL_SHIPPED_DESCRIPTION, good});
    EXPECT_EQ(named.err, "varnel-cli: " + good + ":2: interval: 0 s is outside 1 to 3600 s\n");

    fs::create_directories(config + "/varnel/descriptions");
    fs::copy_file(VARNEL_SHIPPED_DESCRIPTION, config + "/varnel/descriptions/varnel-rtu-01.json");
    devices.clear();
    auto station = Station({"--units", "1"});
    ASSERT_TRUE(station->WaitReady()) << station->Err();
    ASSERT_NO_FATAL_FAILURE(StartDevice(36));
    EXPECT_NE(station->WaitExit(), 0) << station->Out() << station->Err();
    ASSERT_EQ(station->UnitLines().size(), 1u) << station->Out() << station->Err();
    EXPECT_EQ(station->UnitLines()[0],
              "COM36\tFAIL\t-\tinterval: 7000 s is outside 1 to 3600 s; "
              "没有向设备写入任何值\tbad-input")
        << station->Err();
    EXPECT_EQ(DeviceValues(36), before);
    std::vector<JsonValue> records = Journal({"--result", "fail"});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(Text(records[0], "reason"), Fields(station->UnitLines()[0])[3]);
}

// A recipe of 100 KB of names no device has: every key, each with a value.
std::string RandomRecipe(size_t bytes) {
    std::mt19937 random(30);
    std::uniform_int_distribution<int> letter('a', 'z');
    std::uniform_int_distribution<int> digit(0, 15);
    std::string text = "[PARAM]\n";
    for (int line = 0; text.size() < bytes; ++line) {
        std::string name = "k" + std::to_string(line) + "_";
        for (int i = 0; i < 12; ++i) name += static_cast<char>(letter(random));
        std::string hex;
        for (int i = 0; i < 8; ++i) hex += "0123456789abcdef"[digit(random)];
        text += name + "=" + hex + "\n";
    }
    return text;
}

// A recipe value the device cannot take fails the unit before anything is
// written, the names in its reason; a unit never passes with its recipe
// left out. The device keeps every value it had, and the record says fail
// with nothing written.
TEST_F(StationEndToEnd, ARecipeValueTheDeviceCannotTakeFailsTheUnitBeforeAnyWrite) {
    // The default device with one parameter more, "VOLUME", which is
    // "volume" but for letter case.
    const std::string twoVolumes = scratch + "/two-volumes.profile";
    WriteFile(twoVolumes, ReadFile(VARNEL_DEVSIM_PROFILE) + "\nVOLUME 3 2 0010\n");
    struct Case {
        const char* what;
        std::string recipe;
        std::string profile;
        std::vector<std::string> named;  // in the unit's messages
    };
    const std::vector<Case> cases = {
        {"100 KB of names no device has",
         RandomRecipe(100 * 1024),
         VARNEL_DEVSIM_PROFILE,
         {"k0_", "the device has no such parameter", "more keys of the file the device cannot"}},
        {"one name for volume and VOLUME",
         "[PARAM]\naddr=09\nvolume=0064\n",
         twoVolumes,
         {"volume=0064: names the device's volume, VOLUME alike, letter case aside"}},
        {"a read-only parameter",
         "[PARAM]\naddr=09\nsn=4141\n",
         VARNEL_DEVSIM_PROFILE,
         {"sn: read-only, cannot be set"}},
        {"a name no device has among good ones",
         "[PARAM]\naddr=09\nvolumes=0040\n",
         VARNEL_DEVSIM_PROFILE,
         {"volumes: the device has no such parameter"}},
    };
    int com = 40;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        ++com;
        WriteFile(recipe, each.recipe);
        auto station = Station({"--units", "1"});
        ASSERT_TRUE(station->WaitReady()) << station->Err();
        ASSERT_NO_FATAL_FAILURE(StartDevice(com, {}, each.profile));
        EXPECT_EQ(station->WaitExit(), 4) << station->Out() << station->Err();
        ASSERT_EQ(station->UnitLines().size(), 1u) << station->Out();
        std::vector<std::string> fields = Fields(station->UnitLines()[0]);
        ASSERT_EQ(fields.size(), 5u) << station->UnitLines()[0];
        EXPECT_EQ(fields[1], "FAIL");
        EXPECT_EQ(fields[4], "bad-input");
        for (const std::string& words : each.named) {
            EXPECT_NE(station->Err().find(words), std::string::npos) << words << "\n"
                                                                     << station->Err();
        }
        EXPECT_EQ(DeviceValues(com)["addr"], "07") << "nothing is written";
        EXPECT_EQ(DeviceValues(com)["volume"], "0032");
        std::vector<JsonValue> records = Journal({"--port", "COM" + std::to_string(com)});
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(Text(records[0], "result"), "fail");
        for (const JsonValue& param : records[0]["params"].items) {
            EXPECT_EQ(Text(param, "written"), "") << Text(param, "name");
        }
    }
}

// diff does not call a device the same as a file whose value names two of
// its parameters alike but for letter case: both are listed with it, marked
// "ambiguous:", and the status is that of a difference.
TEST_F(StationEndToEnd, DiffListsAValueThatNamesTwoParametersByCase) {
    const std::string twoVolumes = scratch + "/two-volumes.profile";
    WriteFile(twoVolumes, ReadFile(VARNEL_DEVSIM_PROFILE) + "\nVOLUME 3 2 0010\n");
    ASSERT_NO_FATAL_FAILURE(StartDevice(47, {}, twoVolumes));
    WriteFile(recipe, "[PARAM]\naddr=07\nvolume=0064\n");
    ProcessResult diff = Cli({"diff", "COM47", recipe});
    EXPECT_EQ(diff.exitCode, 5) << diff.err;
    EXPECT_EQ(diff.out, "volume\t0032\tambiguous:0064\nVOLUME\t0010\tambiguous:0064\n");
    ProcessResult json = Cli({"--json", "diff", "COM47", recipe});
    EXPECT_EQ(json.exitCode, 5);
    EXPECT_NE(json.out.find("\"file\": \"0064\", \"ambiguous\": true"), std::string::npos)
        << json.out;
    // The import of the same file refuses it as well.
    EXPECT_EQ(Cli({"import", "COM47", recipe}).exitCode, 1);
    EXPECT_EQ(DeviceValues(47)["volume"], "0032");
}

// --ports: the station serves its slots alone. A slot named by a path (as
// /dev/serial/by-path/... names a USB socket) is the device the path leads
// to when it arrives, and its unit goes by the slot's name; a device on a
// port that is no slot is left alone, never read or written.
TEST_F(StationEndToEnd, PortsLimitTheStationToItsSlotsAndAPathNamesASlot) {
    for (int com : {50, 51, 52}) ASSERT_NO_FATAL_FAILURE(StartDevice(com));
    const std::string socket = scratch + "/usb-0:1.2:1.0-port0";
    fs::create_symlink(fs::canonical(devices[52]->LinkPath(52)), socket);
    auto station = Station({"--present", "--units", "2", "--ports", "COM51," + socket});
    ASSERT_EQ(station->WaitExit(), 0) << station->Out() << station->Err();
    const std::vector<std::string> unitLines = station->UnitLines();
    std::set<std::string> lines(unitLines.begin(), unitLines.end());
    EXPECT_EQ(lines, (std::set<std::string>{"COM51\tPASS\t-", socket + "\tPASS\t-"}));
    EXPECT_EQ(DeviceValues(51)["addr"], "09");
    EXPECT_EQ(DeviceValues(52)["addr"], "09");
    EXPECT_EQ(DeviceValues(50)["addr"], "07") << "a port that is no slot is left alone";
    EXPECT_TRUE(Journal({"--port", "COM50"}).empty());

    // A slot list the station cannot use stops it before any device.
    for (const char* bad : {"COM3,ttyUSB0", "COM3,com3", ","}) {
        SCOPED_TRACE(bad);
        ProcessResult run = Cli({"station", "--ports", bad, recipe});
        EXPECT_NE(run.exitCode, 0);
        EXPECT_NE(run.err.find("--ports"), std::string::npos) << run.err;
    }
}

// --retries: a unit that got no reply before anything was written is tried
// again; each attempt leaves its own record, the retry's naming the first,
// so that first-pass yield counts the first attempt alone. Without
// --retries the same unit fails at once.
TEST_F(StationEndToEnd, AUnitSilentOnceFailsWithoutRetriesAndPassesOnItsRetry) {
    auto once = Station({"--units", "1", "--timeout", "0.5"});
    ASSERT_TRUE(once->WaitReady());
    ASSERT_NO_FATAL_FAILURE(StartDevice(55, {"--silent-first", "1"}));
    EXPECT_EQ(once->WaitExit(), 4) << once->Out() << once->Err();
    ASSERT_EQ(once->UnitLines().size(), 1u);
    EXPECT_EQ(Fields(once->UnitLines()[0]).size(), 5u) << "no attempt field without a retry";
    EXPECT_EQ(Journal({"--port", "COM55"}).size(), 1u);

    auto station = Station({"--units", "1", "--timeout", "0.5", "--retries", "2"});
    ASSERT_TRUE(station->WaitReady());
    ASSERT_NO_FATAL_FAILURE(StartDevice(56, {"--silent-first", "1"}));
    ASSERT_EQ(station->WaitExit(), 0) << station->Out() << station->Err();
    ASSERT_EQ(station->UnitLines(), std::vector<std::string>{"COM56\tPASS\t-\tattempt 2"});
    EXPECT_NE(station->Err().find("COM56: varnel-cli: attempt 2 of 3 after: "), std::string::npos)
        << station->Err();
    EXPECT_EQ(DeviceValues(56)["addr"], "09");
    std::vector<JsonValue> records = Journal({"--port", "COM56"});
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(Text(records[0], "result"), "fail");
    EXPECT_FALSE(records[0].Has("retry_of"));
    EXPECT_EQ(Text(records[1], "result"), "pass");
    ASSERT_TRUE(records[1].Has("retry_of"));
    EXPECT_EQ(Text(records[1], "retry_of"), Text(records[0], "uuid"));
}

// A unit that fails after something was written is never tried again: it
// fails with what was written.
TEST_F(StationEndToEnd, AFailureAfterAWriteIsNotRetried) {
    auto station = Station({"--units", "1", "--retries", "3"});
    ASSERT_TRUE(station->WaitReady());
    long long hangup = 2 * BytesOfOneRead() + 1;
    ASSERT_NO_FATAL_FAILURE(StartDevice(57, {"--hangup-after", std::to_string(hangup)}));
    EXPECT_EQ(station->WaitExit(), 4) << station->Out() << station->Err();
    ASSERT_EQ(station->UnitLines().size(), 1u);
    EXPECT_EQ(Fields(station->UnitLines()[0]).size(), 5u) << station->UnitLines()[0];
    EXPECT_EQ(station->Err().find("attempt 2"), std::string::npos) << station->Err();
    EXPECT_EQ(Journal({"--port", "COM57"}).size(), 1u);
}

// With several ports each port's lines carry its port, the journal's too.
TEST_F(StationEndToEnd, AJournalThatCannotBeOpenedIsToldForEachPort) {
    ASSERT_NO_FATAL_FAILURE(StartDevice(27));
    ASSERT_NO_FATAL_FAILURE(StartDevice(28));
    WriteFile(scratch + "/state", "a file where the state directory should be");
    ProcessResult run = Cli({"--no-backup", "import", "COM27,COM28", recipe});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    // Every journal line must carry one of the two ports. The loop would also pass if there were
    // no such line, which is why one for each port is asked for below.
    for (const std::string& line : Lines(run.err)) {
        if (line.find("journal: ") == std::string::npos) continue;
        EXPECT_TRUE(line.rfind("COM27: varnel-cli: journal: ", 0) == 0 ||
                    line.rfind("COM28: varnel-cli: journal: ", 0) == 0)
            << line;
    }
    EXPECT_NE(run.err.find("COM27: varnel-cli: journal: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("COM28: varnel-cli: journal: "), std::string::npos) << run.err;
    EXPECT_EQ(DeviceValues(27)["addr"], "07");
    EXPECT_EQ(DeviceValues(28)["addr"], "07");
}

// The PostgreSQL test server (scripts/pg-test-server.sh) is stopped while
// the station runs and started again: every unit's record reaches it once,
// and the units that came while it was away, which could claim no row,
// were not configured.
class StationServer : public StationEndToEnd {};

TEST_F(StationServer, AServerAwayMidRunLosesNoRecordAndDoublesNone) {
    std::ifstream uriFile(std::string(VARNEL_TEST_PG_DIR) + "/uri");
    std::string uri;
    std::getline(uriFile, uri);
    ASSERT_FALSE(uri.empty());
    auto server = [](const char* action) {
        std::string command = std::string(VARNEL_PG_TEST_SERVER) + " " + action + " " +
                              VARNEL_TEST_PG_DIR + " >/dev/null";
        return std::system(command.c_str()) == 0;
    };
    // Rows of a file of this test only: the server may hold other tests' records.
    std::string tag = std::to_string(getpid()) + "-" + std::to_string(std::time(nullptr));
    std::string csv = scratch + "/units-" + tag + ".csv";
    // Rows are known by their values: this run's own.
    char stem[16] = {};
    std::snprintf(stem, sizeof stem, "%08x",
                  static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(std::time(nullptr)));
    std::string content = "devname\n";
    for (int i = 1; i <= 4; ++i) content += std::string(stem) + "0" + std::to_string(i) + "\n";
    WriteFile(csv, content);

    // Records of this run only: the server holds other tests' too.
    char startedAfter[32] = {};
    const std::time_t now = std::time(nullptr) - 1;
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(startedAfter, sizeof startedAfter, "%Y-%m-%dT%H:%M:%S", &utc);
    ProcessResult init = Cli({"journal", "init", "--journal", uri});
    ASSERT_EQ(init.exitCode, 0) << init.err;
    auto station = Station({"--journal", uri, "--units", "4", "--unit-values", csv});
    ASSERT_TRUE(station->WaitReady()) << station->Err();
    ASSERT_NO_FATAL_FAILURE(StartDevice(31));
    ASSERT_TRUE(station->WaitUnits(1));
    ASSERT_TRUE(server("stop"));
    ASSERT_NO_FATAL_FAILURE(StartDevice(32));
    ASSERT_NO_FATAL_FAILURE(StartDevice(33));
    ASSERT_TRUE(station->WaitUnits(3));
    ASSERT_TRUE(server("start"));
    ASSERT_NO_FATAL_FAILURE(StartDevice(34));
    // Rows are claimed on the server: the units that came while it was away
    // were given none and were not configured.
    ASSERT_EQ(station->WaitExit(), 4) << station->Out() << station->Err();
    std::map<std::string, std::vector<std::string>> lines;
    for (const std::string& line : station->UnitLines()) lines[Fields(line)[0]] = Fields(line);
    ASSERT_EQ(lines.size(), 4u) << station->Out();
    for (const char* port : {"COM31", "COM34"}) EXPECT_EQ(lines[port][1], "PASS") << port;
    for (const char* port : {"COM32", "COM33"}) {
        EXPECT_EQ(lines[port][1], "FAIL") << port;
        EXPECT_EQ(lines[port].back(), "journal-unavailable") << port;
        EXPECT_EQ(DeviceValues(port == std::string("COM32") ? 32 : 33)["addr"], "07")
            << "nothing was written";
    }

    ProcessResult listed = Cli({"journal", "--json", "--journal", uri});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(listed.err.find("password"), std::string::npos);
    std::string error;
    std::optional<JsonValue> document = ParseJson(listed.out, error);
    ASSERT_TRUE(document) << error;
    std::set<std::string> uuids;
    std::set<double> rows;
    int passed = 0;
    for (const JsonValue& record : document->items) {
        if (Text(record, "started") < startedAfter || Text(record, "operation") != "station" ||
            lines.count(Text(record, "port")) == 0) {
            continue;
        }
        uuids.insert(Text(record, "uuid"));
        if (Text(record, "result") == "pass") {
            ++passed;
            rows.insert(record["unit_values"]["row"].number);
        } else {
            EXPECT_EQ(Text(record, "reason_code"), "journal-unavailable");
            EXPECT_FALSE(record.Has("unit_values"));
        }
    }
    EXPECT_EQ(uuids.size(), 4u) << "every unit's record reached the server once";
    EXPECT_EQ(passed, 2);
    EXPECT_EQ(rows, (std::set<double>{1, 2})) << "no row handed out twice";
}

// --reserve 3: three rows are claimed before the first device, so three
// units are configured with the server stopped and the fourth, with none
// left, fails on the journal; the rows reserved that no unit took are free
// again after a clean end (here a signal): a later run gets them.
TEST_F(StationServer, AReserveCarriesThreeUnitsThroughAnOutageAndGivesTheRestBack) {
    std::ifstream uriFile(std::string(VARNEL_TEST_PG_DIR) + "/uri");
    std::string uri;
    std::getline(uriFile, uri);
    ASSERT_FALSE(uri.empty());
    auto server = [](const char* action) {
        std::string command = std::string(VARNEL_PG_TEST_SERVER) + " " + action + " " +
                              VARNEL_TEST_PG_DIR + " >/dev/null";
        return std::system(command.c_str()) == 0;
    };
    // Rows are known by their values: this run's own.
    char stem[16] = {};
    std::snprintf(
        stem, sizeof stem, "%08x",
        static_cast<unsigned>(getpid() * 7919) ^ static_cast<unsigned>(std::time(nullptr)));
    std::string csv = scratch + "/units-reserve.csv";
    std::string content = "devname\n";
    auto value = [&](int row) { return std::string(stem) + "0" + std::to_string(row); };
    for (int row = 1; row <= 8; ++row) content += value(row) + "\n";
    WriteFile(csv, content);
    ProcessResult init = Cli({"journal", "init", "--journal", uri});
    ASSERT_EQ(init.exitCode, 0) << init.err;
    auto rowOf = [&](int com) {
        const std::string name = DeviceValues(com)["devname"];
        for (int row = 1; row <= 8; ++row) {
            if (name == value(row)) return row;
        }
        return 0;
    };
    auto lineOf = [](StationProcess& station, int com) {
        for (const std::string& line : station.UnitLines()) {
            if (Fields(line)[0] == "COM" + std::to_string(com)) return Fields(line);
        }
        return std::vector<std::string>{};
    };

    auto reserving =
        Station({"--journal", uri, "--reserve", "3", "--units", "4", "--unit-values", csv});
    ASSERT_TRUE(reserving->WaitReady()) << reserving->Err();
    ASSERT_TRUE(server("stop"));
    for (int com : {41, 42, 43}) ASSERT_NO_FATAL_FAILURE(StartDevice(com));
    const bool three = reserving->WaitUnits(3);
    if (three) {
        ASSERT_NO_FATAL_FAILURE(StartDevice(44));
    }
    const bool four = three && reserving->WaitUnits(4);
    ASSERT_TRUE(server("start"));
    ASSERT_TRUE(four) << reserving->Out() << reserving->Err();
    EXPECT_EQ(reserving->WaitExit(), 4) << reserving->Out() << reserving->Err();
    std::set<int> taken;
    for (int com : {41, 42, 43}) {
        EXPECT_EQ(lineOf(*reserving, com).at(1), "PASS") << reserving->Out();
        taken.insert(rowOf(com));
    }
    EXPECT_EQ(taken, (std::set<int>{1, 2, 3})) << "each unit its own reserved row";
    std::vector<std::string> fourth = lineOf(*reserving, 44);
    ASSERT_FALSE(fourth.empty());
    EXPECT_EQ(fourth[1], "FAIL");
    EXPECT_EQ(fourth.back(), "journal-unavailable");
    EXPECT_EQ(DeviceValues(44)["addr"], "07") << "nothing was written";

    // Rows 4..6 reserved, row 4 taken; the station ends at a signal.
    auto again = Station({"--journal", uri, "--reserve", "3", "--unit-values", csv});
    ASSERT_TRUE(again->WaitReady()) << again->Err();
    ASSERT_NO_FATAL_FAILURE(StartDevice(45));
    ASSERT_TRUE(again->WaitUnits(1)) << again->Err();
    again->Signal(SIGTERM);
    EXPECT_EQ(again->WaitExit(), 0) << again->Out() << again->Err();
    EXPECT_EQ(rowOf(45), 4);

    // The rows it reserved and never wrote are the next run's.
    auto later = Station({"--journal", uri, "--units", "2", "--unit-values", csv});
    ASSERT_TRUE(later->WaitReady()) << later->Err();
    ASSERT_NO_FATAL_FAILURE(StartDevice(46));
    ASSERT_TRUE(later->WaitUnits(1)) << later->Err();
    ASSERT_NO_FATAL_FAILURE(StartDevice(48));
    EXPECT_EQ(later->WaitExit(), 0) << later->Out() << later->Err();
    EXPECT_EQ(rowOf(46), 5);
    EXPECT_EQ(rowOf(48), 6);
}

// Over TCP with a password: the password is taken from a libpq password
// file, so the running station's command line (what `ps` shows every user)
// holds none; a password given in --journal is refused before anything
// starts, saying where it belongs, and the refusal does not repeat it.
// A supervisor lists a server journal on a station whose local file holds a
// record the server has not had yet: it is listed from the file and said,
// and left waiting there (the file unchanged, nothing sent).
TEST_F(StationServer, AListingShowsWhatWaitsHereAndLeavesItWaiting) {
    std::ifstream uriFile(std::string(VARNEL_TEST_PG_DIR) + "/uri");
    std::string uri;
    std::getline(uriFile, uri);
    ASSERT_FALSE(uri.empty());
    ProcessResult init = Cli({"journal", "init", "--journal", uri});
    ASSERT_EQ(init.exitCode, 0) << init.err;
    const std::string directory = scratch + "/state/varnel";
    fs::create_directories(directory);
    fs::permissions(directory, fs::perms::owner_all, fs::perm_options::replace);
    const std::string local = directory + "/journal.sqlite";
    JournalRecord record;
    record.uuid = "waiting-" + std::to_string(getpid()) + "-" + std::to_string(std::time(nullptr));
    record.revision = 1;
    record.started = "2026-07-01T12:00:00.000Z";
    record.unitId = record.uuid;
    record.port = "COM9";
    record.operation = "station";
    record.result = kResultPass;
    {
        CSqliteJournal file;
        std::string error;
        ASSERT_TRUE(file.Open(local, error)) << error;
        ASSERT_TRUE(file.SaveFor(record, uri, error)) << error;
    }
    auto bytes = [&] {
        std::ifstream in(local, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = bytes();
    for (int listing = 0; listing < 2; ++listing) {
        ProcessResult listed = Cli({"journal", "--json", "--journal", uri, "--unit", record.uuid});
        ASSERT_EQ(listed.exitCode, 0) << listed.err;
        EXPECT_EQ(listed.err, "varnel-cli: journal: listed from " + local + ", not yet sent to " +
                                  uri + ": 1 record\n");
        std::string error;
        std::optional<JsonValue> document = ParseJson(listed.out, error);
        ASSERT_TRUE(document) << error;
        ASSERT_EQ(document->items.size(), 1u) << listed.out;
        EXPECT_EQ(Text(document->items[0], "uuid"), record.uuid);
    }
    EXPECT_EQ(bytes(), before);
    // Not on the server: without the file the listing has none.
    fs::remove(local);
    ProcessResult alone = Cli({"journal", "--json", "--journal", uri, "--unit", record.uuid});
    ASSERT_EQ(alone.exitCode, 0) << alone.err;
    EXPECT_EQ(alone.out, "[]\n");
    EXPECT_FALSE(fs::exists(local)) << "the listing made the local file";
}

TEST_F(StationServer, AStationOverTcpShowsNoPasswordToOtherUsers) {
    std::ifstream tcpFile(std::string(VARNEL_TEST_PG_DIR) + "/tcp_uri");
    std::ifstream passwordFile(std::string(VARNEL_TEST_PG_DIR) + "/password");
    std::string tcp;
    std::string password;
    std::getline(tcpFile, tcp);
    std::getline(passwordFile, password);
    ASSERT_FALSE(tcp.empty());
    ASSERT_FALSE(password.empty());
    std::string csv = scratch + "/units.csv";
    WriteFile(csv, "devname\n61\n");

    std::string inline_ = tcp;
    inline_.insert(inline_.find('@'), ":" + password);
    auto refused = Station({"--journal", inline_, "--units", "1"});
    EXPECT_EQ(refused->WaitExit(), 1);
    EXPECT_NE(refused->Err().find("~/.pgpass"), std::string::npos) << refused->Err();
    EXPECT_EQ(refused->Err().find(password), std::string::npos) << refused->Err();

    const std::string journal = tcp + "?passfile=" + VARNEL_TEST_PG_DIR + "/pgpass";
    ProcessResult init = Cli({"journal", "init", "--journal", journal});
    ASSERT_EQ(init.exitCode, 0) << init.err;
    EXPECT_EQ(init.err.find(password), std::string::npos) << init.err;
    auto station = Station({"--journal", journal, "--units", "1", "--unit-values", csv});
    ASSERT_TRUE(station->WaitReady()) << station->Err();
    EXPECT_EQ(station->CommandLine().find(password), std::string::npos);
    EXPECT_NE(station->CommandLine().find("passfile="), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(StartDevice(31));
    ASSERT_EQ(station->WaitExit(), 0) << station->Out() << station->Err();
    EXPECT_EQ(station->Err().find(password), std::string::npos) << station->Err();
    EXPECT_EQ(station->Err().find("not sent to"), std::string::npos) << station->Err();

    EXPECT_EQ(station->Err().find("NOTICE"), std::string::npos) << station->Err();

    // A second connection finds the tables made: the server's notices of
    // that are not shown.
    ProcessResult listed = Cli({"journal", "--json", "--journal", journal});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find(csv), std::string::npos) << listed.out;
    EXPECT_EQ(listed.err.find("NOTICE"), std::string::npos) << listed.err;
}

}  // namespace
