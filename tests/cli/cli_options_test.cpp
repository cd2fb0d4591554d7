/*
 * Checks how a command line, given as a list of words without the program name, is turned into a
 * CliOptions record or an error text. Most of the checking is table driven: a row struct holds the
 * words and the expected outcome, a parameterised test parses the row once, and PrintTo shows the
 * words when a row fails. Accepted lines are compared field by field, first-error lines by their
 * whole text, and refused lines by a fragment of it. The single tests after the tables cover lists
 * of ports, device paths, journal filters, UTC conversion of dates and the usage text. An empty
 * error string is the mark of success throughout, so a parse that should succeed is normally
 * checked for that first.
 */
#include "cli/cli_options.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// One accepted line and the fields it must produce. The rows below fill this struct by position,
// so adding, removing or reordering a field means editing the rows as well; two neighbouring
// fields of compatible types could be swapped without a compile error.
struct GoodLine {
    std::vector<std::string> args;
    CliCommand command;
    // 0 when the command names no port, as for "ports". COM0 is refused as a port, so 0 cannot be
    // mistaken for a real one.
    int comNumber;
    std::string file;
    // Tells an empty path from no path: "import COM3 ''" gives file "" with true, while "export
    // COM3" gives file "" with false.
    bool fileGiven;
    // Pairs in the order given on the line, since vector equality compares position by position.
    Pairs assignments;
    // Expected to be 5.0 in the rows that give no --timeout, which pins the default.
    double timeoutSeconds;
    bool trace;
};

// Quotes the words one by one so that empty words and words with spaces stay visible in a failure,
// for example: varnel-cli 'import' 'COM3' ''.
void PrintArgs(const std::vector<std::string>& args, std::ostream* out) {
    *out << "varnel-cli";
    for (const std::string& arg : args) *out << " '" << arg << "'";
}

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the same
// namespace as GoodLine. Without it a failing row would be shown as a dump of the struct's bytes.
void PrintTo(const GoodLine& line, std::ostream* out) {
    PrintArgs(line.args, out);
}

class AcceptedCommandLine : public ::testing::TestWithParam<GoodLine> {};

// Uses EXPECT rather than ASSERT, so one run reports all the fields that differ in a row and not
// just the first.
TEST_P(AcceptedCommandLine, GivesTheCommandAndItsArguments) {
    const GoodLine& line = GetParam();
    CliOptions options = ParseCommandLine(line.args);
    EXPECT_EQ(options.error, "");
    EXPECT_EQ(options.command, line.command);
    EXPECT_EQ(options.comNumber, line.comNumber);
    EXPECT_EQ(options.file, line.file);
    EXPECT_EQ(options.fileGiven, line.fileGiven);
    EXPECT_EQ(options.assignments, line.assignments);
    EXPECT_DOUBLE_EQ(options.timeoutSeconds, line.timeoutSeconds);
    EXPECT_EQ(options.trace, line.trace);
}

// The rows fix the edges of the grammar. A port name is read in either case (com12 gives 12) and
// 199 is the highest number accepted here, with COM200 among the refused lines. Options may stand
// before or after the words, with the value as the next word or after "=". A pair is split at its
// first "=", so "x=a=b" gives x and "a=b", and "note=" gives an empty value rather than an error.
INSTANTIATE_TEST_SUITE_P(
    Lines, AcceptedCommandLine,
    ::testing::Values(
        GoodLine{{"ports"}, CliCommand::Ports, 0, "", false, {}, 5.0, false},
        GoodLine{{"read", "COM7"}, CliCommand::Read, 7, "", false, {}, 5.0, false},
        GoodLine{{"read", "com12"}, CliCommand::Read, 12, "", false, {}, 5.0, false},
        GoodLine{{"read", "COM199"}, CliCommand::Read, 199, "", false, {}, 5.0, false},
        GoodLine{{"describe", "COM4"}, CliCommand::Describe, 4, "", false, {}, 5.0, false},
        GoodLine{{"--trace", "read", "COM1", "--timeout", "2.5"},
                 CliCommand::Read,
                 1,
                 "",
                 false,
                 {},
                 2.5,
                 true},
        GoodLine{{"--timeout=0.2", "read", "COM3"}, CliCommand::Read, 3, "", false, {}, 0.2, false},
        GoodLine{{"export", "COM3"}, CliCommand::Export, 3, "", false, {}, 5.0, false},
        GoodLine{
            {"export", "COM3", "out.ini"}, CliCommand::Export, 3, "out.ini", true, {}, 5.0, false},
        GoodLine{
            {"import", "COM3", "in.ini"}, CliCommand::Import, 3, "in.ini", true, {}, 5.0, false},
        // An empty path is the import's own problem, reported in the window's words.
        GoodLine{{"import", "COM3", ""}, CliCommand::Import, 3, "", true, {}, 5.0, false},
        GoodLine{{"set", "COM3", "volume=0064", "devname=41 42", "note=", "x=a=b"},
                 CliCommand::Set,
                 3,
                 "",
                 false,
                 {{"volume", "0064"}, {"devname", "41 42"}, {"note", ""}, {"x", "a=b"}},
                 5.0,
                 false},
        // After "--" a word that starts with "-" is a file or a pair.
        GoodLine{{"import", "COM3", "--", "-odd.ini"},
                 CliCommand::Import,
                 3,
                 "-odd.ini",
                 true,
                 {},
                 5.0,
                 false}));

