// The typed form of a value, both ways: every type from bytes to typed
// text and back, endianness, struct fields, enum and bitmask labels in
// both languages, and the checks that refuse a value before it is written.
#include "descriptions/typed_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/descriptions/describe_param.h"

namespace {

// A fragment without a "type", so that tests can put it after an enum of any size. The third label
// is a plain string and serves both languages.
constexpr char kModeValues[] =
    R"("values": [{"value": 0, "description": {"zh": "自动", "en": "auto"}},
                  {"value": 1, "description": {"zh": "手动", "en": "manual"}},
                  {"value": 2, "description": "off"}])";
// Only bits 0 and 2 have labels. The gaps matter: the tests use them to see how an unnamed bit is
// shown and typed.
constexpr char kRelayBits[] =
    R"("bits": [{"index": 0, "description": {"zh": "告警", "en": "alarm"}},
                {"index": 2, "description": "relay2"}])";

// One row serves both directions, so the typed text must be exactly what the program shows and not
// merely something it accepts.
struct RoundTrip {
    std::string members;  // of the parameter's description
    std::string hex;      // the device's bytes
    std::string typed;    // their typed text, in English
};

// Bytes -> typed text -> the same bytes, and the typed text -> those bytes.
void ExpectRoundTrip(const RoundTrip& c) {
    // Adds the case to each failure reported inside this helper; without it, a failure in the loop
    // would not say which row it belongs to.
    SCOPED_TRACE(c.members + " / " + c.hex);
    const ParamDescription param = Describe(c.members);
    TypedResult typed = TypedFromHex(param, c.hex, TextLanguage::English);
    // A fatal failure returns from this helper only, so the caller's loop still goes on to the
    // remaining cases.
    ASSERT_TRUE(typed.ok) << typed.problem;
    EXPECT_EQ(typed.text, c.typed);
    // The original bytes are passed as the current value, because a struct takes the bytes its
    // text does not mention from there. The length of 4096 is far above what the cases need, so it
    // does not interfere.
    TypedResult back = HexFromTyped(param, typed.text, c.hex, 4096, TextLanguage::English);
    ASSERT_TRUE(back.ok) << back.problem;
    EXPECT_EQ(back.text, c.hex);
    // The check for values written as hex must agree with the typed path: bytes that can be shown
    // and typed must also pass here.
    EXPECT_EQ(HexValueProblem(param, c.hex, 4096, TextLanguage::English), "");
}

