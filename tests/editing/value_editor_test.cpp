#include "editing/value_editor.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <tuple>
#include <vector>

#include "tests/params/case_name.h"

namespace {

using Texts = std::vector<std::string>;

// Records what the editor does to the widgets.
class CFakeValueView : public IValueView {
  public:
    std::string GetValueText() override { return box; }
    void SetValueText(const std::string& text) override { box = text; }
    void ShowValueBox(bool shown) override { boxShown = shown; }
    void ShowSetButton(bool shown) override { setShown = shown; }
    void SetInputLengthLabel(const std::string& text) override { inputLabel = text; }
    void SetMaxLengthLabel(const std::string& text) override { maxLabel = text; }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void SetSubmitHighlight(int mode) override { highlights.push_back(mode); }

    // The user types: the box changes, then the editor hears of it.
    void Type(CValueEditor& editor, const std::string& text) {
        box = text;
        editor.OnValueEdited();
    }

    std::string box;
    bool boxShown = true;
    bool setShown = true;
    std::string inputLabel;
    std::string maxLabel;
    Texts messages;
    std::vector<int> highlights;
};

class ValueEditor : public ::testing::Test {
  protected:
    ValueEditor() {
        table[0] = ParamItem{.name = "hidden", .value = "01", .flags = 0, .maxLength = 1};
        table[1] = ParamItem{.name = "shown", .value = "4a42", .flags = 1, .maxLength = 2};
        table[2] = ParamItem{.name = "vol", .value = "4a42", .flags = 2, .maxLength = 4};
        table[3] = ParamItem{.name = "both", .value = "410042", .flags = 3, .maxLength = 3};
        table[4] = ParamItem{.name = "gbk", .value = "d6d0c4ff", .flags = 3, .maxLength = 4};
    }
    void Select(const std::string& name) { editor.OnParamSelected(true, false, name); }