// Mixes options in between the two words import needs. The 0.5 after -t must be consumed as that
// option's value; if it were left among the words it would stand where the file is expected,
// before f.ini.
TEST(NewerOptions, AreReadWhereverTheyStand) {
    CliOptions options = ParseCommandLine(
        {"import", "--dry-run", "COM3", "-t", "0.5", "f.ini", "--no-backup", "--trace"});
    EXPECT_EQ(options.error, "");
    EXPECT_EQ(options.command, CliCommand::Import);
    EXPECT_EQ(options.comNumber, 3);
    EXPECT_EQ(options.file, "f.ini");
    EXPECT_TRUE(options.dryRun);
    EXPECT_TRUE(options.noBackup);
    EXPECT_TRUE(options.trace);
    EXPECT_DOUBLE_EQ(options.timeoutSeconds, 0.5);
}

// keepBackups tests as false when the option is absent, which differs from a count of 0:
// "--keep-backups=0" still yields a BackupRetention.
TEST(NewerOptions, KeepBackupsTakesACountAndDays) {
    EXPECT_FALSE(ParseCommandLine({"import", "COM3", "f.ini"}).keepBackups);
    CliOptions options = ParseCommandLine({"import", "--keep-backups", "20,7", "COM3", "f.ini"});
    EXPECT_EQ(options.error, "");
    // The parentheses are needed because the preprocessor does not treat braces as grouping; the
    // comma in {20, 7} would otherwise split the macro's arguments.
    EXPECT_EQ(options.keepBackups, (BackupRetention{20, 7}));
    options = ParseCommandLine({"import", "--keep-backups=0", "COM3", "f.ini"});
    // With the count alone, the days come from a default-constructed BackupRetention, so this
    // check still holds if that default changes.
    EXPECT_EQ(options.keepBackups, (BackupRetention{0, BackupRetention{}.days}));
    EXPECT_EQ(ParseCommandLine({"import", "--keep-backups", "x", "COM3", "f.ini"}).error,
              "'x' is not COUNT or COUNT,DAYS for --keep-backups");
}

// comNumbers keeps the order typed, not sorted order: "COM3,com11,COM7" gives 3, 11, 7. comNumber
// repeats the first of the list, so code that reads the single number sees COM3. A port named
// twice is refused, as a row of RefusedCommandLine shows.
TEST(NewerOptions, ImportAndSetTakeAListOfPortsInTheOrderGiven) {
    CliOptions options = ParseCommandLine({"import", "COM3,com11,COM7", "f.ini"});
    EXPECT_EQ(options.error, "");
    EXPECT_EQ(options.comNumbers, (std::vector<int>{3, 11, 7}));
    EXPECT_EQ(options.comNumber, 3);
    options = ParseCommandLine({"set", "COM4,COM5", "a=01"});
    EXPECT_EQ(options.comNumbers, (std::vector<int>{4, 5}));
}

TEST(NewerOptions, ADevicePathNamesItsComNumber) {
    // The fixed ranges: /dev/ttyUSB0 is COM33 whether or not it is there.
    CliOptions options = ParseCommandLine({"read", "/dev/ttyUSB0"});
    EXPECT_EQ(options.error, "");
    EXPECT_EQ(options.comNumber, 33);
    EXPECT_EQ(ParseCommandLine({"read", "/dev/ttyACM1"}).comNumber, 42);
}

