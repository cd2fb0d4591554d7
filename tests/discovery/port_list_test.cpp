/*
 * Checks CPortList, which keeps port names in text order behind an empty first entry, together
 * with the index of the selected one. FillPortList builds the list by asking a probe function
 * about each number, and AddPortEntry and RemovePortEntry then change it one port at a time. Two
 * tables drive these paths, each case naming the ports present at the start and the entries and
 * selection expected at the end.
 */
#include "serial/discovery/port_list.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "serial/discovery/com_ports.h"

namespace {

using Entries = std::vector<std::string>;

// The lambda holds its own copy of the set, so the probe stays usable after the argument is gone.
CPortList::ProbeFunction PortsPresent(std::set<int> present) {
    return [present](int number) { return present.count(number) != 0; };
}

// The selection is an index into entries and counts the empty entry at 0, so with COM12, COM3 and
// COM4 listed, 3 means COM4.
struct FillCase {
    const char* name;
    std::set<int> present;
    Entries entries;
    int selection;
};

// GoogleTest finds this overload by the argument's type and prints the case name with it, instead
// of the bytes of the struct.
void PrintTo(const FillCase& c, std::ostream* out) {
    *out << c.name;
}

class FillPortListTest : public ::testing::TestWithParam<FillCase> {};

TEST_P(FillPortListTest, ListsProbedPortsInTextOrderAndSelectsTheLast) {
    const FillCase& c = GetParam();
    CPortList list;
    list.FillPortList(PortsPresent(c.present));
    EXPECT_EQ(list.entries(), c.entries);
    EXPECT_EQ(list.selection(), c.selection);
}

// With 3 and 10 present, "COM10" sorts before "COM3" because '1' is less than '3', so index 2
// selects COM3 although 10 is the greater number. Numbers 1, 50 and 150 are present in some cases
// but lie outside the probed range of 2 to 49. The lambda at the end names the tests, so case
// names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, FillPortListTest,
    ::testing::Values(FillCase{"ThreeFourTwelve", {3, 4, 12}, {"", "COM12", "COM3", "COM4"}, 3},
                      FillCase{"NoPort", {}, {""}, 0},
                      FillCase{"GreatestTextNotGreatestNumber", {3, 10}, {"", "COM10", "COM3"}, 2},
                      FillCase{"ComOneIsNotProbed", {1, 5}, {"", "COM5"}, 1},
                      FillCase{"RangeEndsAtFortyNine", {2, 49, 50, 150}, {"", "COM2", "COM49"}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PortListTest, ProbesTwoToFortyNineOnceEachInRisingOrder) {
    std::vector<int> asked;
    CPortList list;
    // The probe says yes to every number, so the list gets 48 ports and the empty entry, 49 in
    // all. COM9 comes last in text order, after COM49 and COM8.
    list.FillPortList([&asked](int number) {
        asked.push_back(number);
        return true;
    });
    std::vector<int> expected;
    for (int number = 2; number <= 49; ++number) expected.push_back(number);
    EXPECT_EQ(asked, expected);
    ASSERT_EQ(list.entries().size(), 49u);
    EXPECT_EQ(list.entries().front(), "");
    EXPECT_EQ(list.SelectedText(), "COM9");
}

TEST(PortListTest, FillingAgainStartsAfresh) {
    CPortList list;
    list.FillPortList(PortsPresent({3, 4}));
    // COM1 is never probed, so it can be in the list only through this call. Its absence after the
    // second fill shows that the old entries were dropped, not merged.
    list.AddPortEntry(1);
    list.FillPortList(PortsPresent({7}));
    EXPECT_EQ(list.entries(), (Entries{"", "COM7"}));
    EXPECT_EQ(list.selection(), 1);
}

// One notice applied to the list: a port arriving or leaving.
struct ListNotice {
    int number;
    bool arrived;
};
ListNotice Arrival(int number) {
    return {number, true};
}
ListNotice Removal(int number) {
    return {number, false};
}

// The notices are applied in order, and only the state after the last one is compared.
struct NoticeCase {
    const char* name;
    std::set<int> present;  // at start-up
    std::vector<ListNotice> notices;
    Entries entries;
    int selection;
    std::string selectedText;
};

void PrintTo(const NoticeCase& c, std::ostream* out) {
    *out << c.name;
}

class PortNoticeListTest : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(PortNoticeListTest, KeepsEntriesAndSelectionAsNoticesCome) {
    const NoticeCase& c = GetParam();
    CPortList list;
    list.FillPortList(PortsPresent(c.present));
    for (const ListNotice& notice : c.notices) {
        // The returned index is dropped here; AddAndRemoveTellWhichIndexChanged checks it.
        notice.arrived ? list.AddPortEntry(notice.number) : list.RemovePortEntry(notice.number);
    }
    EXPECT_EQ(list.entries(), c.entries);
    EXPECT_EQ(list.selection(), c.selection);
    EXPECT_EQ(list.SelectedText(), c.selectedText);
}

// An arrival selects the last entry, even if the port was listed already. Removing a listed port
// selects nothing, whichever entry was selected, while removing an unlisted one leaves the
// selection alone. In ReArrivalIsListedOnce, removing 4 leaves "", COM12, COM3 with selection -1;
// its return puts COM4 at index 3 and selects it. The cases with COM1 and COM10 make sure that
// names are matched whole, not by their beginning.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortNoticeListTest,
    ::testing::Values(
        NoticeCase{"ComOneArrives", {3}, {Arrival(1)}, {"", "COM1", "COM3"}, 2, "COM3"},
        NoticeCase{"ComOneBesideComTen", {10}, {Arrival(1)}, {"", "COM1", "COM10"}, 2, "COM10"},
        NoticeCase{
            "ComOneLeavesComTenStays", {10}, {Arrival(1), Removal(1)}, {"", "COM10"}, -1, ""},
        NoticeCase{
            "RemovingComOneWhenOnlyComTenIsListed", {10}, {Removal(1)}, {"", "COM10"}, 1, "COM10"},
        NoticeCase{
            "RemovalSelectsNothing", {3, 4, 12}, {Removal(3)}, {"", "COM12", "COM4"}, -1, ""},
        NoticeCase{"RemovingTheSelectedEntry", {3, 4}, {Removal(4)}, {"", "COM3"}, -1, ""},
        NoticeCase{"RemovalOfUnlistedChangesNothing",
                   {3, 4},
                   {Removal(5)},
                   {"", "COM3", "COM4"},
                   2,
                   "COM4"},
        NoticeCase{"ReArrivalIsListedOnce",
                   {3, 4, 12},
                   {Removal(4), Arrival(4)},
                   {"", "COM12", "COM3", "COM4"},
                   3,
                   "COM4"},
        NoticeCase{"ArrivalOfListedAddsNothingButSelectsLast",
                   {3, 12},
                   {Removal(3), Arrival(12)},
                   {"", "COM12"},
                   1,
                   "COM12"},
        NoticeCase{
            "ArrivalInFrontStillSelectsLast", {5}, {Arrival(10)}, {"", "COM10", "COM5"}, 2, "COM5"},
        NoticeCase{"ArrivalIntoAnEmptyList", {}, {Arrival(7)}, {"", "COM7"}, 1, "COM7"},
        NoticeCase{"LastPortLeaves", {7}, {Removal(7)}, {""}, -1, ""},
        NoticeCase{"TextOrderIsByteOrder",
                   {},
                   {Arrival(2), Arrival(10), Arrival(1), Arrival(100), Arrival(20)},
                   {"", "COM1", "COM10", "COM100", "COM2", "COM20"},
                   5,
                   "COM20"},
        NoticeCase{"NumbersNamingNoPortAreIgnored",
                   {3},
                   {Arrival(0), Arrival(-4), Arrival(kMaxComNumber + 1), Removal(0)},
                   {"", "COM3"},
                   1,
                   "COM3"}),
    [](const auto& info) { return std::string(info.param.name); });

// Adding returns the index where the new entry now stands, removing the index where the old one
// stood, and -1 means that the list did not change.
TEST(PortListTest, AddAndRemoveTellWhichIndexChanged) {
    CPortList list;
    list.FillPortList(PortsPresent({3, 12}));  // "", COM12, COM3
    EXPECT_EQ(list.AddPortEntry(2), 2);        // "", COM12, COM2, COM3
    EXPECT_EQ(list.AddPortEntry(2), -1);
    EXPECT_EQ(list.RemovePortEntry(12), 1);  // "", COM2, COM3
    EXPECT_EQ(list.RemovePortEntry(12), -1);
    EXPECT_EQ(list.entries(), (Entries{"", "COM2", "COM3"}));
}

TEST(PortListTest, EntryTextIsComAndTheNumber) {
    EXPECT_EQ(CPortList::PortEntryText(1), "COM1");
    EXPECT_EQ(CPortList::PortEntryText(49), "COM49");
    // The text is not bound to the probed range, which ends at 49.
    EXPECT_EQ(CPortList::PortEntryText(199), "COM199");
}

// This differs from a list filled with no port present, which holds the empty entry and selects it
// at index 0.
TEST(PortListTest, NewListIsEmptyWithNothingSelected) {
    CPortList list;
    EXPECT_TRUE(list.entries().empty());
    EXPECT_EQ(list.selection(), -1);
    EXPECT_EQ(list.SelectedText(), "");
}

}  // namespace
