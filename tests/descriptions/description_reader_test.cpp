// The description file reader: what it takes from a file, and the one line
// naming file, place and reason for each thing it cannot take.
#include "descriptions/description_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/descriptions/describe_param.h"

namespace {

// The text is parsed straight from memory; the second argument only supplies the path that is kept
// and put at the head of problem lines. The sample says little-endian where an unsaid order is
// read as big-endian, so a dropped "endian" would show both in the shape and in the bytes of the
// default.
TEST(DescriptionReader, TakesEveryFieldOfAParameter) {
    DescriptionReading reading = ParseDescriptionText(R"({
        "$schema": "../description.schema.json",
        "version": 1,
        "model": "RTU-01",
        "match": {"parameters": ["baud", "ip"],
                  "values": [{"parameter": "fwver", "text": "V1.*"}]},
        "parameters": [
          {"name": "interval", "type": "uint16", "endian": "little", "units": "s",
           "min": 1, "max": 3600, "step": 1, "default": 60,
           "shortDesc": {"zh": "上报间隔", "en": "Report interval"},
           "longDesc": {"zh": "两次上报之间的秒数。", "en": "Seconds between\nreports."},
           "group": {"zh": "上报", "en": "Reporting"},
           "rebootRequired": true, "readOnly": false}
        ]})",
                                                      "rtu.json");
    // The streamed message is evaluated only when the expectation fails, which is when the list
    // has an entry, so front() is not called on an empty list.
    EXPECT_TRUE(reading.problems.empty()) << reading.problems.front();
    // This has to be fatal, because the next line dereferences the description.
    ASSERT_TRUE(reading.description);
    const Description& d = *reading.description;
    EXPECT_EQ(d.path, "rtu.json");
    EXPECT_EQ(d.version, 1);
    EXPECT_EQ(d.model, "RTU-01");
    EXPECT_EQ(d.match.parameters, (std::vector<std::string>{"baud", "ip"}));
    ASSERT_EQ(d.match.values.size(), 1u);
    EXPECT_EQ(d.match.values[0].parameter, "fwver");
    EXPECT_EQ(d.match.values[0].text, "V1.*");
    ASSERT_EQ(d.parameters.size(), 1u);
    const ParamDescription& p = d.parameters[0];
    EXPECT_EQ(p.name, "interval");
    EXPECT_EQ(p.shape.kind, ValueKind::UInt);
    // The file gives no "size" for this parameter; the two bytes follow from the type uint16.
    EXPECT_EQ(p.shape.size, 2);
    EXPECT_EQ(p.shape.endian, Endian::Little);
    EXPECT_EQ(p.shape.units, "s");
    EXPECT_EQ(*p.shape.min, 1);
    EXPECT_EQ(*p.shape.max, 3600);
    EXPECT_EQ(*p.shape.step, 1);
    // The default is kept as device bytes in the parameter's own order: 60 is 0x003c, and
    // little-endian puts the low byte first, giving 3c00.
    EXPECT_EQ(p.defaultHex, "3c00");
    EXPECT_EQ(p.shortDesc.In(TextLanguage::Chinese), "上报间隔");
    EXPECT_EQ(p.shortDesc.In(TextLanguage::English), "Report interval");
    // The raw string hands the reader a JSON escape, which becomes a real line break. A long
    // description may hold one, while a control character such as ESC in a short description costs
    // the parameter its place.
    EXPECT_EQ(p.longDesc.en, "Seconds between\nreports.");
    EXPECT_EQ(p.group.zh, "上报");
    EXPECT_TRUE(p.rebootRequired);
    EXPECT_FALSE(p.readOnly);
    // Comparing addresses shows that Find returns the element inside the parameters list and not a
    // copy, so the pointer is good only as long as that list is.
    EXPECT_EQ(d.Find("interval"), &p);
    // "baud" occurs in the match but is not described, and being named there does not make it
    // findable.
    EXPECT_EQ(d.Find("baud"), nullptr);
}

