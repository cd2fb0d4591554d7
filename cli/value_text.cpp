#include "cli/value_text.h"

#include <cstdint>

#include "editing/gbk_text.h"

namespace {

constexpr char32_t kFirstPrintable = 0x20;
constexpr char32_t kDelete = 0x7F;
constexpr char32_t kLastC1Control = 0x9F;
constexpr char32_t kReplacementCharacter = 0xFFFD;
// GBK's user-defined areas decode here, and so do the text view's stand-ins
// for bytes that are no GBK character: no agreed text in either.
constexpr char32_t kPrivateUseFirst = 0xE000;
constexpr char32_t kPrivateUseLast = 0xF8FF;

// A character that has no place in one line of printable text: a control
// character, a private-use one, or the replacement character.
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

}  // namespace

std::string PrintableValueText(std::string_view bytes) {
    const size_t end = bytes.find('\0');
    const std::string_view shown = bytes.substr(0, end);
    if (shown.empty()) return "";
    if (end != std::string_view::npos &&
        bytes.find_first_not_of('\0', end) != std::string_view::npos) {
        return "";  // bytes the text view would hide
    }
    std::string text = GbkBytesToText(shown);
    return AllPrintable(text) ? text : "";
}
