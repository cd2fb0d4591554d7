#include "descriptions/text_codec.h"

#include <cstdio>

#include "editing/gbk_text.h"

namespace {

constexpr unsigned char kFirstPrintableAscii = 0x20;
constexpr unsigned char kDelete = 0x7F;
constexpr unsigned char kC1Lead = 0xC2;  // U+0080..U+00BF start with it
constexpr unsigned char kC1Last = 0x9F;  // ... and U+0080..U+009F are C1

bool IsPrintableAscii(std::string_view text) {
    for (unsigned char c : text) {
        if (c < kFirstPrintableAscii || c >= kDelete) return false;
    }
    return true;
}

// The length of the UTF-8 sequence starting at `text[pos]`, 0 when none
// starts there.
size_t Utf8SequenceLength(std::string_view text, size_t pos) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) return 1;
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    if (pos + length > text.size()) return 0;
    if (byte(pos + 1) < low || byte(pos + 1) > high) return 0;
    for (size_t i = 2; i < length; ++i) {
        if (byte(pos + i) < 0x80 || byte(pos + i) > 0xBF) return 0;
    }
    return length;
}

// GBK text whose every byte is part of a character (no stand-in for a raw
// byte) and that converts back to the same bytes.
bool DecodeGbk(std::string_view bytes, std::string& text) {
    std::string decoded = GbkBytesToText(bytes);
    for (size_t pos = 0; pos < decoded.size();) {
        size_t length = Utf8SequenceLength(decoded, pos);
        if (length == 0) return false;
        if (length == 3) {
            const char32_t cp = ((static_cast<unsigned char>(decoded[pos]) & 0x0F) << 12) |
                                ((static_cast<unsigned char>(decoded[pos + 1]) & 0x3F) << 6) |
                                (static_cast<unsigned char>(decoded[pos + 2]) & 0x3F);
            if (cp >= kRawBytePlaceholderBase + 0x80 && cp <= kRawBytePlaceholderBase + 0xFF) {
                return false;
            }
        }
        pos += length;
    }
    if (TextToGbkBytes(decoded) != bytes) return false;
    text = std::move(decoded);
    return true;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
        size_t length = Utf8SequenceLength(text, pos);
        if (length == 0) return false;
        pos += length;
    }
    return true;
}

bool HasControlCharacter(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < kFirstPrintableAscii || c == kDelete) return true;
        if (c == kC1Lead && i + 1 < text.size() &&
            static_cast<unsigned char>(text[i + 1]) <= kC1Last) {
            return true;
        }
    }
    return false;
}

bool DecodeTextBytes(TextEncoding encoding, std::string_view bytes, std::string& text) {
    if (bytes.find('\0') != std::string_view::npos) return false;
    std::string decoded;
    switch (encoding) {
        case TextEncoding::Ascii:
            if (!IsPrintableAscii(bytes)) return false;
            decoded = std::string(bytes);
            break;
        case TextEncoding::Utf8:
            if (!IsValidUtf8(bytes)) return false;
            decoded = std::string(bytes);
            break;
        case TextEncoding::Gbk:
            if (!DecodeGbk(bytes, decoded)) return false;
            break;
    }
    if (HasControlCharacter(decoded)) return false;
    text = std::move(decoded);
    return true;
}

bool EncodeTextBytes(TextEncoding encoding, std::string_view text, std::string& bytes) {
    if (!IsValidUtf8(text) || HasControlCharacter(text)) return false;
    std::string encoded;
    switch (encoding) {
        case TextEncoding::Ascii:
        case TextEncoding::Utf8:
            encoded = std::string(text);
            break;
        case TextEncoding::Gbk:
            encoded = TextToGbkBytes(text);
            break;
    }
    // Written exactly as typed: the bytes read back as the same text.
    std::string back;
    if (!DecodeTextBytes(encoding, encoded, back) || back != text) return false;
    bytes = std::move(encoded);
    return true;
}

std::string EscapeControlCharacters(std::string_view text) {
    std::string shown;
    for (size_t pos = 0; pos < text.size();) {
        const size_t length = Utf8SequenceLength(text, pos);
        const std::string_view piece = text.substr(pos, length == 0 ? 1 : length);
        if (length > 0 && !HasControlCharacter(piece)) {
            shown += piece;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x",
                          static_cast<unsigned char>(text[pos]));
            shown += escaped;
            pos += 1;
            continue;
        }
        pos += length;
    }
    return shown;
}

const char* EncodingName(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Gbk:
            return "gbk";
        case TextEncoding::Ascii:
            return "ascii";
        case TextEncoding::Utf8:
            return "utf-8";
    }
    return "gbk";
}
