#include "editing/value_editor.h"

#include <cstdio>

#include "editing/gbk_text.h"
#include "editing/value_format.h"
#include "i18n/tr.h"
#include "params/exchange_window.h"
#include "protocol/hex_format.h"

namespace {

constexpr int kDisplayHex = 1;
constexpr int kDisplayText = 0;
constexpr char kMaxLengthFormat[] = N_("最大长度:%lld");
constexpr char kInputLengthFormat[] = N_("输入长度:%lld");

std::string LengthLabel(const char* format, long long number) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, number);
    return buffer;
}

std::string WithoutSpaces(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        if (c != ' ') result += c;
    }
    return result;
}

bool IsHexDigitOrSpace(char c) {
    return varnel::IsHexDigit(c) || c == ' ';
}

// Length of the last character of UTF-8 text (a CR LF pair counts as one).
size_t LastCharacterLength(std::string_view text) {
    if (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") return 2;
    size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    return text.size() - start;
}

}  // namespace

CValueEditor::CValueEditor(ParamTable& table, IValueView& view) : paramTable(table), view(view) {}

// The window's integer display mode, as the form of the box's text.
ValueForm CValueEditor::BoxForm() const {
    return displayMode == kDisplayHex ? ValueForm::Hex : ValueForm::Text;
}

void CValueEditor::ShowValueControls(int flags) {
    view.SetValueText(std::string());
    view.ShowValueBox((flags & (kParamFlagShown | kParamFlagSettable)) != 0);
    view.ShowSetButton((flags & kParamFlagSettable) != 0);
}

void CValueEditor::OnParamSelected(bool selected, bool hasChildren, const std::string& nodeText) {
    view.ShowValueBox(false);
    view.ShowSetButton(false);
    view.SetValueText(std::string());
    if (!selected || hasChildren) return;

    // A node shows its name either as it is or through the 8-bit text
    // conversion (GbkBytesToText); both forms lead back to the entry.
    const ParamItem* entry = FindParam(paramTable, nodeText);
    if (entry == nullptr) entry = FindParam(paramTable, TextToGbkBytes(nodeText));
    if (entry == nullptr) return;

    ShowValueControls(entry->flags);
    currentItem.name = entry->name;
    currentItem.flags = entry->flags;

    std::string maxText = LengthLabel(Tr(kMaxLengthFormat), entry->maxLength);
    auto inputLength = static_cast<long long>(entry->value.size() / 2);
    std::string inputText = LengthLabel(Tr(kInputLengthFormat), inputLength);
    const ValueForm form = BoxForm();
    if (IsHexForm(form)) {
        // The hex form shows the value as stored, letter case as typed.
        view.SetValueText(GbkBytesToText(entry->value));
    } else {
        view.SetValueText(FormatHexValue(entry->value, form));
    }
    view.SetMaxLengthLabel(maxText);
    view.SetInputLengthLabel(inputText);
}

void CValueEditor::OnHexModeClicked() {
    if (displayMode != kDisplayText) return;
    const ValueForm from = BoxForm();
    displayMode = kDisplayHex;
    view.SetValueText(FormatValue(ParseValue(view.GetValueText(), from), BoxForm()));
}

void CValueEditor::OnAsciiModeClicked() {
    if (displayMode != kDisplayHex) return;
    const ValueForm from = BoxForm();
    displayMode = kDisplayText;
    view.SetValueText(FormatValue(ParseValue(view.GetValueText(), from), BoxForm()));
}

void CValueEditor::OnValueEdited() {
    std::string text = view.GetValueText();
    size_t inputLength = 0;
    const ValueForm form = BoxForm();
    if (!text.empty() && IsHexForm(form)) {
        if (!IsHexDigitOrSpace(text.back())) {
            view.ShowMessage(Tr(kHexInputInvalid));
            text.erase(text.size() - LastCharacterLength(text));
            view.SetValueText(text);
        }
        inputLength = GbkByteLength(WithoutSpaces(text)) / 2;
    } else if (!text.empty()) {
        inputLength = ParseValue(text, form).size();
    }
    auto shown = static_cast<long long>(text.empty() ? 0 : inputLength);
    view.SetInputLengthLabel(LengthLabel(Tr(kInputLengthFormat), shown));
}

void CValueEditor::OnSetClicked() {
    std::string text = view.GetValueText();
    if (text.empty()) {
        view.ShowMessage(Tr(kSetValueEmpty));
        return;
    }
    std::string newValue;
    const ValueForm form = BoxForm();
    if (IsHexForm(form)) {
        // A value with other characters would become a damaged set frame.
        for (char c : text) {
            if (!IsHexDigitOrSpace(c)) {
                view.ShowMessage(Tr(kHexInputInvalid));
                return;
            }
        }
        newValue = WithoutSpaces(text);
        if (newValue.size() % 2 != 0) {
            view.ShowMessage(Tr(kHexLengthWrong));
            return;
        }
    } else {
        newValue = FormatValue(ParseValue(text, form), ValueForm::Hex);
    }

    if (!view.AcceptsSetValue(currentItem.name, newValue)) return;
    if (!currentItem.name.empty() && (currentItem.flags & kParamFlagSettable) != 0 &&
        currentItem.value != newValue) {
        currentItem.value = newValue;
    }
    for (ParamItem& item : paramTable) {
        if (item.name == currentItem.name && item.value != currentItem.value) {
            item.value = currentItem.value;
            item.pending = 1;
            view.SetSubmitHighlight(kSubmitChangesWaiting);
            break;
        }
    }
}
