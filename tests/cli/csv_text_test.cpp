/*
 * Checks CsvField through a table of cases and CsvLine on whole rows: a comma, a quote or a line
 * end puts a field in quotes, and the other texts here come back unchanged.
 */
#include "cli/csv_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CsvCase {
    const char* name;
    std::string text;
    std::string field;
};

void PrintTo(const CsvCase& c, std::ostream* out) {
    *out << c.name;
}

class CsvFieldOf : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvFieldOf, QuotesOnlyWhatASpreadsheetWouldSplit) {
    EXPECT_EQ(CsvField(GetParam().text), GetParam().field);
}

INSTANTIATE_TEST_SUITE_P(Cases, CsvFieldOf,
                         ::testing::Values(CsvCase{"Plain", "COM3", "COM3"},
                                           CsvCase{"Empty", "", ""},
                                           CsvCase{"Comma", "a,b", "\"a,b\""},
                                           CsvCase{"Quote", "say \"hi\"", "\"say \"\"hi\"\"\""},
                                           CsvCase{"LineEnds", "one\r\ntwo\n", "\"one\r\ntwo\n\""},
                                           CsvCase{"TabAndSpaceStay", "a\tb c", "a\tb c"},
                                           CsvCase{"Utf8Stays", "无应答", "无应答"}),
                         [](const ::testing::TestParamInfo<CsvCase>& info) {
                             // gtest takes only letters, digits and underscores here, and no name
                             // twice, so a new case needs a name such as TabAndSpaceStay.
                             return std::string(info.param.name);
                         });

TEST(CsvLine, JoinsFieldsAndEndsWithCrLf) {
    // The empty last field shows only as the comma before the line end.
    EXPECT_EQ(CsvLine({"host", "a,b", ""}), "host,\"a,b\",\r\n");
    EXPECT_EQ(CsvLine({}), "\r\n");
}

}  // namespace