    ParamTable table;
    CFakeValueView view;
    CValueEditor editor{table, view};
};

// --- selection ---------------------------------------------------------------

struct SelectCase {
    const char* name;
    bool boxShown;
    bool setShown;
};

void PrintTo(const SelectCase& c, std::ostream* out) {
    *out << c.name;
}

class ValueEditorSelection : public ValueEditor,
                             public ::testing::WithParamInterface<SelectCase> {};

TEST_P(ValueEditorSelection, FlagsDecideWhatIsShownAndLabelsAreFilled) {
    const SelectCase& c = GetParam();
    Select(c.name);
    EXPECT_EQ(view.boxShown, c.boxShown);
    EXPECT_EQ(view.setShown, c.setShown);
    EXPECT_EQ(editor.currentItem.name, c.name);
    EXPECT_FALSE(view.maxLabel.empty());
    EXPECT_FALSE(view.inputLabel.empty());
}

INSTANTIATE_TEST_SUITE_P(Flags, ValueEditorSelection,
                         ::testing::Values(SelectCase{"hidden", false, false},
                                           SelectCase{"shown", true, false},
                                           SelectCase{"vol", true, true},
                                           SelectCase{"both", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ValueEditor, SelectionShowsTheStoredValueAndBothLengths) {
    Select("vol");
    EXPECT_EQ(view.box, "4a42");
    EXPECT_EQ(view.maxLabel, "最大长度:4");
    EXPECT_EQ(view.inputLabel, "输入长度:2");
    EXPECT_EQ(editor.currentItem.flags, 2);
    EXPECT_EQ(editor.currentItem.value, "");  // selection does not touch it
}

TEST_F(ValueEditor, RootOrUnknownNodeHidesAndEmptiesButKeepsLabelsAndCurrentItem) {
    Select("vol");
    view.box = "typed";
    for (auto [selected, hasChildren, text] :
         {std::tuple{true, true, "参数列表"}, std::tuple{false, false, ""},
          std::tuple{true, false, "nobody"}, std::tuple{true, false, "VOL"}}) {
        view.boxShown = view.setShown = true;
        editor.OnParamSelected(selected, hasChildren, text);
        EXPECT_FALSE(view.boxShown) << text;
        EXPECT_FALSE(view.setShown) << text;
        EXPECT_EQ(view.box, "") << text;
        EXPECT_EQ(view.maxLabel, "最大长度:4");
        EXPECT_EQ(view.inputLabel, "输入长度:2");
        EXPECT_EQ(editor.currentItem.name, "vol");
    }
}

TEST_F(ValueEditor, NodeTextFindsANameAsItIsOrInItsGbkForm) {
    // The GBK bytes of 中, and a name that is UTF-8 already.
    table[5] = ParamItem{.name = "\xD6\xD0", .value = "01", .flags = 2, .maxLength = 1};
    table[6] = ParamItem{.name = "温", .value = "02", .flags = 2, .maxLength = 1};
    Select("中");
    EXPECT_EQ(view.box, "01");
    Select("温");
    EXPECT_EQ(view.box, "02");
}

TEST_F(ValueEditor, TextFormShowsBytesUpToTheFirstZero) {
    editor.OnAsciiModeClicked();
    Select("vol");
    EXPECT_EQ(view.box, "JB");
    Select("both");
    EXPECT_EQ(view.box, "A");
    EXPECT_EQ(view.inputLabel, "输入长度:3");
    Select("gbk");
    EXPECT_EQ(view.box, "中\uF7C4\uF7FF");  // C4 FF is no GBK character
}

// --- switching forms -----------------------------------------------------------

TEST_F(ValueEditor, SwitchingToTextAndBackGivesUpperCaseWithoutSpaces) {
    Select("vol");
    view.box = "4a 42";
    editor.OnAsciiModeClicked();
    EXPECT_EQ(editor.displayMode, 0);
    EXPECT_EQ(view.box, "JB");
    editor.OnAsciiModeClicked();  // already text: nothing happens
    EXPECT_EQ(view.box, "JB");
    editor.OnHexModeClicked();
    EXPECT_EQ(editor.displayMode, 1);
    EXPECT_EQ(view.box, "4A42");
    view.box = "4a 42";
    editor.OnHexModeClicked();  // already hex: not reformatted
    EXPECT_EQ(view.box, "4a 42");
    EXPECT_EQ(view.inputLabel, "输入长度:2");  // labels untouched by switching
}

TEST_F(ValueEditor, UnknownBytesSurviveASwitchToTextAndBack) {
    Select("gbk");
    editor.OnAsciiModeClicked();
    editor.OnHexModeClicked();
    EXPECT_EQ(view.box, "D6D0C4FF");
}

// A CR LF pair is a line break in the box; a CR or LF alone shows as its
// control picture. Either way the bytes come back as they were, through a
// switch of form and through Set in the text form.
TEST_F(ValueEditor, LineBreakBytesSurviveTheTextForm) {
    for (const char* value : {"410d0a42", "410a42", "0a", "410d42", "0d0a0a0d0d0a"}) {
        table[2].value = value;
        table[2].pending = 0;
        editor.displayMode = 0;
        Select("vol");
        const std::string shown = view.box;
        editor.OnHexModeClicked();
        std::string upper = value;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(view.box, upper) << value;

        editor.OnAsciiModeClicked();
        EXPECT_EQ(view.box, shown) << value;
        editor.OnSetClicked();
        EXPECT_EQ(table[2].value, upper) << value;  // the same bytes, in upper case
    }
    table[2].value = "410d0a42";
    Select("vol");
    EXPECT_EQ(view.box, "A\nB");
    table[2].value = "410a420d43";
    Select("vol");
    EXPECT_EQ(view.box, "A\u240AB\u240DC");
}

// --- typing --------------------------------------------------------------------

struct TypingCase {
    const char* what;
    int displayMode;
    const char* typed;
    const char* boxAfter;
    const char* label;
    bool warned;
};

void PrintTo(const TypingCase& c, std::ostream* out) {
    *out << c.what;
}

class ValueEditorTyping : public ValueEditor, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(ValueEditorTyping, CountsAndChecksTheLastCharacter) {
    const TypingCase& c = GetParam();
    Select("vol");
    if (c.displayMode == 0) editor.OnAsciiModeClicked();
    view.Type(editor, c.typed);
    EXPECT_EQ(view.box, c.boxAfter) << c.what;
    EXPECT_EQ(view.inputLabel, c.label) << c.what;
    Texts expected;
    if (c.warned) expected.push_back(kHexInputInvalid);
    EXPECT_EQ(view.messages, expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValueEditorTyping,
    ::testing::Values(
        TypingCase{"hex with odd digit", 1, "41 4", "41 4", "输入长度:1", false},
        TypingCase{"hex two bytes", 1, "41 42", "41 42", "输入长度:2", false},
        TypingCase{"g at the end", 1, "41g", "41", "输入长度:1", true},
        TypingCase{"g in the middle passes", 1, "4g1", "4g1", "输入长度:1", false},
        TypingCase{"wide character at the end removed whole", 1, "41中", "41", "输入长度:1", true},
        TypingCase{"only a bad character", 1, "x", "", "输入长度:0", true},
        TypingCase{"empty box", 1, "", "", "输入长度:0", false},
        TypingCase{"text counts bytes", 0, "ab", "ab", "输入长度:2", false},
        TypingCase{"two-byte character counts 2", 0, "a中", "a中", "输入长度:3", false},
        TypingCase{"line break counts as CR LF", 0, "a\nb", "a\nb", "输入长度:4", false},
        TypingCase{"text is not checked", 0, "g!", "g!", "输入长度:2", false}),
    NameByWhat());

// --- set -------------------------------------------------------------------------

struct SetCase {
    const char* what;
    int displayMode;
    const char* box;
    const char* message;  // nullptr: none
    const char* stored;   // value of vol afterwards
    bool marked;
};

void PrintTo(const SetCase& c, std::ostream* out) {
    *out << c.what;
}

class ValueEditorSet : public ValueEditor, public ::testing::WithParamInterface<SetCase> {};

TEST_P(ValueEditorSet, StoresMarksAndTurnsSubmitRed) {
    const SetCase& c = GetParam();
    Select("vol");
    if (c.displayMode == 0) editor.OnAsciiModeClicked();
    view.box = c.box;
    editor.OnSetClicked();
    Texts messages;
    if (c.message != nullptr) messages.push_back(c.message);
    EXPECT_EQ(view.messages, messages) << c.what;
    EXPECT_EQ(table[2].value, c.stored) << c.what;
    EXPECT_EQ(table[2].pending, c.marked ? 1 : 0) << c.what;
    EXPECT_EQ(view.highlights, c.marked ? std::vector<int>{1} : std::vector<int>{}) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValueEditorSet,
    ::testing::Values(
        SetCase{"hex with spaces", 1, "41 42", nullptr, "4142", true},
        SetCase{"hex keeps its letter case", 1, "0aB0", nullptr, "0aB0", true},
        SetCase{"upper case differs from stored lower case", 1, "4A42", nullptr, "4A42", true},
        SetCase{"same text: nothing", 1, "4a42", nullptr, "4a42", false},
        SetCase{"odd hex refused", 1, "414", kHexLengthWrong, "4a42", false},
        SetCase{"non-hex refused", 1, "4g41", kHexInputInvalid, "4a42", false},
        SetCase{"line break in hex refused", 1, "41\n42", kHexInputInvalid, "4a42", false},
        SetCase{"empty refused", 1, "", kSetValueEmpty, "4a42", false},
        SetCase{"spaces only: odd check passes, value empty", 1, "  ", nullptr, "", true},
        SetCase{"text form", 0, "AB", nullptr, "4142", true},
        SetCase{"text form keeps GBK bytes", 0, "中\uF7C4", nullptr, "D6D0C4", true},
        SetCase{"text form stores line breaks as CR LF", 0, "A\nB", nullptr, "410D0A42", true},
        SetCase{"longer than the maximum is accepted", 1, "0102030405060708", nullptr,
                "0102030405060708", true}),
    NameByWhat());

TEST_F(ValueEditor, SetRemembersTheLastStoredValue) {
    Select("vol");
    view.box = "0102";
    editor.OnSetClicked();
    EXPECT_EQ(editor.currentItem.value, "0102");
    table[2].pending = 0;
    editor.OnSetClicked();  // the table already holds it
    EXPECT_EQ(table[2].pending, 0);
    EXPECT_EQ(view.highlights, std::vector<int>{1});
}

}  // namespace