// Any tty beyond the window's ranges: its tty range's number, whether or
// not it is there; a path in no range that is no tty is refused.
TEST(NewerOptions, AnyTtyPathNamesItsTtyRangesNumber) {
    // The numbering is not one straight count per device name. ttyUSB0 is 33, yet ttyUSB8 is 49
    // and not 41, because it falls in a second range. Within that range the count is straight: 49
    // + (55 - 8) = 96 for ttyUSB55, and ttyACM8 follows at 97. In the same way rfcomm15 is 161 +
    // 15 = 176.
    const std::pair<const char*, int> cases[] = {
        {"/dev/ttyUSB8", 49},  {"/dev/ttyUSB55", 96}, {"/dev/ttyACM8", 97},
        {"/dev/ttyAMA0", 145}, {"/dev/rfcomm0", 161}, {"/dev/rfcomm15", 176},
    };
    for (const auto& [path, number] : cases) {
        CliOptions options = ParseCommandLine({"read", path});
        // The path is added to the message because all the cases fail at the same source line.
        EXPECT_EQ(options.error, "") << path;
        EXPECT_EQ(options.comNumber, number) << path;
    }
    // A list may hold device paths as well as COM names, and they pass through the same numbering:
    // ttyAMA1 is one above ttyAMA0, so 146.
    EXPECT_EQ(ParseCommandLine({"set", "/dev/ttyUSB8,/dev/ttyAMA1", "a=01"}).comNumbers,
              (std::vector<int>{49, 146}));
    std::string why;
    // Calls the port reader directly to pin its contract: 0 is returned for a refused argument and
    // the reason is written to the string passed in. The expected reason relies on /dev/null being
    // present as a character device, so this needs a Unix-like system.
    EXPECT_EQ(ComNumberOfPortArgument("/dev/null", why), 0);
    EXPECT_EQ(why, "'/dev/null' is not a port: a character device that is not a tty");
}

// Help and version compete by position, also inside a cluster of short options: "-hV" is read
// letter by letter, so h comes first and gives Help. A complete command before --version does not
// keep its own command.
TEST(NewerOptions, VersionIsACommandOfItsOwnAndTheFirstOfHelpAndVersionWins) {
    EXPECT_EQ(ParseCommandLine({"-V"}).command, CliCommand::Version);
    EXPECT_EQ(ParseCommandLine({"read", "COM3", "--version"}).command, CliCommand::Version);
    EXPECT_EQ(ParseCommandLine({"--version", "--help"}).command, CliCommand::Version);
    EXPECT_EQ(ParseCommandLine({"-hV"}).command, CliCommand::Help);
}

// The words are checked once every option is read: help given anywhere
// wins over a wrong command or port, but not over a bad option before it.
TEST(HelpOption, WinsOverTheWordsWhereverItStands) {
    // "frob" and COM0 would be errors on their own, yet error stays empty because help is settled
    // before the words are checked. In "--help -x" the bad option comes after help and so goes
    // unreported. "--hel" shows that an abbreviated long option is accepted.
    for (const auto& args : std::vector<std::vector<std::string>>{{"--help"},
                                                                  {"-h"},
                                                                  {"read", "COM3", "--help"},
                                                                  {"frob", "--help"},
                                                                  {"--help", "-x"},
                                                                  {"read", "COM0", "-h"},
                                                                  {"--hel"}}) {
        CliOptions options = ParseCommandLine(args);
        EXPECT_EQ(options.command, CliCommand::Help);
        EXPECT_EQ(options.error, "");
    }
}

// A line with an option error that must be reported ahead of whatever follows it. The text is
// compared in full, unlike in BadLine, because the point is exactly which option is named.
struct FirstErrorLine {
    std::vector<std::string> args;
    const char* error;  // the whole error text
};

void PrintTo(const FirstErrorLine& line, std::ostream* out) {
    PrintArgs(line.args, out);
}

class FirstErrorInTheOrderGiven : public ::testing::TestWithParam<FirstErrorLine> {};

