/*
 * Exercises the parameter table: entering "name+flags+length" texts, filling values from a
 * "&name_length_data" payload, listing names for the tree, finding an entry and counting the
 * writes that wait. The tests build a table, mostly through TableWith, run one function on it and
 * look at entries by index, so they rely on entries being filled from the front in the order they
 * were added. An empty name marks a free entry. Values are kept as lower-case hex text, two digits
 * for a payload byte, while the payloads themselves are raw bytes that may hold zeros.
 */
#include "params/param_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/params/case_name.h"

namespace {

using Bytes = std::string;  // raw payload bytes, zero bytes included

// A literal with its zero bytes.
template <size_t N>
Bytes Raw(const char (&text)[N]) {
    // N counts the terminator the compiler adds to a literal, so it is taken off: "\x00\x42" has N
    // = 3 and gives two bytes. Building the string from the pointer alone would stop at the first
    // zero byte and give none.
    return Bytes(text, N - 1);
}

void Parse(ParamTable& table, const Bytes& payload) {
    // The length travels beside the pointer, so zero bytes in the payload do not end it.
    ParseParamValues(table, reinterpret_cast<const unsigned char*>(payload.data()),
                     static_cast<int32_t>(payload.size()));
}

// Gives entry i the i-th name, with flags 3 and a maximum length of 8, and no value yet. The limit
// cases below expect a value of 4096 bytes in such an entry, so the maximum length must not cut
// what a payload delivers.
ParamTable TableWith(std::initializer_list<const char*> names) {
    ParamTable table;
    // The conversion to std::string is needed: a const char* cannot be joined to a literal with
    // "+".
    for (const char* name : names) AddParamItem(table, std::string(name) + "+3+8");
    return table;
}

// --- items entries -------------------------------------------------------

struct ItemCase {
    const char* entry;
    // When false, the name, flags and length of the case are not looked at.
    bool entered;
    const char* name;
    int32_t flags;
    int32_t maxLength;
};

// GoogleTest finds this overload through the argument's namespace and shows a failing case by its
// entry text instead of a dump of the struct's bytes.
void PrintTo(const ItemCase& c, std::ostream* out) {
    *out << '"' << c.entry << '"';
}

class AddParamItemEntry : public ::testing::TestWithParam<ItemCase> {};

TEST_P(AddParamItemEntry, EntersOrIgnores) {
    const ItemCase& c = GetParam();
    ParamTable table;
    AddParamItem(table, c.entry);
    if (!c.entered) {
        // The table starts empty and fills from the front, so a free first entry shows that
        // nothing was entered.
        EXPECT_TRUE(table[0].name.empty()) << c.entry;
        return;
    }
    EXPECT_EQ(table[0].name, c.name);
    EXPECT_EQ(table[0].flags, c.flags);
    EXPECT_EQ(table[0].maxLength, c.maxLength);
    EXPECT_EQ(table[0].value, "");
    EXPECT_EQ(table[0].pending, 0);
    // One text must take up one entry, even when it holds a surplus "+".
    EXPECT_TRUE(table[1].name.empty());
}

// The text is split at its first two "+" signs and the numbers are read like atoi. "a+1+4+9" gives
// "a", "1" and "4+9", which reads as 4; "x" has no digits and reads as 0; " 2" and "-5" read as 2
// and -5, so a negative length is stored as it comes. An empty part or a missing second "+" leaves
// the table alone. Test names must be unique and made of letters, digits and underscores, which
// these texts are not, hence the index and CaseName.
INSTANTIATE_TEST_SUITE_P(
    Entries, AddParamItemEntry,
    ::testing::Values(ItemCase{"volume+3+2", true, "volume", 3, 2},
                      ItemCase{"a+1", false, "", 0, 0},      // two fields only
                      ItemCase{"+1+4", false, "", 0, 0},     // empty name
                      ItemCase{"a++4", false, "", 0, 0},     // empty flags
                      ItemCase{"a+1+", false, "", 0, 0},     // empty length
                      ItemCase{"a", false, "", 0, 0},        // no "+" at all
                      ItemCase{"a+1+4+9", true, "a", 1, 4},  // length text "4+9"
                      ItemCase{"a+x+4", true, "a", 0, 4},    // flags 0: hidden
                      ItemCase{"a+ 2+-5", true, "a", 2, -5}, ItemCase{"中+2+3", true, "中", 2, 3}),
    [](const auto& info) { return CaseName(info.index, info.param.entry); });

// The second text finds the entry by its name and rewrites just the two numbers. An edit that
// waits to be written therefore survives a new listing of the items.
TEST(AddParamItem, ListingANameAgainUpdatesFlagsAndLengthButKeepsValueAndPending) {
    ParamTable table;
    AddParamItem(table, "a+1+4");
    table[0].value = "0102";
    table[0].pending = 1;
    AddParamItem(table, "a+3+9");
    EXPECT_EQ(table[0].flags, 3);
    EXPECT_EQ(table[0].maxLength, 9);
    EXPECT_EQ(table[0].value, "0102");
    EXPECT_EQ(table[0].pending, 1);
    EXPECT_TRUE(table[1].name.empty());
}

TEST(AddParamItem, NamesCompareCaseSensitively) {
    ParamTable table;
    AddParamItem(table, "a+1+4");
    AddParamItem(table, "A+2+4");
    EXPECT_EQ(table[0].name, "a");
    EXPECT_EQ(table[1].name, "A");
}

// The names p0 to p49 use up the table. The check for a known name must come before the search for
// a free entry, or "p49" would be refused here just like "extra".
TEST(AddParamItem, FullTableDropsNewNamesAndStillUpdatesKnownOnes) {
    ParamTable table;
    for (int i = 0; i < kParamCount; ++i) AddParamItem(table, "p" + std::to_string(i) + "+1+1");
    AddParamItem(table, "extra+1+1");
    // Looks through the whole table, so an "extra" that overwrote some earlier entry would be
    // noticed too.
    for (const ParamItem& item : table) EXPECT_NE(item.name, "extra");
    AddParamItem(table, "p49+2+7");
    EXPECT_EQ(table[49].flags, 2);
    EXPECT_EQ(table[49].maxLength, 7);
}

// --- values payload ------------------------------------------------------

struct ValuesCase {
    const char* what;
    Bytes payload;
    // Names left out here are not checked. A name that the test's table lacks stops the case at
    // the ASSERT below.
    std::vector<std::pair<const char*, const char*>> expected;  // name -> value
};

void PrintTo(const ValuesCase& c, std::ostream* out) {
    *out << c.what;
}

class ParseParamValuesPayload : public ::testing::TestWithParam<ValuesCase> {};

TEST_P(ParseParamValuesPayload, GivesValues) {
    const ValuesCase& c = GetParam();
    ParamTable table = TableWith({"baud", "addr", "x", "y"});
    // The preset "old" tells an entry that was left alone from one that was set to an empty value.
    // Free entries stay untouched.
    for (ParamItem& item : table) {
        if (!item.name.empty()) item.value = "old";
    }
    Parse(table, c.payload);
    for (const auto& [name, value] : c.expected) {
        // Searches by hand, so these cases do not depend on FindParam being right.
        const ParamItem* item = nullptr;
        for (const ParamItem& candidate : table) {
            if (candidate.name == name) item = &candidate;
        }
        ASSERT_NE(item, nullptr) << name;
        EXPECT_EQ(item->value, value) << c.what << ": " << name;
    }
}

// The stated length is believed when the data it covers is followed by "&" or by the end of the
// payload; otherwise the data ends at the next "&". In "&x_2_\xA1&y_1_\x07" two bytes would be A1
// 26, but "y" follows, so the data is A1 alone, filled up to a100, and y is read as a segment. In
// "&x_1_\xA1&\xB2&y_1_\x07" the length fits, and the leftover piece B2 has no underscores and is
// skipped. Data that is too long is cut, as A1 B2 with length 1 gives a1.
INSTANTIATE_TEST_SUITE_P(
    Payloads, ParseParamValuesPayload,
    ::testing::Values(
        ValuesCase{"two segments",
                   Raw("&baud_4_\x00\x01\xC2\x00&addr_1_\x07"),
                   {{"baud", "0001c200"}, {"addr", "07"}}},
        ValuesCase{"short data filled with 00", Raw("&x_3_\xA1\xB2"), {{"x", "a1b200"}}},
        ValuesCase{"longer data cut to L", Raw("&x_1_\xA1\xB2"), {{"x", "a1"}}},
        ValuesCase{"0x26 inside data that runs to the end of the payload is kept",
                   Raw("&x_4_\xA1&\xB2\xC3"),
                   {{"x", "a126b2c3"}, {"y", "old"}}},
        ValuesCase{"0x26 and zero bytes inside data that reaches the next segment are kept",
                   Raw("&x_6_\x01\x00\x26\x02\x00\x03&y_1_\x07"),
                   {{"x", "010026020003"}, {"y", "07"}}},
        ValuesCase{"a value of one 0x26 byte", Raw("&x_1_&&y_1_\x07"), {{"x", "26"}, {"y", "07"}}},
        ValuesCase{"data shorter than its length still ends at the next 0x26",
                   Raw("&x_4_\xA1&y_1_\x07"),
                   {{"x", "a1000000"}, {"y", "07"}}},
        ValuesCase{"data longer than its length still ends at the next 0x26",
                   Raw("&x_1_\xA1&\xB2&y_1_\x07"),
                   {{"x", "a1"}, {"y", "07"}}},
        ValuesCase{"the piece after a 0x26 in data is a segment of its own",
                   Raw("&x_2_\xA1&y_1_\x07"),
                   {{"x", "a100"}, {"y", "07"}}},
        ValuesCase{"single segment", Raw("&x_1_\x05"), {{"x", "05"}}},
        ValuesCase{
            "bytes before the first 0x26 ignored", Raw("x_1_A&y_1_B"), {{"x", "old"}, {"y", "42"}}},
        ValuesCase{"no 0x26 at all", Raw("x_1_A"), {{"x", "old"}}},
        ValuesCase{"zero bytes keep every later byte",
                   Raw("&x_3_\x00\x41\x00&y_2_\x00\x42"),
                   {{"x", "004100"}, {"y", "0042"}}},
        ValuesCase{"length 0 gives an empty value", Raw("&x_0_\x41"), {{"x", ""}}},
        ValuesCase{"negative length gives an empty value", Raw("&x_-2_\x41"), {{"x", ""}}},
        ValuesCase{"length text read like atoi", Raw("&x_2z_\x41\x42"), {{"x", "4142"}}},
        ValuesCase{"one underscore only: skipped", Raw("&x_1\x41"), {{"x", "old"}}},
        ValuesCase{"empty segments skipped", Raw("&&&x_1_\x41&"), {{"x", "41"}}},
        ValuesCase{"later pair wins", Raw("&x_1_\x01&x_1_\x02"), {{"x", "02"}}},
        ValuesCase{"names compare exactly",
                   Raw("&X_1_\x01&addr _1_\x02"),
                   {{"x", "old"}, {"addr", "old"}}},
        ValuesCase{"unknown names dropped", Raw("&zz_1_\x01&y_1_\x02"), {{"y", "02"}}}),
    NameByWhat());

// What the device reports replaces a waiting edit, so "a" loses its mark along with its old value.
// "b" is not in the payload and keeps both.
TEST(ParseParamValues, ClearsPendingOfEntriesItSetsAndKeepsOthers) {
    ParamTable table = TableWith({"a", "b"});
    table[0].value = "01";
    table[0].pending = 1;
    table[1].value = "02";
    table[1].pending = 1;
    Parse(table, Raw("&a_1_\x09"));
    EXPECT_EQ(table[0].value, "09");
    EXPECT_EQ(table[0].pending, 0);
    EXPECT_EQ(table[1].value, "02");
    EXPECT_EQ(table[1].pending, 1);
}

// Names that hold "_": the longest table name followed by "_<digits>_"
// counts; without one, the name ends at the first "_" as before.
TEST(ParseParamValues, TableNamesHoldingUnderscoresGetTheirValues) {
    // "ip" stands before "ip_addr", so taking the first name that fits would go wrong. For
    // "ip_addr_4_" the name "ip" is followed by "_addr", not by digits, and cannot match; for
    // "ip_1_" it does.
    ParamTable table = TableWith({"ip", "ip_addr", "a_b_c", "a", "z"});
    for (ParamItem& item : table) {
        if (!item.name.empty()) item.value = "old";
    }
    Parse(table, Raw("&ip_addr_4_\xC0\xA8\x01\x64&ip_1_\x07&a_b_c_3_\x01&\x02"
                     "&z_q_1_\x05"));
    EXPECT_EQ(table[0].value, "07");
    EXPECT_EQ(table[1].value, "c0a80164");
    EXPECT_EQ(table[2].value, "012602");  // the longest name, its three bytes whole
    // "a" also begins the segment "a_b_c_3_", but "_b" is not a length, so this entry must not be
    // touched.
    EXPECT_EQ(table[3].value, "old");
    EXPECT_EQ(table[4].value, "");  // "z" then "q": no digits, so the old rule: length 0
}

TEST(ParseParamValues, MarksWhichEntriesTheLastPayloadCarried) {
    ParamTable table = TableWith({"a", "b", "c"});
    Parse(table, Raw("&a_1_\x01&b_1_\x02"));
    EXPECT_TRUE(table[0].valueReceived);
    EXPECT_TRUE(table[1].valueReceived);
    EXPECT_FALSE(table[2].valueReceived);
    // A new payload first takes back the marks of the one before, then sets its own. The values of
    // entries it does not carry stay.
    Parse(table, Raw("&c_1_\x03"));
    EXPECT_FALSE(table[0].valueReceived);
    EXPECT_EQ(table[0].value, "01");  // kept, but not the device's word any more
    EXPECT_TRUE(table[2].valueReceived);
    ParseParamValues(table, nullptr, 0);  // a reply of the prefix alone
    EXPECT_FALSE(table[2].valueReceived);
    EXPECT_EQ(table[2].value, "03");
}

// Entries come from the items list; a value for an unlisted name must not create one.
TEST(ParseParamValues, AddsNoEntry) {
    ParamTable table = TableWith({"a"});
    Parse(table, Raw("&b_1_\x09"));
    EXPECT_TRUE(table[1].name.empty());
}

TEST(ParseParamValues, NullOrEmptyPayloadChangesNothing) {
    ParamTable table = TableWith({"a"});
    table[0].value = "01";
    ParseParamValues(table, nullptr, 5);
    // The bytes hold a complete segment that would set "a" to "78", so an unchanged value shows
    // that the length decides, not the pointer.
    ParseParamValues(table, reinterpret_cast<const unsigned char*>("&a_1_x"), 0);
    ParseParamValues(table, reinterpret_cast<const unsigned char*>("&a_1_x"), -3);
    EXPECT_EQ(table[0].value, "01");
}

// Limits: a segment beyond one is skipped whole; the others still count.
struct LimitCase {
    const char* what;
    size_t nameLength;
    // Sent as written, leading zeros included, because the number of characters has a limit of its
    // own.
    std::string lengthText;
    bool accepted;
};

void PrintTo(const LimitCase& c, std::ostream* out) {
    *out << c.what;
}

class ParseParamValuesLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ParseParamValuesLimit, AcceptsUpToTheLimitAndSkipsBeyond) {
    const LimitCase& c = GetParam();
    // The table itself takes even the longest name, since "after" is expected at index 1. The
    // limit on names thus belongs to reading the payload.
    std::string longName(c.nameLength, 'n');
    ParamTable table = TableWith({longName.c_str(), "after"});
    table[0].value = "old";
    // Longer than the largest length that is near the limit, 4097, so a refusal cannot come from
    // missing data. 0x5A is not "&", so the data runs on to "&after".
    Bytes data(4100, '\x5A');
    Parse(table, "&" + longName + "_" + c.lengthText + "_" + data + "&after_1_\x07");
    // Converted for accepted cases alone: std::stoi throws on "99999999999", which does not fit an
    // int.
    int32_t length = c.accepted ? std::stoi(c.lengthText) : 0;
    if (c.accepted) {
        // Two hex digits for a byte: length 4096 gives 8192 characters.
        ASSERT_EQ(table[0].value.size(), static_cast<size_t>(length) * 2) << c.what;
        EXPECT_EQ(table[0].value.substr(0, 2), "5a");
    } else {
        EXPECT_EQ(table[0].value, "old") << c.what;
    }
    // Skipping a segment must still find where the next one starts.
    EXPECT_EQ(table[1].value, "07") << c.what;
}

