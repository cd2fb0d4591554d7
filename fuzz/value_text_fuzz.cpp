// The value box's two forms: bytes -> 8-bit text -> bytes must give the same
// bytes back, whatever they are, both through the GBK conversion itself and
// through the editor as the user drives it (select, switch forms, Set).
//
// For a value of arbitrary bytes v, and v' = v up to its first zero byte
// (a text box ends there):
//   - TextToGbkBytes(GbkBytesToText(v')) == v';
//   - shown as hex, switched to ASCII and back, the box holds v' in upper-
//     case hex; a Set in the ASCII form stores exactly that;
//   - a Set of the unchanged ASCII text of a value without zero bytes marks
//     nothing when the stored value is in upper case already;
//   - typed UTF-8 text set in the ASCII form is stored as hex of the bytes
//     the box turns it into, and shown again gives those bytes back;
//   - every value form: a hex form is the digits of v and reads back as v,
//     a text form reads back as v', the form of v's hex text is the form of
//     v, and printable text is either "" or the 8-bit text of v' with no
//     control character in it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "editing/gbk_text.h"
#include "editing/value_editor.h"
#include "editing/value_format.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/reference_text.h"
#include "protocol/protocol.h"

namespace {

struct FakeView : IValueView {
    std::string GetValueText() override { return box; }
    void SetValueText(const std::string& text) override { box = text; }
    void ShowValueBox(bool) override {}
    void ShowSetButton(bool) override {}
    void SetInputLengthLabel(const std::string&) override {}
    void SetMaxLengthLabel(const std::string&) override {}
    void ShowMessage(const std::string& text) override { messages += text; }
    void SetSubmitHighlight(int mode) override { highlight = mode; }

    std::string box;
    std::string messages;
    int highlight = 0;
};

std::string UpToZero(const std::string& bytes) {
    return bytes.substr(0, bytes.find('\0'));
}

void Conversion(const std::string& bytes) {
    const std::string shown = UpToZero(bytes);
    const std::string text = GbkBytesToText(bytes);
    const std::string back = TextToGbkBytes(text);
    FUZZ_CHECK(back == shown,
               varnel_fuzz::Shown(shown) + " came back as " + varnel_fuzz::Shown(back));
}

void ThroughTheEditor(const std::string& bytes, bool upperStored) {
    const std::string shown = UpToZero(bytes);
    ParamTable table;
    table[0] = ParamItem{
        .name = "v", .value = varnel_fuzz::HexOf(bytes, upperStored), .flags = 3, .maxLength = 64};
    FakeView view;
    CValueEditor editor(table, view);

    editor.OnParamSelected(true, false, "v");
    FUZZ_CHECK(view.box == table[0].value, "hex form shows " + view.box);
    editor.OnAsciiModeClicked();
    const std::string asciiText = view.box;
    editor.OnSetClicked();
    const bool unchanged = shown.size() == bytes.size() && upperStored;
    if (unchanged) {
        FUZZ_CHECK(table[0].pending == 0 && table[0].value == varnel_fuzz::HexOf(bytes, true),
                   "Set of the unchanged text marked " + table[0].value);
    }
    if (!shown.empty()) {
        FUZZ_CHECK(
            table[0].value == varnel_fuzz::HexOf(shown, true),
            "ASCII Set stored " + table[0].value + " for " + varnel_fuzz::HexOf(shown, true));
    }
    view.box = asciiText;
    editor.OnHexModeClicked();
    FUZZ_CHECK(view.box == varnel_fuzz::HexOf(shown, true), "back to hex: " + view.box);
    FUZZ_CHECK(view.messages.empty() || shown.empty(), view.messages);
}

void TypedText(const std::string& typed) {
    ParamTable table;
    table[0] = ParamItem{.name = "t", .value = "", .flags = 3, .maxLength = 64};
    FakeView view;
    CValueEditor editor(table, view);
    editor.OnParamSelected(true, false, "t");
    editor.OnAsciiModeClicked();
    view.box = typed;
    editor.OnValueEdited();
    editor.OnSetClicked();
    if (typed.empty()) {
        FUZZ_CHECK(table[0].pending == 0, "an empty Set marked the entry");
        return;
    }
    const std::string stored = table[0].value;
    FUZZ_CHECK(stored.size() % 2 == 0, stored);
    const std::string bytes = ChangeCharstr2Hexstr(stored);
    FUZZ_CHECK(varnel_fuzz::HexOf(bytes, true) == stored, stored);
    // Shown again from the table, the bytes before any zero come back.
    editor.OnParamSelected(true, false, "t");
    editor.OnHexModeClicked();
    editor.OnAsciiModeClicked();
    editor.OnHexModeClicked();
    FUZZ_CHECK(view.box == varnel_fuzz::HexOf(UpToZero(bytes), true),
               view.box + " after storing " + stored);
}

void Forms(const std::string& bytes) {
    const std::string shown = UpToZero(bytes);
    const std::string hex = varnel_fuzz::HexOf(bytes);
    for (ValueForm form : {ValueForm::Hex, ValueForm::HexLower, ValueForm::HexGrouped,
                           ValueForm::Text, ValueForm::LineText, ValueForm::PrintableText}) {
        const std::string text = FormatValue(bytes, form);
        const std::string what =
            "form " + std::to_string(static_cast<int>(form)) + " of " + varnel_fuzz::Shown(bytes);
        FUZZ_CHECK(FormatHexValue(hex, form) == text, what + ": hex text gives another text");
        const std::string back = ParseValue(text, form);
        if (IsHexForm(form)) {
            FUZZ_CHECK(back == bytes, what + " read back as " + varnel_fuzz::Shown(back));
        } else if (form != ValueForm::PrintableText) {
            FUZZ_CHECK(back == shown, what + " read back as " + varnel_fuzz::Shown(back));
        }
    }
    FUZZ_CHECK(FormatValue(bytes, ValueForm::Hex) == varnel_fuzz::HexOf(bytes, true), hex);
    FUZZ_CHECK(FormatValue(bytes, ValueForm::HexLower) == hex, hex);
    const std::string printable = FormatValue(bytes, ValueForm::PrintableText);
    if (!printable.empty()) {
        FUZZ_CHECK(printable == GbkBytesToText(shown), "printable " + printable);
        FUZZ_CHECK(FormatValue(bytes, ValueForm::LineText) == printable,
                   "printable text with a control character: " + printable);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    switch (input.ConsumeIntegralInRange(0, 3)) {
        case 0:
            Conversion(input.ConsumeRemainingBytesAsString());
            break;
        case 1: {
            const bool upper = input.ConsumeBool();
            ThroughTheEditor(input.ConsumeRemainingBytesAsString(), upper);
            break;
        }
        case 2:
            TypedText(input.ConsumeRemainingBytesAsString());
            break;
        default:
            Forms(input.ConsumeRemainingBytesAsString());
            break;
    }
    return 0;
}