// Besides the text, the command must not be Help or Version: a later -h or --version must not take
// effect once an earlier option has failed, or a caller could print help in place of the error.
TEST_P(FirstErrorInTheOrderGiven, IsTheOneReported) {
    const FirstErrorLine& line = GetParam();
    CliOptions options = ParseCommandLine(line.args);
    EXPECT_EQ(options.error, line.error);
    EXPECT_NE(options.command, CliCommand::Help);
    EXPECT_NE(options.command, CliCommand::Version);
}

// Order decides here, down to the letters of a cluster: "-xh" fails at x before h is reached, and
// "-yx" names y. A bad value counts as an error at its own place too, so "-t 0 -h" reports the
// timeout, under the long name even though -t was typed. A control character is shown escaped, so
// the byte 1 appears in the message as the four characters \x01. Options without a value refuse
// "=", even with nothing after it, as in "--version=".
INSTANTIATE_TEST_SUITE_P(
    Lines, FirstErrorInTheOrderGiven,
    ::testing::Values(
        FirstErrorLine{{"diff", "COM9", "-xh"}, "unknown option '-x'"},
        FirstErrorLine{{"diff", "COM9", "-x", "--help"}, "unknown option '-x'"},
        FirstErrorLine{{"--frob", "--version"}, "unknown option '--frob'"},
        FirstErrorLine{{"-t", "0", "-h", "read", "COM3"},
                       "--timeout takes a number of seconds above 0 and up to 86400, not '0'"},
        FirstErrorLine{{"--trace", "-yx", "ports"}, "unknown option '-y'"},
        FirstErrorLine{{"--bad", "-x", "ports"}, "unknown option '--bad'"},
        FirstErrorLine{{"-\x01", "ports"}, "unknown option '-\\x01'"},
        FirstErrorLine{{"--json=1", "read", "COM3"}, "option '--json' doesn't allow an argument"},
        FirstErrorLine{{"read", "COM3", "--trace=x"}, "option '--trace' doesn't allow an argument"},
        FirstErrorLine{{"--no-backup=y", "set", "COM3", "a=01"},
                       "option '--no-backup' doesn't allow an argument"},
        FirstErrorLine{{"--help=x"}, "option '--help' doesn't allow an argument"},
        FirstErrorLine{{"--version=", "-h"}, "option '--version' doesn't allow an argument"},
        // An abbreviation is named by the option's whole name.
        FirstErrorLine{{"--js=1", "ports"}, "option '--json' doesn't allow an argument"}));

// A refused line and a fragment its error must contain. Matching a part leaves the rest of the
// wording free to change, but the fragment has to be specific enough not to match a different
// refusal.
struct BadLine {
    std::vector<std::string> args;
    const char* why;  // part of the error text
};

void PrintTo(const BadLine& line, std::ostream* out) {
    PrintArgs(line.args, out);
}

class RefusedCommandLine : public ::testing::TestWithParam<BadLine> {};

TEST_P(RefusedCommandLine, SaysWhyInItsError) {
    const BadLine& line = GetParam();
    CliOptions options = ParseCommandLine(line.args);
    // The full error is printed on failure, since the comparison by itself would show just two
    // positions in the string.
    EXPECT_NE(options.error.find(line.why), std::string::npos) << options.error;
}