// Pins what the reader fills in when a member is missing. Other code relies on these values
// without asking whether the file gave them, so changing one changes the meaning of existing
// description files.
TEST(DescriptionReader, DefaultsOfAParameterLeftUnsaid) {
    const ParamDescription text = Describe(R"("type": "text")");
    EXPECT_EQ(text.shape.encoding, TextEncoding::Gbk);
    EXPECT_EQ(text.shape.padding, TextPadding::None);
    EXPECT_EQ(text.shape.size, 0);  // as the device holds it
    const ParamDescription mode =
        Describe(R"("type": "enum", "values": [{"value": 3, "description": "x"}])");
    // An enum without "size" takes one byte, which also limits its values to 0 to 255.
    EXPECT_EQ(mode.shape.size, 1);
    EXPECT_EQ(mode.shape.endian, Endian::Big);
    EXPECT_FALSE(mode.defaultHex);
    EXPECT_FALSE(mode.readOnly);
    EXPECT_TRUE(mode.shortDesc.empty());
    // The struct has no "size", so it is worked out from where its last field ends: offset 1 plus
    // 2 bytes makes 3. Byte 0 belongs to no field and still counts.
    const ParamDescription packed = Describe(
        R"("type": "struct", "fields": [{"name": "t", "offset": 1, "type": "text", "size": 2}])");
    EXPECT_EQ(packed.shape.size, 3);
    // A text field in a struct has a fixed width and is therefore zero padded when nothing is
    // said, unlike the text parameter above, which gets no padding.
    EXPECT_EQ(packed.shape.fields[0].shape.padding, TextPadding::Zero);
}

// A default is written in the file as a person would type it and is converted while reading, so a
// default that cannot be converted is a problem of the file and not of a later write.
TEST(DescriptionReader, DefaultsAreTypedValuesInTheParametersForm) {
    // Each part of the address is one byte: 192 is c0, 168 is a8, 1 is 01 and 100 is 64.
    EXPECT_EQ(Describe(R"("type": "ipv4", "default": "192.168.1.100")").defaultHex, "c0a80164");
    EXPECT_EQ(Describe(R"("type": "bool", "default": true)").defaultHex, "01");
    EXPECT_EQ(Describe(R"("type": "float32", "default": 0.5)").defaultHex, "3f000000");
    // The size of 3 is filled up with zero bytes after the single 41, so the default has the full
    // width the device expects.
    EXPECT_EQ(
        Describe(R"("type": "text", "size": 3, "padding": "zero", "default": "A")").defaultHex,
        "410000");
    // An enum default may be given by its label; "on" stands for the value 2, which is stored in
    // one byte.
    EXPECT_EQ(Describe(R"("type": "enum", "values": [{"value": 2, "description": "on"}],
                          "default": "on")")
                  .defaultHex,
              "02");
}

// In the next test the text is a whole file, while in the one after it is a single parameter
// object that is still to be wrapped into a file.
struct BadFile {
    std::string text;
    std::string problem;  // the whole first line
};

// Mistakes outside the parameters list cost the whole file: without a known version, a usable
// match or a list to walk through there is nothing to keep.
TEST(DescriptionReader, AFileThatIsNoDescriptionIsOneLineAndNoDescription) {
    const std::vector<BadFile> cases = {
        {"",
         "f.json:1:1: not valid JSON: syntax error while parsing value - unexpected end of "
         "input; expected '[', '{', or a literal"},
        {"{\"version\": 1,\n  \"parameters\": [ x ]}",
         "f.json:2:19: not valid JSON: syntax error while parsing value - invalid literal; last "
         "read: '\"parameters\": [ x'"},
        {"{\"version\": 1, \"parameters\": []",
         "f.json:1:31: not valid JSON: syntax error while "
         "parsing object - unexpected end of input; "
         "expected '}'"},
        {"\xff",
         "f.json:1:1: not valid JSON: syntax error while parsing value - invalid "
         "literal; last read: '\\xff'"},
        {"[]", "f.json: /: must be an object, not an array []"},
        {"{\"parameters\": []}", "f.json: /: no \"version\""},
        {"{\"version\": 2, \"parameters\": []}",
         "f.json: /version: version 2 is not known (this program reads version 1)"},
        {"{\"version\": \"1\", \"parameters\": []}",
         "f.json: /version: version \"1\" is not known (this program reads version 1)"},
        {"{\"version\": 1}", "f.json: /parameters: no \"parameters\""},
        {"{\"version\": 1, \"parameters\": {}}",
         "f.json: /parameters: must be an array, not an object {}"},
        {"{\"version\": 1, \"model\": 7, \"parameters\": []}",
         "f.json: /model: must be a string, not a number 7"},
        {"{\"version\": 1, \"match\": {\"names\": []}, \"parameters\": []}",
         "f.json: /match/names: unknown field 'names'"},
        {"{\"version\": 1, \"match\": {\"values\": [{\"parameter\": \"a\"}]}, \"parameters\": []}",
         "f.json: /match/values/0: needs a \"text\" or \"hex\" pattern"},
    };
    for (const BadFile& c : cases) {
        DescriptionReading reading = ParseDescriptionText(c.text, "f.json");
        EXPECT_FALSE(reading.description) << c.text;
        // Fatal because the entry is read next; it also ends the test at the first case with a
        // wrong count, so later cases are then not run.
        ASSERT_EQ(reading.problems.size(), 1u) << c.text;
        EXPECT_EQ(reading.problems[0], c.problem);
    }
}