// Covers the ends of the integer types, where a conversion through a signed or floating type would
// lose digits, for example all 64 bits set.
TEST(TypedValueRoundTrip, EveryTypeFromBytesToTextAndBack) {
    // With a scale the shown number is the raw one times the scale: 00fd is 253, and 253 times 0.1
    // is 25.3; ff9c is -100, and with 0.01 and two places it shows as -1.00. The bitmask 82 has
    // the bits 1 and 7 set, neither of them labelled, so they show as bit1 and bit7, while no set
    // bit at all shows as 0. Padding is removed for display and put back on the way in: 41422020
    // shows as AB and returns with both blanks.
    const std::vector<RoundTrip> cases = {
        {R"("type": "uint8")", "07", "7"},
        {R"("type": "uint8")", "ff", "255"},
        {R"("type": "uint16", "units": "s")", "003c", "60 s"},
        {R"("type": "uint32", "units": "bd")", "0001c200", "115200 bd"},
        {R"("type": "uint64")", "ffffffffffffffff", "18446744073709551615"},
        {R"("type": "int8")", "ff", "-1"},
        {R"("type": "int8")", "80", "-128"},
        {R"("type": "int16")", "fc18", "-1000"},
        {R"("type": "int32")", "80000000", "-2147483648"},
        {R"("type": "int64")", "8000000000000000", "-9223372036854775808"},
        {R"("type": "int64")", "7fffffffffffffff", "9223372036854775807"},
        {R"("type": "uint16", "scale": 0.1, "units": "°C")", "00fd", "25.3 °C"},
        {R"("type": "int16", "scale": 0.01, "decimalPlaces": 2)", "ff9c", "-1.00"},
        {R"("type": "uint8", "scale": 5)", "03", "15"},
        {R"("type": "float32")", "3fc00000", "1.5"},
        {R"("type": "float32")", "3dcccccd", "0.1"},
        {R"("type": "float32", "units": "V")", "c2f6e979", "-123.456 V"},
        {R"("type": "bool")", "01", "true"},
        {R"("type": "bool", "size": 2)", "0000", "false"},
        {std::string(R"("type": "enum", )") + kModeValues, "01", "manual"},
        {std::string(R"("type": "enum", "size": 2, )") + kModeValues, "0002", "off"},
        {std::string(R"("type": "bitmask", )") + kRelayBits, "05", "alarm|relay2"},
        {std::string(R"("type": "bitmask", )") + kRelayBits, "00", "0"},
        {std::string(R"("type": "bitmask", )") + kRelayBits, "82", "bit1|bit7"},
        {std::string(R"("type": "bitmask", "size": 2, )") + kRelayBits, "8001", "alarm|bit15"},
        {R"("type": "ipv4")", "c0a80164", "192.168.1.100"},
        {R"("type": "ipv4")", "00000000", "0.0.0.0"},
        {R"("type": "mac")", "001a2b3c4d5e", "00:1a:2b:3c:4d:5e"},
        {R"("type": "text")", "c9cfbaa3c6d6b6ab3131306b56d5be", "上海浦东110kV站"},
        {R"("type": "text", "encoding": "ascii")", "5661726e656c", "Varnel"},
        {R"("type": "text", "encoding": "utf-8")", "e4b88ae6b5b7", "上海"},
        {R"("type": "text", "size": 8, "padding": "zero")", "4142000000000000", "AB"},
        {R"("type": "text", "size": 4, "padding": "space")", "41422020", "AB"},
        {R"("type": "text")", "", ""},
        {R"("type": "hex")", "0100ff26", "0100ff26"},
        {R"("type": "hex", "size": 4)", "", ""},
    };
    for (const RoundTrip& c : cases) ExpectRoundTrip(c);
}

// Byte order applies to addresses too, not just to numbers, and to a bool or enum wider than one
// byte.
TEST(TypedValueRoundTrip, EndiannessOrdersTheBytesOfEveryNumberAndAddress) {
    // Little-endian reverses all bytes of the value: 00c20100 is 0x0001c200, or 115200, and
    // 6401a8c0 reads from its end as 192.168.1.100. The uint64 case is 2 to the power of 63 plus
    // 1, which no signed 64-bit number holds.
    const std::vector<RoundTrip> cases = {
        {R"("type": "uint16", "endian": "little")", "3c00", "60"},
        {R"("type": "uint32", "endian": "little")", "00c20100", "115200"},
        {R"("type": "uint64", "endian": "little")", "0100000000000080", "9223372036854775809"},
        {R"("type": "int16", "endian": "little")", "18fc", "-1000"},
        {R"("type": "float32", "endian": "little")", "0000c03f", "1.5"},
        {R"("type": "bool", "size": 4, "endian": "little")", "01000000", "true"},
        {std::string(R"("type": "enum", "size": 2, "endian": "little", )") + kModeValues, "0100",
         "manual"},
        {R"("type": "ipv4", "endian": "little")", "6401a8c0", "192.168.1.100"},
        {R"("type": "mac", "endian": "little")", "5e4d3c2b1a00", "00:1a:2b:3c:4d:5e"},
    };
    for (const RoundTrip& c : cases) ExpectRoundTrip(c);
}

// The fields are listed out of order on purpose for the ordering test: a is byte 0, level bytes 1
// and 2, tag 3 to 6, mode 7 and pos 8 to 10, which makes 11 bytes. Inside pos, byte 1 lies between
// x and y and belongs to neither. The mode field has one label, and level has an upper limit and
// its own byte order.
constexpr char kStruct[] = R"("type": "struct", "fields": [
    {"name": "mode", "offset": 7, "type": "enum", "values": [{"value": 1, "description": "on"}]},
    {"name": "a", "offset": 0, "type": "uint8"},
    {"name": "level", "offset": 1, "type": "uint16", "endian": "little", "units": "V",
     "max": 5000},
    {"name": "tag", "offset": 3, "type": "text", "size": 4, "encoding": "ascii"},
    {"name": "pos", "offset": 8, "type": "struct", "size": 3, "fields": [
        {"name": "x", "offset": 0, "type": "int8"},
        {"name": "y", "offset": 2, "type": "int8"}]}])";

