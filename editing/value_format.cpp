#include "editing/value_format.h"

#include "editing/gbk_text.h"
#include "protocol/hex_format.h"
#include "protocol/protocol.h"

namespace {

// Line breaks in the value box. A CR LF pair in the value is a line break in
// the box, and a line break typed there (Enter) is CR LF. A CR or LF byte
// standing alone is shown as its control picture, so that switching forms,
// or a Set in the text form, gives back exactly the bytes shown.
constexpr std::string_view kCarriageReturnPicture = "\u240D";
constexpr std::string_view kLineFeedPicture = "\u240A";

// Control pictures: U+2400 + the control code; DEL has U+2421.
constexpr unsigned char kFirstPrintableByte = 0x20;
constexpr unsigned char kDeleteByte = 0x7F;
constexpr char32_t kControlPictures = 0x2400;
constexpr char32_t kDeletePicture = 0x2421;

constexpr char32_t kFirstPrintable = 0x20;
constexpr char32_t kDelete = 0x7F;
constexpr char32_t kLastC1Control = 0x9F;
constexpr char32_t kReplacementCharacter = 0xFFFD;
// GBK's user-defined areas decode here, and so do the stand-ins for bytes
// that are no GBK character: no agreed text in either.
constexpr char32_t kPrivateUseFirst = 0xE000;
constexpr char32_t kPrivateUseLast = 0xF8FF;

char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whole bytes of hex digits and nothing else (the empty text included).
bool IsWholeHex(std::string_view text) {
    if (text.size() % 2 != 0) return false;
    for (char c : text) {
        if (!varnel::IsHexDigit(c)) return false;
    }
    return true;
}

std::string GroupedHex(std::string_view bytes) {
    const std::string digits = varnel::BytesToHex(bytes, varnel::HexCase::Upper);
    std::string grouped;
    grouped.reserve(digits.size() + digits.size() / 2);
    for (size_t i = 0; i < digits.size(); i += 2) {
        if (i > 0) grouped += ' ';
        grouped.append(digits, i, 2);
    }
    return grouped;
}

void AppendThreeByteUtf8(std::string& text, char32_t cp) {
    text += static_cast<char>(0xE0 | (cp >> 12));
    text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (cp & 0x3F));
}

std::string BoxText(std::string_view bytes) {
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

std::string BoxTextBytes(std::string_view text) {
    std::string raw;
    raw.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        std::string_view rest = text.substr(i);
        if (rest.substr(0, 2) == "\r\n") {
            raw += "\r\n";
            ++i;
        } else if (text[i] == '\n') {
            raw += "\r\n";
        } else if (rest.starts_with(kCarriageReturnPicture)) {
            raw += '\r';
            i += kCarriageReturnPicture.size() - 1;
        } else if (rest.starts_with(kLineFeedPicture)) {
            raw += '\n';
            i += kLineFeedPicture.size() - 1;
        } else {
            raw += text[i];
        }
    }
    return TextToGbkBytes(raw);
}

// UTF-8 text (as GbkBytesToText makes it) is all ASCII below 0x80, so a
// control character is one byte of it.
std::string LineText(std::string_view bytes) {
    const std::string text = GbkBytesToText(bytes);
    std::string shown;
    shown.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < kFirstPrintableByte || byte == kDeleteByte) {
            AppendThreeByteUtf8(shown,
                                byte == kDeleteByte ? kDeletePicture : kControlPictures + byte);
        } else {
            shown += c;
        }
    }
    return shown;
}

// The code point a control picture stands for, when the three bytes at
// `text` are one; -1 otherwise.
int PictureCode(std::string_view text) {
    if (text.size() < 3) return -1;
    const auto b0 = static_cast<unsigned char>(text[0]);
    const auto b1 = static_cast<unsigned char>(text[1]);
    const auto b2 = static_cast<unsigned char>(text[2]);
    if (b0 != 0xE2 || (b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return -1;
    const char32_t cp = (char32_t{0x2} << 12) | (char32_t{b1 & 0x3Fu} << 6) | (b2 & 0x3Fu);
    if (cp == kDeletePicture) return kDeleteByte;
    if (cp >= kControlPictures && cp < kControlPictures + kFirstPrintableByte) {
        return static_cast<int>(cp - kControlPictures);
    }
    return -1;
}

std::string LineTextBytes(std::string_view text) {
    std::string raw;
    raw.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const int code = PictureCode(text.substr(i));
        if (code >= 0) {
            raw += static_cast<char>(code);
            i += 2;
        } else {
            raw += text[i];
        }
    }
    return TextToGbkBytes(raw);
}

// A character that has no place in one line of printable text.
bool IsUnprintable(char32_t code) {
    if (code < kFirstPrintable || (code >= kDelete && code <= kLastC1Control)) return true;
    if (code >= kPrivateUseFirst && code <= kPrivateUseLast) return true;
    return code == kReplacementCharacter;
}

// Walks UTF-8 text (as GbkBytesToText makes it); false at the first
// character that is unprintable or not well formed.
bool AllPrintable(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = lead < 0x80    ? 1
                        : lead >= 0xF0 ? 4
                        : lead >= 0xE0 ? 3
                        : lead >= 0xC0 ? 2
                                       : 0;
        if (length == 0 || i + length > text.size()) return false;
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        if (IsUnprintable(code)) return false;
        i += length;
    }
    return true;
}

std::string PrintableText(std::string_view bytes) {
    const size_t end = bytes.find('\0');
    const std::string_view shown = bytes.substr(0, end);
    if (shown.empty()) return "";
    if (end != std::string_view::npos &&
        bytes.find_first_not_of('\0', end) != std::string_view::npos) {
        return "";  // bytes a text box would hide
    }
    std::string text = GbkBytesToText(shown);
    return AllPrintable(text) ? text : "";
}

}  // namespace

bool IsHexForm(ValueForm form) {
    switch (form) {
        case ValueForm::Hex:
        case ValueForm::HexLower:
        case ValueForm::HexGrouped:
            return true;
        case ValueForm::Text:
        case ValueForm::LineText:
        case ValueForm::PrintableText:
            return false;
    }
    return false;
}

std::string FormatValue(std::string_view bytes, ValueForm form) {
    switch (form) {
        case ValueForm::Hex:
            return varnel::BytesToHex(bytes, varnel::HexCase::Upper);
        case ValueForm::HexLower:
            return varnel::BytesToHex(bytes, varnel::HexCase::Lower);
        case ValueForm::HexGrouped:
            return GroupedHex(bytes);
        case ValueForm::Text:
            return BoxText(bytes);
        case ValueForm::LineText:
            return LineText(bytes);
        case ValueForm::PrintableText:
            return PrintableText(bytes);
    }
    return std::string();
}

std::string FormatHexValue(std::string_view hexValue, ValueForm form) {
    if (IsHexForm(form) && !IsWholeHex(hexValue)) {
        std::string kept(hexValue);
        const bool lower = form == ValueForm::HexLower;
        for (char& c : kept) c = lower ? LowerAscii(c) : UpperAscii(c);
        return kept;
    }
    return FormatValue(ChangeCharstr2Hexstr(std::string(hexValue)), form);
}

std::string ParseValue(std::string_view text, ValueForm form) {
    switch (form) {
        case ValueForm::Hex:
        case ValueForm::HexLower:
        case ValueForm::HexGrouped:
            return ChangeCharstr2Hexstr(std::string(text));
        case ValueForm::Text:
            return BoxTextBytes(text);
        case ValueForm::LineText:
            return LineTextBytes(text);
        case ValueForm::PrintableText:
            return TextToGbkBytes(text);
    }
    return std::string();
}