// Mistakes inside one parameter stay with that parameter, so one bad entry does not take the typed
// view away from the rest of the device.
TEST(DescriptionReader, AParameterWithAProblemIsLeftOutAndTheOthersKept) {
    // The path counts parameters from 0, and the name follows in parentheses once it is known. An
    // enum of one byte holds at most 255, so 256 does not fit, and a one-byte bitmask has the bits
    // 0 to 7. Labels must stay distinct when case is ignored, may not look like numbers, and a
    // bit's label may not hold the characters that separate labels in typed text. In the overlap
    // case x fills bytes 0 and 1, so y cannot start at 1.
    const std::vector<BadFile> cases = {
        {R"({"name": "a", "type": "uint24"})",
         "f.json: /parameters/0/type (a): unknown type 'uint24' (the types: uint8, uint16, "
         "uint32, uint64, int8, int16, int32, int64, float32, bool, enum, bitmask, ipv4, mac, "
         "text, hex, struct)"},
        {R"({"name": "a", "type": 8})",
         "f.json: /parameters/0/type (a): must be a string, not a number 8"},
        {R"({"name": "a"})", "f.json: /parameters/0 (a): no \"type\""},
        {R"({"type": "uint8"})", "f.json: /parameters/0: no \"name\""},
        {R"({"name": "", "type": "uint8"})",
         "f.json: /parameters/0/name: a name has 1 to 39 bytes, not 0"},
        {R"({"name": "a", "type": "uint8", "min": "1"})",
         "f.json: /parameters/0/min (a): must be a number, not a string \"1\""},
        {R"({"name": "a", "type": "uint8", "rebootRequired": 1})",
         "f.json: /parameters/0/rebootRequired (a): must be true or false, not a number 1"},
        {R"({"name": "a", "type": "uint8", "mxa": 1})",
         "f.json: /parameters/0/mxa (a): unknown field 'mxa'"},
        {R"({"name": "a", "type": "text", "min": 1})",
         "f.json: /parameters/0/min (a): 'min' does not apply to the type text"},
        {R"({"name": "a", "type": "float32", "scale": 2})",
         "f.json: /parameters/0/scale (a): 'scale' does not apply to the type float32"},
        {R"({"name": "a", "type": "uint16", "size": 4})",
         "f.json: /parameters/0/size (a): uint16 takes 2 bytes, not 4"},
        {R"({"name": "a", "type": "enum", "size": 3, "values": []})",
         "f.json: /parameters/0/size (a): must be 1, 2, 4 or 8, not 3"},
        {R"({"name": "a", "type": "enum"})", "f.json: /parameters/0 (a): an enum needs \"values\""},
        {R"({"name": "a", "type": "enum", "values": [{"value": 256, "description": "x"}]})",
         "f.json: /parameters/0/values/0/value (a): 256 does not fit 1 byte(s)"},
        {R"({"name": "a", "type": "enum", "values": [{"value": 1, "description": "x"},
                                                      {"value": 2, "description": "X"}]})",
         "f.json: /parameters/0/values/1/description (a): the label 'X' is given twice"},
        {R"({"name": "a", "type": "enum", "values": [{"value": 1, "description": "2"}]})",
         "f.json: /parameters/0/values/0/description (a): a label may not be a number ('2')"},
        {R"({"name": "a", "type": "bitmask", "bits": [{"index": 8, "description": "x"}]})",
         "f.json: /parameters/0/bits/0/index (a): must be a whole number from 0 to 7, not a "
         "number 8"},
        {R"({"name": "a", "type": "bitmask", "bits": [{"index": 1, "description": "a|b"}]})",
         "f.json: /parameters/0/bits/0/description (a): a bit's label may not hold '|' or ','"},
        {R"({"name": "a", "type": "text", "encoding": "latin1"})",
         "f.json: /parameters/0/encoding (a): 'latin1' is not one of gbk, ascii, utf-8"},
        {R"({"name": "a", "type": "uint8", "shortDesc": {"fr": "x"}})",
         "f.json: /parameters/0/shortDesc/fr (a): unknown language 'fr' (zh or en)"},
        {R"({"name": "a", "type": "uint8", "shortDesc": "x\u001b[2J"})",
         "f.json: /parameters/0/shortDesc (a): holds a control character"},
        {R"({"name": "a", "type": "uint8", "min": 5, "max": 1})",
         "f.json: /parameters/0/min (a): min is above max"},
        {R"({"name": "a", "type": "uint16", "min": 1, "max": 3600, "default": 5000})",
         "f.json: /parameters/0/default (a): a: 5000 is outside 1 to 3600"},
        {R"({"name": "a", "type": "struct", "fields": [
              {"name": "x", "offset": 0, "type": "uint16"},
              {"name": "y", "offset": 1, "type": "uint8"}]})",
         "f.json: /parameters/0/fields (a): the field 'y' at offset 1 overlaps the one before it"},
        {R"({"name": "a", "type": "struct", "fields": [{"name": "t", "offset": 0, "type": "text"}]})",
         "f.json: /parameters/0/fields/0 (a): a text field of a struct needs a \"size\""},
        {R"({"name": "a", "type": "struct", "size": 1,
             "fields": [{"name": "x", "offset": 0, "type": "uint16"}]})",
         "f.json: /parameters/0/size (a): the fields take 2 bytes, more than 1"},
        {R"({"name": "a", "type": "struct", "fields": [{"name": "x y", "offset": 0,
             "type": "uint8"}]})",
         "f.json: /parameters/0/fields/0/name (a): a field needs a name without blanks, ';' or "
         "'='"},
    };
    for (const BadFile& c : cases) {
        // The faulty parameter comes first and a sound one follows, which shows that reading goes
        // on after the fault. It also fixes the index in the expected paths at 0.
        DescriptionReading reading = ParseDescriptionText(
            DescriptionFile(c.text + R"(, {"name": "good", "type": "uint8"})"), "f.json");
        ASSERT_TRUE(reading.description) << c.text;
        // The count must be right before the first entry is looked at, and it proves that the
        // faulty parameter was left out and not kept half filled.
        ASSERT_EQ(reading.description->parameters.size(), 1u) << c.text;
        EXPECT_EQ(reading.description->parameters[0].name, "good");
        ASSERT_EQ(reading.problems.size(), 1u) << c.text;
        EXPECT_EQ(reading.problems[0], c.problem);
    }
}