TEST(TypedValueStruct, FieldsAtTheirOffsetsInOffsetOrderNestedToo) {
    // The bytes 3412 are little-endian 0x1234, or 4660, and tag drops its two padding zeros.
    // Although mode comes first in the description, it is shown fourth because its offset decides.
    ExpectRoundTrip({kStruct,
                     "05341241420000"
                     "01"
                     "ff0002",
                     "a=5; level=4660 V; tag=AB; mode=on; pos={x=-1; y=2}"});
}

// Typing a struct is an edit of the current bytes and not a replacement, so a user can change one
// field without repeating the others.
TEST(TypedValueStruct, ANamedFieldChangesAndTheOthersKeepTheirBytes) {
    const ParamDescription param = Describe(kStruct);
    // The byte between pos.x and pos.y belongs to no field and is kept too.
    const std::string current =
        "05341241420000"
        "01"
        "ff7702";
    // Blanks around names, equals signs and semicolons are ignored, and a semicolon after the last
    // field is allowed.
    TypedResult set =
        HexFromTyped(param, " level = 12 V ; tag=XYZ;", current, 4096, TextLanguage::English);
    ASSERT_TRUE(set.ok) << set.problem;
    // 12 becomes 0c00 in the field's little-endian order, and XYZ is filled with one zero to its
    // four bytes. The bytes of a, mode and pos are those of the current value.
    EXPECT_EQ(set.text,
              "05"
              "0c00"
              "58595a00"
              "01"
              "ff7702");
    // The rule holds inside a nested struct as well: only y is named, so x keeps ff and the byte
    // between them keeps 77, while -3 becomes fd.
    set = HexFromTyped(param, "pos={y=-3}", current, 4096, TextLanguage::English);
    ASSERT_TRUE(set.ok) << set.problem;
    EXPECT_EQ(set.text,
              "05341241420000"
              "01"
              "ff77fd");
}

// Keeping bytes needs a current value of the struct's full 11 bytes. An empty one gives nothing to
// keep, so the result starts from zeros and just the named field is set.
TEST(TypedValueStruct, WithoutAValueOfItsSizeTheUnnamedFieldsAreZero) {
    const ParamDescription param = Describe(kStruct);
    TypedResult set = HexFromTyped(param, "a=1", "", 4096, TextLanguage::English);
    ASSERT_TRUE(set.ok) << set.problem;
    EXPECT_EQ(set.text,
              "01"
              "0000"
              "00000000"
              "00"
              "000000");
}

// The language chooses which label is shown, but not which is accepted, so text copied from a
// screen in the other language can still be typed.
TEST(TypedValueLabels, EnumAndBitmaskShowTheLanguagesLabelAndTakeEither) {
    const ParamDescription mode = Describe(std::string(R"("type": "enum", )") + kModeValues);
    EXPECT_EQ(TypedFromHex(mode, "01", TextLanguage::Chinese).text, "手动");
    EXPECT_EQ(TypedFromHex(mode, "01", TextLanguage::English).text, "manual");
    // A label in one language only stands in for the other.
    EXPECT_EQ(TypedFromHex(mode, "02", TextLanguage::Chinese).text, "off");
    // Case and surrounding blanks do not matter for labels, and the number itself may stand in for
    // a label, in decimal or after 0x.
    for (const char* typed : {"手动", "manual", "MANUAL", " manual ", "1", "0x1"}) {
        // The current value is 00, so a result of 01 can only come from the typed text.
        TypedResult set = HexFromTyped(mode, typed, "00", 1, TextLanguage::English);
        EXPECT_TRUE(set.ok && set.text == "01") << typed << ": " << set.problem;
    }
    const ParamDescription relays = Describe(std::string(R"("type": "bitmask", )") + kRelayBits);
    EXPECT_EQ(TypedFromHex(relays, "05", TextLanguage::Chinese).text, "告警|relay2");
    // Labels may be separated by a bar or a comma and come in any order. A labelled bit also
    // answers to its number: relay2 is 4 and bit0 is 1, together 5.
    for (const char* typed : {"告警|relay2", "alarm, relay2", "relay2|bit0", "5", "0x05"}) {
        TypedResult set = HexFromTyped(relays, typed, "00", 1, TextLanguage::English);
        EXPECT_TRUE(set.ok && set.text == "05") << typed << ": " << set.problem;
    }
}