// Rows come in groups: wrong words, wrong values, then options given to a command that does not
// use them. Several sit just past a limit: COM200 after 199, minute 60, hour 24, and 29 February
// in 2026, which is no leap year. "COM3," fails because the trailing comma leaves an empty port
// name. In "--timeout -1" the -1 is taken as the value and refused as a number of seconds, not
// read as an option. Related options share one message, so --unit-name and --present expect the
// same text. A new option needs rows here for commands that must refuse it.
INSTANTIATE_TEST_SUITE_P(
    Lines, RefusedCommandLine,
    ::testing::Values(
        BadLine{{}, "no command"}, BadLine{{"frob"}, "unknown command 'frob'"},
        BadLine{{"--frob", "ports"}, "unknown option '--frob'"},
        BadLine{{"ports", "COM3"}, "no arguments"}, BadLine{{"read"}, "needs a port"},
        BadLine{{"read", "COM0"}, "not a port"}, BadLine{{"read", "COM200"}, "not a port"},
        BadLine{{"read", "COM"}, "not a port"}, BadLine{{"read", "COM3x"}, "not a port"},
        BadLine{{"read", "ttyS0"}, "not a port"},
        BadLine{{"read", "/dev/null"}, "a character device that is not a tty"},
        BadLine{{"read", "COM3,COM4"}, "only import and set"},
        BadLine{{"set", "COM3,COM3", "a=01"}, "COM3 is given twice"},
        BadLine{{"import", "COM3,", "f.ini"}, "not a port"}, BadLine{{"diff", "COM3"}, "one file"},
        BadLine{{"--json", "import", "COM3", "f.ini"},
                "--json is for read, ports, diff and journal"},
        BadLine{{"-x", "ports"}, "unknown option '-x'"}, BadLine{{"--timeout"}, "needs a number"},
        BadLine{{"read", "COM3", "more"}, "only a port"},
        BadLine{{"describe", "COM3", "more"}, "describe takes only a port"},
        BadLine{{"describe"}, "describe needs a port"},
        BadLine{{"--describe", "", "read", "COM3"}, "--describe needs a description file"},
        BadLine{{"read", "COM3", "--describe"}, "--describe needs a value"},
        BadLine{{"export", "COM3", "a", "b"}, "at most one file"},
        BadLine{{"import", "COM3"}, "one file"},
        BadLine{{"set", "COM3"}, "at least one NAME=VALUE"},
        BadLine{{"set", "COM3", "volume"}, "'volume' is not NAME=VALUE"},
        BadLine{{"set", "COM3", "=01"}, "'=01' is not NAME=VALUE"},
        BadLine{{"read", "COM3", "--timeout"}, "needs a number"},
        BadLine{{"--timeout", "0", "read", "COM3"}, "seconds"},
        BadLine{{"--timeout", "-1", "read", "COM3"}, "seconds"},
        BadLine{{"--timeout", "5s", "read", "COM3"}, "seconds"},
        BadLine{{"--timeout", "nan", "read", "COM3"}, "seconds"},
        BadLine{{"--timeout", "1e9", "read", "COM3"}, "seconds"},
        BadLine{{"journal", "COM3"}, "journal takes no arguments"},
        BadLine{{"journal", "--port", "ttyS0"}, "--port takes COM<n>"},
        BadLine{{"journal", "--since", "yesterday"}, "--since takes a UTC date"},
        BadLine{{"journal", "--since", "2026-12-14T10"}, "--since takes a UTC date"},
        BadLine{{"journal", "--result", "ok"}, "--result takes pass, fail or interrupted"},
        BadLine{{"journal", "--since", "2026-13-45"}, "--since takes a UTC date"},
        BadLine{{"journal", "--since", "2026-02-29"}, "--since takes a UTC date"},
        BadLine{{"journal", "--until", "2026-12-14T24:00"}, "--until takes a UTC date"},
        BadLine{{"journal", "--until", "2026-12-14T10:60"}, "--until takes a UTC date"},
        BadLine{{"journal", "--reason", "Write-Refused"}, "--reason takes a reason code"},
        BadLine{{"journal", "--reason", ""}, "--reason takes a reason code"},
        BadLine{{"journal", "--journal"}, "--journal needs a value"},
        BadLine{{"station"}, "station takes one recipe file"},
        BadLine{{"station", "a.ini", "b.ini"}, "station takes one recipe file"},
        BadLine{{"station", "--units", "0", "a.ini"}, "--units takes a number"},
        BadLine{{"station", "--units", "3x", "a.ini"}, "--units takes a number"},
        BadLine{{"station", "--reserve", "-1", "a.ini"}, "--reserve takes a number of rows"},
        BadLine{{"station", "--reserve", "1001", "a.ini"}, "--reserve takes a number of rows"},
        BadLine{{"station", "--reserve", "3x", "a.ini"}, "--reserve takes a number of rows"},
        // An option the command does not use is refused, not ignored.
        BadLine{{"import", "--unit-name", "sn", "COM3", "f.ini"},
                "--present, --ports, --unit-name and --units are for station"},
        BadLine{{"read", "--present", "COM3"},
                "--present, --ports, --unit-name and --units are for station"},
        BadLine{{"journal", "--unit-values", "u.csv"}, "--unit-values is for station and report"},
        BadLine{{"report", "--unit-values="}, "--unit-values needs a file"},
        BadLine{{"read", "COM3", "--since", "2026-12-14"},
                "--since, --until, --host and --port are for journal and report"},
        BadLine{{"read", "COM3", "--format", "csv"}, "--format is for journal and report"},
        BadLine{{"diff", "--no-backup", "COM3", "f.ini"},
                "--no-backup is for import, set and station"},
        BadLine{{"set", "--keep", "sn", "COM3", "a=01"}, "--keep is for import and station"},
        BadLine{{"read", "--journal", "j.sqlite", "COM3"},
                "--journal is for import, set, station, journal and report"},
        BadLine{{"-t", "2", "ports"},
                "--timeout is for read, describe, export, import, set, diff and station"},
        BadLine{{"ports", "-q"},
                "--quiet is for read, describe, export, import, set, diff and station"},
        BadLine{{"describe", "--json", "COM3"}, "--json is for read, ports, diff and journal"},
        BadLine{{"export", "--describe", "d.json", "COM3", "f.ini"},
                "--describe is for read, describe, import, set, diff, station and journal"},
        BadLine{{"import", "--hex", "COM3", "f.ini"}, "--hex is for set"},
        BadLine{{"read", "--keep-backups", "2", "COM3"},
                "--keep-backups is for import, set and station"},
        BadLine{{"journal", "--trace"},
                "--trace is for read, describe, export, import, set, diff and station"},
        BadLine{{"station", "--json", "a.ini"}, "--json is for read, ports, diff and journal"},
        BadLine{{"station", "--dry-run", "a.ini"}, "--only and --dry-run are for import"}));