// Names are the key for lookups, so two entries with one name cannot both stand. The order in the
// file decides.
TEST(DescriptionReader, AParameterDescribedTwiceKeepsTheFirst) {
    DescriptionReading reading = ParseDescriptionText(
        DescriptionFile(R"({"name": "a", "type": "uint8"}, {"name": "a", "type": "uint16"})"),
        "f.json");
    ASSERT_TRUE(reading.description);
    ASSERT_EQ(reading.description->parameters.size(), 1u);
    // One byte is the uint8 of the first entry; the second would have made it 2.
    EXPECT_EQ(reading.description->parameters[0].shape.size, 1);
    ASSERT_EQ(reading.problems.size(), 1u);
    EXPECT_EQ(reading.problems[0],
              "f.json: /parameters/1/name (a): described twice; the first one is used");
}

// Limits the output for a file that is wrong throughout: the first fifty problems are told and the
// remainder is only counted.
TEST(DescriptionReader, AFileFullOfMistakesIsToldInFiftyLinesAndACount) {
    std::string parameters;
    for (int i = 0; i < 60; ++i) {
        // JSON allows no comma before the first element, and one there would turn the whole text
        // into a single syntax error.
        if (i > 0) parameters += ",";
        parameters += "{\"name\": \"p" + std::to_string(i) + "\", \"type\": \"nothing\"}";
    }
    DescriptionReading reading = ParseDescriptionText(DescriptionFile(parameters), "f.json");
    // Fifty problems plus the closing count make 51 lines; of the 60 mistakes, 10 are left for
    // that count.
    ASSERT_EQ(reading.problems.size(), 51u);
    EXPECT_EQ(reading.problems.back(), "f.json: 10 more problems not shown");
}

