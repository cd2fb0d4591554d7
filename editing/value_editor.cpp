#include "editing/value_editor.h"

#include <cstdio>

#include "editing/gbk_text.h"
#include "i18n/tr.h"
#include "params/exchange_window.h"
#include "protocol/hex_format.h"
#include "protocol/protocol.h"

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

// Line breaks in the 8-bit text form. A CR LF pair in the value is a line
// break in the box, and a line break typed there (Enter) is CR LF. A CR or
// LF byte standing alone is shown as its control picture, so that switching
// forms, or a Set in the text form, gives back exactly the bytes shown.
constexpr std::string_view kCarriageReturnPicture = "\u240D";
constexpr std::string_view kLineFeedPicture = "\u240A";

// The value's bytes as text for the box.
std::string BytesToBoxText(std::string_view bytes) {
    const std::string text = GbkBytesToText(bytes);
    std::string shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            shown += '\n';
            ++i;
        } else if (text[i] == '\r') {
            shown += kCarriageReturnPicture;
        } else if (text[i] == '\n') {
            shown += kLineFeedPicture;
        } else {
            shown += text[i];
        }
    }
    return shown;
}

// The value's bytes as the user typed them in the 8-bit text form.
std::string BoxTextToBytes(std::string_view text) {
    std::string raw;
    raw.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        std::string_view rest = text.substr(i);
        if (rest.substr(0, 2) == "\r\n") {
            raw += "\r\n";
            ++i;
        } else if (text[i] == '\n') {
            raw += "\r\n";
        } else if (rest.substr(0, kCarriageReturnPicture.size()) == kCarriageReturnPicture) {
            raw += '\r';
            i += kCarriageReturnPicture.size() - 1;
        } else if (rest.substr(0, kLineFeedPicture.size()) == kLineFeedPicture) {
            raw += '\n';
            i += kLineFeedPicture.size() - 1;
        } else {
            raw += text[i];
        }
    }
    return TextToGbkBytes(raw);
}

// Two upper-case digits per byte.
std::string HexForm(std::string_view bytes) {
    return varnel::BytesToHex(bytes, varnel::HexCase::Upper);
}

// The bytes a hex text denotes; what is not a digit is dropped.
std::string ByteForm(std::string_view hexText) {
    return ChangeCharstr2Hexstr(WithoutSpaces(hexText));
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
    if (displayMode == kDisplayHex) {
        view.SetValueText(GbkBytesToText(entry->value));
    } else {
        view.SetValueText(BytesToBoxText(ByteForm(entry->value)));
    }
    view.SetMaxLengthLabel(maxText);
    view.SetInputLengthLabel(inputText);
}

void CValueEditor::OnHexModeClicked() {
    if (displayMode != kDisplayText) return;
    view.SetValueText(HexForm(BoxTextToBytes(view.GetValueText())));
    displayMode = kDisplayHex;
}

void CValueEditor::OnAsciiModeClicked() {
    if (displayMode != kDisplayHex) return;
    view.SetValueText(BytesToBoxText(ByteForm(TextToGbkBytes(view.GetValueText()))));
    displayMode = kDisplayText;
}

void CValueEditor::OnValueEdited() {
    std::string text = view.GetValueText();
    size_t inputLength = 0;
    if (!text.empty() && displayMode == kDisplayHex) {
        if (!IsHexDigitOrSpace(text.back())) {
            view.ShowMessage(Tr(kHexInputInvalid));
            text.erase(text.size() - LastCharacterLength(text));
            view.SetValueText(text);
        }
        inputLength = GbkByteLength(WithoutSpaces(text)) / 2;
    } else if (!text.empty()) {
        inputLength = BoxTextToBytes(text).size();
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
    if (displayMode == kDisplayHex) {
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
        newValue = HexForm(BoxTextToBytes(text));
    }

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