// Filters are stored in the form the journal uses, not as typed: "com4" becomes "COM4", and the
// space between date and time becomes "T".
TEST(JournalCommandLine, TakesItsFiltersInJournalForm) {
    CliOptions options = ParseCommandLine({"journal", "--unit", "SN7", "--port", "com4", "--since",
                                           "2026-12-14 10:30", "--result", "fail", "--json",
                                           "--journal", "/tmp/j.sqlite"});
    EXPECT_EQ(options.error, "");
    EXPECT_EQ(options.command, CliCommand::Journal);
    EXPECT_EQ(options.unitFilter, "SN7");
    EXPECT_EQ(options.portFilter, "COM4");
    EXPECT_EQ(options.since, "2026-12-14T10:30");
    EXPECT_EQ(options.resultFilter, "fail");
    EXPECT_TRUE(options.json);
    EXPECT_EQ(options.journal, "/tmp/j.sqlite");

    // Assigning a fresh result replaces the whole record, so the filters of the first line cannot
    // carry over into these checks.
    options = ParseCommandLine({"journal", "--until", "2028-02-29", "--host", "st2", "--operation",
                                "station", "--reason", "no-reply"});
    EXPECT_EQ(options.error, "");
    EXPECT_EQ(options.until, "2028-02-29") << "a leap day";
    EXPECT_EQ(options.hostFilter, "st2");
    EXPECT_EQ(options.operationFilter, "station");
    EXPECT_EQ(options.reasonFilter, "no-reply");
    // "init" is the word journal accepts; another word, such as COM3, is refused with "journal
    // takes no arguments".
    EXPECT_TRUE(ParseCommandLine({"journal", "init"}).journalInit);
}

// The two --since and --until values differ in precision, and both are kept as given: the date
// does not gain a time.
TEST(ReportCommandLine, TakesThePeriodFiltersPoolFilesFormatAndOutput) {
    const CliOptions options = ParseCommandLine(
        {"report", "--since", "2026-12-14", "--until", "2026-12-14T10:30", "--host", "st-1",
         "--port", "com3", "--unit-values", "a.csv", "--unit-values=b.csv", "--format", "csv",
         "--output", "r.csv", "--journal", "postgresql://db/line"});
    EXPECT_EQ(options.error, "");
    EXPECT_EQ(options.command, CliCommand::Report);
    EXPECT_EQ(options.since, "2026-12-14");
    EXPECT_EQ(options.until, "2026-12-14T10:30");
    EXPECT_EQ(options.hostFilter, "st-1");
    EXPECT_EQ(options.portFilter, "COM3");
    // For report the option may be repeated and the files add up in the order given, whether
    // written with a space or with "=". The station command keeps its file in a separate single
    // string, station.unitValues.
    EXPECT_EQ(options.unitValueFiles, (std::vector<std::string>{"a.csv", "b.csv"}));
    EXPECT_EQ(options.format, "csv");
    EXPECT_EQ(options.output, "r.csv");
    EXPECT_EQ(options.journal, "postgresql://db/line");
}