// Nesting is bounded so that hostile or damaged input cannot use up the stack of a recursive
// parser.
TEST(DescriptionReader, DeepNestingIsNoDescriptionAndNoCrash) {
    const std::vector<std::string> cases = {
        std::string(100000, '[') + std::string(100000, ']'),
        DescriptionFile(R"({"name": "a", "type": "uint8", "min": )" + std::string(70, '[')),
    };
    // The column is that of the bracket opening level 65. In the first text this is simply the
    // 65th character. In the second, the file's object, its list and the parameter's object are
    // already three levels, so the 62nd of the 70 brackets is the one; the first stands in column
    // 69, which puts it in column 130.
    const std::vector<std::string> problems = {
        "f.json:1:65: nested deeper than 64 levels, not a description",
        "f.json:1:130: nested deeper than 64 levels, not a description",
    };
    // The two lists are paired by index, so a new case needs its problem line at the same
    // position.
    for (size_t i = 0; i < cases.size(); ++i) {
        DescriptionReading reading = ParseDescriptionText(cases[i], "f.json");
        EXPECT_FALSE(reading.description);
        EXPECT_EQ(reading.problems, std::vector<std::string>{problems[i]});
    }
    // Brackets inside strings are no nesting.
    EXPECT_TRUE(
        ParseDescriptionText(DescriptionFile(R"({"name": "a", "type": "uint8", "shortDesc": ")" +
                                             std::string(100, '[') + "\\\"\"}"),
                             "f.json")
            .description);
}

// Gives each test a directory of its own, made before its body runs and removed with its contents
// afterwards, so tests running side by side do not meet in the same files.
class DescriptionFileTest : public ::testing::Test {
  protected:
    DescriptionFileTest() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "varnel-desc-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer and not a
        // literal. The check cannot be an ASSERT, since that returns from the function and a
        // constructor does not allow it.
        EXPECT_NE(mkdtemp(pattern.data()), nullptr);
        // Taken over only now, because the final name exists only after the call has filled it in.
        dir = pattern;
    }
    ~DescriptionFileTest() override {
        // With an error code remove_all reports failure without throwing a filesystem error; an
        // exception leaving a destructor would end the whole test program.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::filesystem::path dir;
};

TEST_F(DescriptionFileTest, AFileIsReadWholeAndWhatCannotBeReadIsOneLine) {
    const std::string good = (dir / "good.json").string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read back.
    std::ofstream(good) << DescriptionFile(R"({"name": "a", "type": "uint8"})");
    DescriptionReading reading = ReadDescriptionFile(good);
    ASSERT_TRUE(reading.description);
    EXPECT_EQ(reading.description->path, good);
    EXPECT_TRUE(reading.problems.empty());

    const std::string missing = (dir / "missing.json").string();
    EXPECT_EQ(ReadDescriptionFile(missing).problems,
              std::vector<std::string>{missing + ": no such file"});
    // The directory exists but is no file to read, and it gets a reason of its own, distinct from
    // a missing path.
    EXPECT_EQ(ReadDescriptionFile(dir.string()).problems,
              std::vector<std::string>{dir.string() + ": not a regular file"});
    const std::string large = (dir / "large.json").string();
    // One byte more than the limit is the smallest file that must be refused. It holds only
    // blanks, so the expected line also shows that the size is judged before the content is
    // parsed.
    std::ofstream(large) << std::string(kMaxDescriptionFileBytes + 1, ' ');
    EXPECT_EQ(ReadDescriptionFile(large).problems,
              std::vector<std::string>{large + ": larger than 1048576 bytes, not a description"});
}

}  // namespace