// These are accepted but not what the program itself would show, so they are tested one way only
// and do not belong in the round trips.
TEST(TypedValueInput, OtherSpellingsOfTheSameValue) {
    struct Spelling {
        std::string members;
        std::string typed;
        std::string hex;
    };
    // A number counts by its value and not by its spelling: 60.0 and 6e1 are whole and pass as a
    // uint16, and 25.30 at a scale of 0.1 is the raw 253, or fd. Units may be left out or follow
    // without a blank.
    const std::vector<Spelling> cases = {
        {R"("type": "uint16", "units": "s")", "60", "003c"},
        {R"("type": "uint16", "units": "s")", " 60s", "003c"},
        {R"("type": "uint16")", "0x3c", "003c"},
        {R"("type": "uint16")", "+60", "003c"},
        {R"("type": "uint16")", "60.0", "003c"},
        {R"("type": "uint16")", "6e1", "003c"},
        {R"("type": "int8")", "-0", "00"},
        {R"("type": "uint16", "scale": 0.1)", "25.30", "00fd"},
        {R"("type": "float32")", "1.50", "3fc00000"},
        {R"("type": "bool")", "On", "01"},
        {R"("type": "bool")", "0", "00"},
        {R"("type": "mac")", "00-1A-2B-3C-4D-5E", "001a2b3c4d5e"},
        {R"("type": "hex")", "01 02 FF", "0102ff"},
        {R"("type": "text", "padding": "zero")", "AB", "4142"},
    };
    for (const Spelling& c : cases) {
        // A maximum length of 0 sets no limit here: the two bytes of AB are accepted, and the
        // zero-padded text without a size gets no padding, as there is no length to fill.
        TypedResult set = HexFromTyped(Describe(c.members), c.typed, "", 0, TextLanguage::English);
        EXPECT_TRUE(set.ok) << c.members << " '" << c.typed << "': " << set.problem;
        EXPECT_EQ(set.text, c.hex) << c.members << " '" << c.typed << "'";
    }
}

TEST(TypedValueInput, APaddedTextFillsItsSizeOrTheDevicesMaximumLength) {
    // The described size comes before the device's length: A is filled with blanks to 4 bytes, not
    // to 16.
    const ParamDescription sized = Describe(R"("type": "text", "size": 4, "padding": "space")");
    EXPECT_EQ(HexFromTyped(sized, "A", "", 16, TextLanguage::English).text, "41202020");
    // Without a described size the padding goes up to the length the device allows, here 3 bytes.
    const ParamDescription device = Describe(R"("type": "text", "padding": "zero")");
    EXPECT_EQ(HexFromTyped(device, "A", "", 3, TextLanguage::English).text, "410000");
    // Unpadded text stays at its own length even when the device would hold more.
    const ParamDescription unpadded = Describe(R"("type": "text")");
    EXPECT_EQ(HexFromTyped(unpadded, "A", "", 3, TextLanguage::English).text, "41");
}

// The same shape serves values going in and bytes coming out, so in the test of stored bytes the
// member typed holds hex.
struct Refusal {
    std::string members;
    std::string typed;
    std::string problem;  // the whole message
};