// The limits are tested in neighbouring pairs: 39 and 40 bytes of name, 19 and 20 characters of
// length text, lengths 4096 and 4097. Both long length texts mean 2, so their size is all that
// separates them.
INSTANTIATE_TEST_SUITE_P(
    Limits, ParseParamValuesLimit,
    ::testing::Values(LimitCase{"name of 39 bytes", 39, "2", true},
                      LimitCase{"name of 40 bytes", 40, "2", false},
                      LimitCase{"name of 4000 bytes", 4000, "2", false},
                      LimitCase{"length text of 19 bytes", 3, "0000000000000000002", true},
                      LimitCase{"length text of 20 bytes", 3, "00000000000000000002", false},
                      LimitCase{"length 4096", 3, "4096", true},
                      LimitCase{"length 4097", 3, "4097", false},
                      LimitCase{"length beyond 32 bits", 3, "99999999999", false}),
    NameByWhat());

TEST(ParseParamValues, KeepsAtMostFiftyPairs) {
    ParamTable table;
    Bytes payload;
    for (int i = 0; i < kParamCount; ++i) {
        std::string name = "p" + std::to_string(i);
        AddParamItem(table, name + "+1+1");
        payload += "&" + name + "_1_\x01";
    }
    // Within the limit a later pair for the same name would win and give "02". This one comes
    // after fifty others and is dropped, so p0 keeps "01".
    payload += "&p0_1_\x02";  // a 51st pair
    Parse(table, payload);
    EXPECT_EQ(table[0].value, "01");
    EXPECT_EQ(table[49].value, "01");
}