// Station settings land in the nested station record rather than beside the import fields. --keep
// takes a comma-separated list, so "serial,calib" becomes two names in that order.
TEST(StationCommandLine, TakesARecipeAndItsOptions) {
    CliOptions options =
        ParseCommandLine({"station", "--present", "--units", "3", "--keep", "serial,calib",
                          "--unit-name", "serial", "--unit-values", "u.csv", "recipe.ini"});
    EXPECT_EQ(options.error, "");
    EXPECT_EQ(options.command, CliCommand::Station);
    EXPECT_EQ(options.station.recipe, "recipe.ini");
    EXPECT_TRUE(options.station.present);
    EXPECT_EQ(options.station.units, 3);
    EXPECT_EQ(options.station.keep, (std::vector<std::string>{"serial", "calib"}));
    EXPECT_EQ(options.station.unitName, "serial");
    EXPECT_EQ(options.station.unitValues, "u.csv");
}

// --describe as an option must not be confused with the describe command: the command here stays
// Read. An empty describeFile means the option was not given, which is unambiguous because an
// empty value for it is refused.
TEST(NewerOptions, DescribeNamesTheDescriptionFileWhereverItStands) {
    CliOptions options = ParseCommandLine({"read", "COM3", "--describe", "rtu.json"});
    EXPECT_EQ(options.error, "");
    EXPECT_EQ(options.command, CliCommand::Read);
    EXPECT_EQ(options.describeFile, "rtu.json");
    EXPECT_EQ(ParseCommandLine({"read", "COM3"}).describeFile, "");
}

// --since and --until: each form taken, as the UTC text the journal's times
// are compared with (the precision given is kept), and each refused.
struct DateCase {
    const char* given;
    const char* utc;  // nullptr: refused
};

TEST(DateOptions, TakeUtcAndOffsetTimesAsUtcTextAndRefuseWhatDoesNotExist) {
    // The offset is subtracted to reach UTC: 10:30-0530 becomes 10:30 + 5:30 = 16:00, and
    // 10:30+14:00 falls on the previous day at 20:30. Rows that cross midnight at the end of
    // February check the leap rule: 2000 has a 29th, 2100 does not. Offsets go up to 14:00 either
    // way, so +14:01 is refused. A zone needs a time before it, so "2026-12-14Z" is refused, and
    // the year 0000 row is refused because its shift would lead before that year.
    const DateCase cases[] = {
        {"2026-12-14", "2026-12-14"},
        {"2026-12-14T10:30", "2026-12-14T10:30"},
        {"2026-12-14 10:30:05", "2026-12-14T10:30:05"},
        {"2026-12-14T10:30Z", "2026-12-14T10:30"},
        {"2026-12-14T10:30:05Z", "2026-12-14T10:30:05"},
        {"2026-12-14T10:30:05+01:00", "2026-12-14T09:30:05"},
        {"2026-12-14T10:30-0530", "2026-12-14T16:00"},
        {"2026-12-14 10:30+01", "2026-12-14T09:30"},
        {"2026-12-14T10:30-00:00", "2026-12-14T10:30"},
        {"2026-12-14T10:30+14:00", "2026-12-13T20:30"},
        {"2026-12-14T10:30-14:00", "2026-12-15T00:30"},
        {"2027-01-01T00:30+01:00", "2026-12-31T23:30"},
        {"2026-12-31T23:30:59-01:00", "2027-01-01T00:30:59"},
        {"2028-02-28T23:00-02:00", "2028-02-29T01:00"},
        {"2026-02-28T23:00-02:00", "2026-03-01T01:00"},
        {"2000-03-01T00:00+00:01", "2000-02-29T23:59"},
        {"2100-03-01T00:00+00:01", "2100-02-28T23:59"},
        {"2026-13-45", nullptr},
        {"2026-02-29T10:00Z", nullptr},
        {"2026-12-14T24:00Z", nullptr},
        {"2026-12-14T10:30:60+01:00", nullptr},
        {"2026-12-14T10:30+14:01", nullptr},
        {"2026-12-14T10:30-15:00", nullptr},
        {"2026-12-14T10:30+01:60", nullptr},
        {"2026-12-14T10:30+1", nullptr},
        {"2026-12-14T10:30+01:0", nullptr},
        {"2026-12-14T10:30+0100x", nullptr},
        {"2026-12-14T10:30Zx", nullptr},
        {"2026-12-14T10:30z", nullptr},
        {"2026-12-14T10:30 +01:00", nullptr},
        {"2026-12-14T10:30:05.5Z", nullptr},
        {"2026-12-14Z", nullptr},
        {"2026-12-14+01:00", nullptr},
        {"2026-12-14T10", nullptr},
        {"0000-01-01T00:30+01:00", nullptr},
        {"", nullptr},
    };
    for (const DateCase& c : cases) {
        // Both options run through the whole table, so they cannot drift apart in the forms they
        // take.
        for (const char* option : {"--since", "--until"}) {
            // Names the option and the text in any failure below, since the loops reuse the same
            // lines for all the cases.
            SCOPED_TRACE(std::string(option) + " '" + c.given + "'");
            CliOptions options = ParseCommandLine({"journal", option, c.given});
            // Picks the field that belongs to the option under test. The std::string is needed
            // because == on two char pointers would compare addresses. The reference stays valid
            // as options lives until the end of the iteration.
            const std::string& taken =
                std::string(option) == "--since" ? options.since : options.until;
            if (c.utc == nullptr) {
                EXPECT_NE(options.error.find(std::string(option) + " takes a UTC date"),
                          std::string::npos)
                    << options.error;
            } else {
                EXPECT_EQ(options.error, "");
                EXPECT_EQ(taken, c.utc);
            }
        }
    }
}