// Messages are compared whole because they are what the user sees; a changed word or range in them
// is a change of behaviour.
TEST(TypedValueChecks, AValueOutsideItsRangeOrTypeIsRefusedNamingParameterValueAndRange) {
    const std::string mode = std::string(R"("type": "enum", )") + kModeValues;
    const std::string relays = std::string(R"("type": "bitmask", )") + kRelayBits;
    // A limit that is not described is taken from the type: a uint8 with only a minimum of 10 has
    // the range 10 to 255. The type is named only when neither limit is described. Scaling applies
    // to the limits too, so a uint16 at 0.1 ends at 6553.5. Steps are counted from the minimum,
    // and 33 is not a multiple of 5 from 0. A faulty field is named by its path, as in p.pos.x.
    const std::vector<Refusal> cases = {
        {R"("type": "uint16", "units": "s", "min": 1, "max": 3600)", "70000",
         "p: 70000 s is outside 1 to 3600 s"},
        {R"("type": "uint16", "units": "s", "min": 1, "max": 3600)", "0 s",
         "p: 0 s is outside 1 to 3600 s"},
        {R"("type": "uint8")", "256", "p: 256 is outside 0 to 255 (uint8)"},
        {R"("type": "uint8")", "-1", "p: -1 is outside 0 to 255 (uint8)"},
        {R"("type": "int8")", "128", "p: 128 is outside -128 to 127 (int8)"},
        {R"("type": "uint8", "min": 10)", "300", "p: 300 is outside 10 to 255"},
        {R"("type": "uint64")", "18446744073709551616",
         "p: 18446744073709551616 is outside 0 to 18446744073709551615 (uint64)"},
        {R"("type": "uint8", "min": 0, "max": 100, "step": 5)", "33",
         "p: 33 is not on the steps of 5 from 0; its range is 0 to 100"},
        {R"("type": "uint8", "max": 100, "step": 5)", "120",
         "p: 120 is outside 0 to 100 in steps of 5"},
        {R"("type": "uint16", "scale": 0.1, "units": "°C")", "25.34",
         "p: 25.34 °C is not a multiple of 0.1; its range is 0 to 6553.5 °C (uint16)"},
        {R"("type": "uint16")", "1.5",
         "p: '1.5' is not a whole number; its range is 0 to 65535 (uint16)"},
        {R"("type": "uint16", "max": 10)", "ten", "p: 'ten' is not a number; its range is 0 to 10"},
        {R"("type": "uint16")", "", "p: no value given; its range is 0 to 65535 (uint16)"},
        {R"("type": "float32", "min": 0, "max": 1)", "1.5", "p: 1.5 is outside 0 to 1"},
        {R"("type": "float32")", "1e39", "p: 1e39 is outside what a float32 holds"},
        {R"("type": "float32")", "nan", "p: 'nan' is not a number; its range is a float32"},
        {R"("type": "bool")", "maybe", "p: 'maybe' is not true or false"},
        {mode, "fast", "p: 'fast' is none of its values: auto (0), manual (1), off (2)"},
        {mode, "7", "p: '7' is none of its values: auto (0), manual (1), off (2)"},
        {relays, "alarm|relay9", "p: 'relay9' is none of its bits: alarm, relay2, bit0 to bit7"},
        {relays, "bit8", "p: 'bit8' is none of its bits: alarm, relay2, bit0 to bit7"},
        {relays, "256", "p: '256' is none of its bits: alarm, relay2, bit0 to bit7"},
        {R"("type": "ipv4")", "300.1.1.1",
         "p: '300.1.1.1' is not an IPv4 address (a.b.c.d, each 0 to 255)"},
        {R"("type": "ipv4")", "1.2.3",
         "p: '1.2.3' is not an IPv4 address (a.b.c.d, each 0 to 255)"},
        {R"("type": "ipv4")", "1.2.3.4.5",
         "p: '1.2.3.4.5' is not an IPv4 address (a.b.c.d, each 0 to 255)"},
        {R"("type": "mac")", "00:11:22", "p: '00:11:22' is not a MAC address (aa:bb:cc:dd:ee:ff)"},
        {R"("type": "mac")", "00:11-22:33:44:55",
         "p: '00:11-22:33:44:55' is not a MAC address (aa:bb:cc:dd:ee:ff)"},
        {R"("type": "text", "encoding": "ascii")", "café",
         "p: 'café' is not ascii text without control characters"},
        {R"("type": "text")", "a\tb", "p: 'a\tb' is not gbk text without control characters"},
        {R"("type": "text")", "\xf0\x9f\x98\x80",
         "p: '\xf0\x9f\x98\x80' is not gbk text without control characters"},
        {R"("type": "text", "size": 4)", "ABCDE",
         "p: the value takes 5 bytes, at most 4 bytes fit"},
        {R"("type": "text")", "上海浦东", "p: the value takes 8 bytes, at most 6 bytes fit"},
        {R"("type": "hex")", "0g", "p: '0g' is not hex bytes (two digits 0-9, a-f a byte)"},
        {R"("type": "hex")", "abc", "p: 'abc' is not hex bytes (two digits 0-9, a-f a byte)"},
        {kStruct, "x=1", "p: no field 'x' (a, level, tag, mode, pos)"},
        {kStruct, "a", "p: 'a' is not FIELD=VALUE (a, level, tag, mode, pos)"},
        {kStruct, "level=6000", "p.level: 6000 V is outside 0 to 5000 V"},
        {kStruct, "pos={x=200}", "p.pos.x: 200 is outside -128 to 127 (int8)"},
    };
    for (const Refusal& c : cases) {
        // The maximum length of 6 matters for the unsized text: four Chinese characters take two
        // bytes each in GBK, so 8 bytes are too many. The struct and uint64 cases are longer than
        // 6 as well, yet they expect the reason that lies in their value.
        TypedResult set = HexFromTyped(Describe(c.members), c.typed, "", 6, TextLanguage::English);
        EXPECT_FALSE(set.ok) << c.members << " '" << c.typed << "' gave " << set.text;
        EXPECT_EQ(set.problem, c.problem) << c.members;
    }
}

