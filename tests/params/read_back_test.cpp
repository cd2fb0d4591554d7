// The check of written values against the read after the store: letter case
// does not count, a value the read left out or changed is named with both
// values, in the order written.
#include "params/read_back.h"

#include <gtest/gtest.h>

#include <string>

namespace {

ParamTable ReadBackTable() {
    ParamTable table;
    table[0] = ParamItem{.name = "volume", .value = "0a1b", .valueReceived = true};
    table[1] = ParamItem{.name = "mode", .value = "02", .valueReceived = true};
    // Kept from before the read, which did not bring it.
    table[2] = ParamItem{.name = "serial", .value = "41", .valueReceived = false};
    table[3] = ParamItem{.name = "blank", .value = "", .valueReceived = true};
    return table;
}

struct ReadBackCase {
    const char* what;
    WrittenValues written;
    std::vector<ReadBackMismatch> expected;
};

void PrintTo(const ReadBackCase& c, std::ostream* out) {
    *out << c.what;
}

class ReadBackTest : public ::testing::TestWithParam<ReadBackCase> {};

TEST_P(ReadBackTest, NamesEachWriteNotKept) {
    const std::vector<ReadBackMismatch> found = CheckReadBack(ReadBackTable(), GetParam().written);
    ASSERT_EQ(found.size(), GetParam().expected.size());
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].name, GetParam().expected[i].name) << i;
        EXPECT_EQ(found[i].written, GetParam().expected[i].written) << i;
        EXPECT_EQ(found[i].readBack, GetParam().expected[i].readBack) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadBackTest,
    ::testing::Values(
        ReadBackCase{"nothing written", {}, {}},
        ReadBackCase{"kept", {{"volume", "0a1b"}, {"mode", "02"}}, {}},
        ReadBackCase{"letter case does not count", {{"volume", "0A1B"}}, {}},
        ReadBackCase{"another value", {{"mode", "03"}}, {{"mode", "03", "02"}}},
        ReadBackCase{
            "written in upper case, named in lower", {{"mode", "0A"}}, {{"mode", "0a", "02"}}},
        ReadBackCase{"left out of the read", {{"serial", "41"}}, {{"serial", "41", ""}}},
        ReadBackCase{"read back empty", {{"blank", "00"}}, {{"blank", "00", ""}}},
        ReadBackCase{"no such parameter", {{"gone", "01"}}, {{"gone", "01", ""}}},
        ReadBackCase{"in the order written",
                     {{"mode", "03"}, {"volume", "0a1b"}, {"serial", "42"}},
                     {{"mode", "03", "02"}, {"serial", "42", ""}}}));

}  // namespace