// journal --format: its three forms, --json as json, and what is refused.
TEST(JournalFormat, TakesTsvCsvOrJsonAndJsonAsTheSame) {
    // Either format or refusal is set in a row, never both. A row with a null format must have a
    // refusal, because that pointer is handed to find().
    struct Case {
        std::vector<std::string> args;
        const char* format;  // nullptr: refused with `refusal`
        const char* refusal;
    };
    // An empty format means none was chosen. --json is stored as format "json", so giving it with
    // "--format json" agrees, while "--format csv" contradicts it and is refused. Names are
    // case-sensitive, so "CSV" fails. With init there is no listing to format, and both options
    // are refused on either side of the word.
    const Case cases[] = {
        {{"journal"}, "", nullptr},
        {{"journal", "--format", "tsv"}, "tsv", nullptr},
        {{"journal", "--format=csv"}, "csv", nullptr},
        {{"journal", "--format", "json"}, "json", nullptr},
        {{"journal", "--json"}, "json", nullptr},
        {{"journal", "--json", "--format", "json"}, "json", nullptr},
        {{"journal", "--format", "csv", "--json"},
         nullptr,
         "--json is --format json; it differs from --format csv"},
        {{"journal", "--format", "CSV"}, nullptr, "--format takes tsv, csv or json for journal"},
        {{"journal", "--format", "text"}, nullptr, "--format takes tsv, csv or json for journal"},
        {{"journal", "--format", ""}, nullptr, "--format needs a format"},
        {{"journal", "init", "--format", "csv"}, nullptr, "--format and --json are for listing"},
        {{"journal", "--json", "init"}, nullptr, "--format and --json are for listing"},
    };
    for (const Case& c : cases) {
        CliOptions options = ParseCommandLine(c.args);
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // The null test has to come before format is compared: a refused row has no expected
        // format, so just its error is looked at.
        if (c.format == nullptr) {
            EXPECT_NE(options.error.find(c.refusal), std::string::npos) << options.error;
        } else {
            EXPECT_EQ(options.error, "");
            EXPECT_EQ(options.format, c.format);
        }
    }
}

// Looks for fragments, so layout and descriptions may change freely, but a renamed option or
// altered synopsis needs the same edit in this list. The word is streamed into the message to show
// which fragment was not found.
TEST(UsageText, NamesEveryCommandOptionAndStatus) {
    std::string usage = UsageText();
    for (const char* word :
         {"ports", "read COM<n>", "export COM<n> [FILE]", "import COM<n>", "set COM<n>",
          "NAME=VALUE", "--hex", "diff COM<n> FILE", "-t, --timeout SECONDS", "--trace",
          "-h, --help", "-V, --version", "--json", "--no-backup", "--keep-backups COUNT[,DAYS]",
          "Exit status", "5 diff", "describe COM<n>", "--describe FILE"}) {
        EXPECT_NE(usage.find(word), std::string::npos) << word;
    }
}

}  // namespace