// --- tree ----------------------------------------------------------------

TEST(ParamTreeNames, ListsUsedEntriesWithFlagsInTableOrder) {
    ParamTable table;
    AddParamItem(table, "b+1+1");
    AddParamItem(table, "hidden+0+1");
    AddParamItem(table, "a+2+1");
    AddParamItem(table, "c+x+1");
    // "b" before "a" shows table order, not sorting. "hidden" has flags 0, and the "x" of "c"
    // reads as 0, so both are left out.
    EXPECT_EQ(ParamTreeNames(table), (std::vector<std::string>{"b", "a"}));
    EXPECT_STREQ(kParamTreeRoot, "参数列表");
}

TEST(ParamTreeNames, ShowsEachNameOnce) {
    ParamTable table;
    // Filled in directly, because AddParamItem would merge the second "a" into the first.
    table[0].name = "a";
    table[0].flags = 1;
    table[1].name = "a";  // cannot come from the device, but the tree copes
    table[1].flags = 1;
    EXPECT_EQ(ParamTreeNames(table), (std::vector<std::string>{"a"}));
}

// --- finding entries and counting changes --------------------------------

struct FindCase {
    const char* name;
    int index;  // -1: not found
};

class FindParamByName : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindParamByName, FindsTheEntryWithExactlyThatName) {
    ParamTable table = TableWith({"volume", "gain", "vol"});
    const ParamItem* found = FindParam(table, GetParam().name);
    if (GetParam().index < 0) {
        EXPECT_EQ(found, nullptr) << GetParam().name;
    } else {
        // Compares addresses: the result must point into the table, not at a copy.
        EXPECT_EQ(found, &table[static_cast<size_t>(GetParam().index)]) << GetParam().name;
    }
    // The same entry, to be changed, through a table that may be written.
    ParamItem* changeable = FindParam(table, GetParam().name);
    EXPECT_EQ(changeable, found);
}