// Bytes that do not fit the description are reported instead of being shown as a guess, and a
// wrong length is refused before any part is interpreted.
TEST(TypedValueChecks, BytesThatAreNotOfTheTypeShowNoTypedValue) {
    // Padding is stripped at the end only, so 41004200 still has a zero between its letters and is
    // refused. The bytes c280 are well-formed UTF-8 but encode the control character U+0080. The
    // float 7fc00000 is a NaN. For type hex the size is an upper limit, so 3 bytes are too many
    // for 2, while the numeric types need their exact length.
    const std::vector<Refusal> cases = {
        {R"("type": "uint32")", "0001c2", "p: holds 3 bytes, uint32 takes 4 bytes"},
        {R"("type": "uint16")", "", "p: holds 0 bytes, uint16 takes 2 bytes"},
        {R"("type": "bool")", "02", "p: holds 2, not 0 or 1"},
        {std::string(R"("type": "enum", )") + kModeValues, "07",
         "p: 7 is none of its values: auto (0), manual (1), off (2)"},
        {R"("type": "float32")", "7fc00000", "p: holds no finite number"},
        {R"("type": "text", "encoding": "ascii")", "4180",
         "p: its bytes are no ascii text without control characters"},
        {R"("type": "text")", "410042", "p: its bytes are no gbk text without control characters"},
        {R"("type": "text")", "41ff", "p: its bytes are no gbk text without control characters"},
        {R"("type": "text")", "1b5b326a",
         "p: its bytes are no gbk text without control characters"},
        {R"("type": "text", "encoding": "utf-8")", "c280",
         "p: its bytes are no utf-8 text without control characters"},
        {R"("type": "text", "size": 4, "padding": "zero")", "41004200",
         "p: its bytes are no gbk text without control characters"},
        {R"("type": "text", "size": 4, "padding": "zero")", "4100",
         "p: holds 2 bytes, its padded text takes 4 bytes"},
        {R"("type": "hex", "size": 2)", "010203",
         "p: holds 3 bytes, at most 2 bytes are described"},
        {kStruct, "0102", "p: holds 2 bytes, struct takes 11 bytes"},
    };
    for (const Refusal& c : cases) {
        // One description serves both calls below, so the two answers are given for the same
        // rules.
        const ParamDescription param = Describe(c.members);
        TypedResult typed = TypedFromHex(param, c.typed, TextLanguage::English);
        EXPECT_FALSE(typed.ok) << c.members << " " << c.typed << " gave " << typed.text;
        EXPECT_EQ(typed.problem, c.problem) << c.members;
        // What shows no typed value may not be written either.
        EXPECT_EQ(HexValueProblem(param, c.typed, 4096, TextLanguage::English), c.problem);
    }
}

