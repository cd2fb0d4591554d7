// A station's unit-values file as a spreadsheet saves it, and the row and
// column its errors name.
#include "session/unit_values.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

class UnitValuesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/varnel-unit-values-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        directory = pattern;
        path = directory + "/units.csv";
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
    // Loads `text` as the file; the error when it is refused.
    std::string Load(const std::string& text, UnitValues& values) {
        std::ofstream(path, std::ios::binary) << text;
        std::string error;
        return values.Load(path, error) ? std::string() : error;
    }
    std::string directory;
    std::string path;
};

TEST_F(UnitValuesTest, ASpreadsheetsFileGivesTheNamesAndValuesAlone) {
    UnitValues values;
    // Byte-order mark, semicolons, quoted cells, CR LF, an empty row, an
    // empty column after the last name, blanks around a value.
    ASSERT_EQ(Load("\xEF\xBB\xBF\"devname\";\"note\";\r\n"
                   "\"534e2d31\";01;\r\n"
                   ";;\r\n"
                   " 534e2d32 ;;\r\n",
                   values),
              "");
    EXPECT_EQ(values.names, (std::vector<std::string>{"devname", "note"}));
    ASSERT_EQ(values.rows.size(), 2u);
    // The rows keep their place in the file, the empty one counted.
    EXPECT_EQ(values.headerLine, 1u);
    EXPECT_EQ(values.rowLines, (std::vector<size_t>{2, 4}));
    EXPECT_EQ(values.Row(1), (std::vector<std::pair<std::string, std::string>>{
                                 {"devname", "534e2d31"}, {"note", "01"}}));
    // An empty cell leaves the parameter to the recipe.
    EXPECT_EQ(values.Row(2),
              (std::vector<std::pair<std::string, std::string>>{{"devname", "534e2d32"}}));
}

TEST_F(UnitValuesTest, AnErrorNamesTheRowAndTheColumn) {
    const std::pair<std::string, std::string> cases[] = {
        {"devname,note\r\n534e2d31,01\r\n534e2d32,0g\r\n",
         "row 3, column 2 (note): '0g' is not a hex value"},
        {"\xEF\xBB\xBF"
         "devname;note\r\n\r\n534e2d31;\"01\"x\r\n",
         "row 3, column 2: text after the closing quote"},
        {"devname,note\n534e2d31,\"01\n", "row 2, column 2: a quote that is never closed"},
        {"devname,,note\n", "row 1, column 2: an empty parameter name"},
        {"devname,note\n534e2d31\n", "row 2: 1 values for 2 names"},
        {"devname,note\n534e2d31,01,02\n", "row 2, column 3: '02' is in no named column (2 names)"},
        {"\r\n,,\r\n", "no header of parameter names"},
    };
    for (const auto& [text, error] : cases) {
        UnitValues values;
        EXPECT_EQ(Load(text, values), path + ": " + error) << text;
    }
}

}  // namespace