// An empty name would find every free entry: it finds none.
INSTANTIATE_TEST_SUITE_P(Cases, FindParamByName,
                         ::testing::Values(FindCase{"volume", 0}, FindCase{"gain", 1},
                                           FindCase{"vol", 2}, FindCase{"Volume", -1},
                                           FindCase{"volum", -1}, FindCase{"", -1},
                                           FindCase{"volume ", -1}));

TEST(CountPendingWrites, CountsOnlyNamedEntriesWithAValueThatWait) {
    ParamTable table = TableWith({"a", "b", "c", "d"});
    EXPECT_EQ(CountPendingWrites(table), 0);
    EXPECT_FALSE(HasPendingChanges(table));
    table[0].value = "01";
    table[0].pending = 1;
    table[1].value = "";  // pending without a value: nothing to send
    table[1].pending = 1;
    table[2].value = "02";  // a value not marked
    // TableWith used entries 0 to 3, so entry 5 has no name.
    table[5].value = "03";  // a free entry is never written
    table[5].pending = 1;
    EXPECT_EQ(CountPendingWrites(table), 1);
    EXPECT_TRUE(HasPendingChanges(table));
    // Until now "d" had neither value nor mark; with both it becomes the second write.
    table[3].value = "04";
    table[3].pending = 1;
    EXPECT_EQ(CountPendingWrites(table), 2);
}

}  // namespace