// Writing hex is no way round the limits: the bytes are judged by the value they stand for.
TEST(TypedValueChecks, AHexValueIsCheckedAsItsTypedValueWouldBe) {
    const ParamDescription interval =
        Describe(R"("type": "uint16", "units": "s", "min": 1, "max": 3600)");
    // 0e10 is 3600, the maximum itself, which is still allowed. The next value, 0e11, is 3601 and
    // is refused, and its capital E shows that the case of hex digits does not matter.
    EXPECT_EQ(HexValueProblem(interval, "0e10", 2, TextLanguage::English), "");
    EXPECT_EQ(HexValueProblem(interval, "0E11", 2, TextLanguage::English),
              "p: 3601 s is outside 1 to 3600 s");
    // Three digits are one and a half bytes, so this fails as hex text before any range is looked
    // at.
    EXPECT_EQ(HexValueProblem(interval, "0e1", 2, TextLanguage::English),
              "p: the value is no hex text");
}

// The refusal applies to both ways of writing, typed and hex, with the same message. The values
// themselves would be acceptable, so the flag alone is the reason.
TEST(TypedValueChecks, AReadOnlyParameterIsNeverWritten) {
    const ParamDescription fwver = Describe(R"("type": "text", "readOnly": true)");
    EXPECT_EQ(HexFromTyped(fwver, "V2", "", 16, TextLanguage::English).problem,
              "p: read-only (its description says so)");
    EXPECT_EQ(HexValueProblem(fwver, "5632", 16, TextLanguage::English),
              "p: read-only (its description says so)");
    // Reading is not affected by the flag; the value can still be shown.
    EXPECT_TRUE(TypedFromHex(fwver, "5632", TextLanguage::English).ok);
}

// The function takes only the shape, so the text carries no parameter name; the messages for
// refused values put that in front.
TEST(TypedValueChecks, RangeTextNamesTheLimitsOfEachKind) {
    EXPECT_EQ(RangeText(Describe(R"("type": "uint16", "min": 1, "max": 3600, "units": "s")").shape),
              "1 to 3600 s");
    EXPECT_EQ(RangeText(Describe(R"("type": "int16")").shape), "-32768 to 32767 (int16)");
    // The limits are shown as the user types them, after scaling: 255 times 0.5 is 127.5.
    EXPECT_EQ(RangeText(Describe(R"("type": "uint8", "scale": 0.5)").shape), "0 to 127.5 (uint8)");
    // A float32 has no natural end worth naming, so a single described limit gives a one-sided
    // text instead of a range.
    EXPECT_EQ(RangeText(Describe(R"("type": "float32", "max": 2.5)").shape), "at most 2.5");
    EXPECT_EQ(RangeText(Describe(R"("type": "float32", "min": 0.1)").shape), "at least 0.1");
    // An address has no range, and the empty text lets a caller leave it out.
    EXPECT_EQ(RangeText(Describe(R"("type": "ipv4")").shape), "");
}

// A binary fraction seldom equals the decimal it was written as. As a float32, 0.3 is about
// 0.30000001, so a comparison after rounding to the device's type would put it above its own
// maximum.
TEST(TypedValueChecks, LimitsWrittenAsDecimalsMeetTheSameTypedDecimal) {
    // 0.1 in the file is a double; typed "0.1" must meet it exactly.
    const ParamDescription gain = Describe(R"("type": "float32", "min": 0.1, "max": 0.3)");
    for (const char* typed : {"0.1", "0.3"}) {
        EXPECT_TRUE(HexFromTyped(gain, typed, "", 4, TextLanguage::English).ok) << typed;
    }
    // Steps and scale divide by 0.1, where plain doubles miss: 0.3 divided by 0.1 gives slightly
    // less than 3. Both limits and a value in between must still count as whole steps; 0.7 is four
    // steps above 0.3.
    const ParamDescription level =
        Describe(R"("type": "uint16", "scale": 0.1, "min": 0.3, "max": 25.3, "step": 0.1)");
    for (const char* typed : {"0.3", "25.3", "0.7"}) {
        TypedResult set = HexFromTyped(level, typed, "", 2, TextLanguage::English);
        EXPECT_TRUE(set.ok) << typed << ": " << set.problem;
    }
}

}  // namespace
