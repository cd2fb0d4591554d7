/*
 * Converts between GBK bytes and UTF-8 text without losing bytes that GBK cannot decode. Each
 * direction walks its input one character at a time and passes non-ASCII ones through a per-thread
 * iconv descriptor, with UCS-4LE as the form in between. A byte that does not decode becomes a
 * placeholder code point, the base plus the byte's value, which the opposite direction turns back
 * into that byte. Decoding also calls the encoder, to accept only characters that return to the
 * same bytes.
 */
#include "editing/gbk_text.h"

#include <iconv.h>

#include <cerrno>
#include <optional>
#include <vector>

namespace {

constexpr char kGbkCode[] = "GBK";
// UCS-4LE is built into the C library's converter; UTF-32LE would load a
// module of its own beside GBK's in every process that shows a value.
constexpr char kUnicodeCode[] = "UCS-4LE";
constexpr char kUnmappableByte = '?';
constexpr char32_t kPlaceholderFirst = kRawBytePlaceholderBase + 0x80;
constexpr char32_t kPlaceholderLast = kRawBytePlaceholderBase + 0xFF;
constexpr char32_t kReplacement = 0xFFFD;

// One iconv descriptor, closed with its owner.
class CIconv {
  public:
    // A failed open is kept as an invalid handle: every Convert then returns false, so non-ASCII
    // bytes turn into placeholders and non-ASCII characters into '?'.
    CIconv(const char* to, const char* from) : handle(iconv_open(to, from)) {}
    ~CIconv() {
        if (Valid()) iconv_close(handle);
    }
    // A copy would close the same descriptor twice.
    CIconv(const CIconv&) = delete;
    CIconv& operator=(const CIconv&) = delete;

    // iconv_open reports failure as (iconv_t)-1, not as null.
    bool Valid() const { return handle != reinterpret_cast<iconv_t>(-1); }

    // Converts all of `in`; false unless every input byte was consumed.
    bool Convert(const char* in, size_t inSize, char* out, size_t& outSize) {
        // `outSize` is the buffer's capacity on entry and the bytes written on success; a failure
        // leaves it unchanged.
        if (!Valid()) return false;
        // The descriptor is reused, so state left by an earlier conversion, perhaps a failed one,
        // is cleared first.
        iconv(handle, nullptr, nullptr, nullptr, nullptr);
        char* inPtr = const_cast<char*>(in);
        char* outPtr = out;
        size_t inLeft = inSize;
        size_t outLeft = outSize;
        size_t result = iconv(handle, &inPtr, &inLeft, &outPtr, &outLeft);
        if (result == static_cast<size_t>(-1) || inLeft != 0) return false;
        // A call without input writes out anything the converter still holds, so it must come
        // before the size is taken.
        result = iconv(handle, nullptr, nullptr, &outPtr, &outLeft);
        if (result == static_cast<size_t>(-1)) return false;
        outSize = static_cast<size_t>(outPtr - out);
        return true;
    }

  private:
    iconv_t handle;
};

CIconv& Decoder() {
    // An iconv descriptor carries conversion state and must not be used by two threads at once;
    // one per thread needs no lock and is opened only once.
    thread_local CIconv decoder(kUnicodeCode, kGbkCode);
    return decoder;
}

CIconv& Encoder() {
    thread_local CIconv encoder(kGbkCode, kUnicodeCode);
    return encoder;
}

bool IsPlaceholder(char32_t cp) {
    return cp >= kPlaceholderFirst && cp <= kPlaceholderLast;
}

// The GBK bytes of one code point, if GBK holds it.
std::optional<std::string> EncodeCodePoint(char32_t cp) {
    // Lowest byte first, as UCS-4LE wants: U+4E2D goes in as 2D 4E 00 00.
    char in[4] = {static_cast<char>(cp & 0xFF), static_cast<char>((cp >> 8) & 0xFF),
                  static_cast<char>((cp >> 16) & 0xFF), static_cast<char>((cp >> 24) & 0xFF)};
    char out[8];
    size_t outSize = sizeof out;
    if (!Encoder().Convert(in, sizeof in, out, outSize) || outSize == 0) return std::nullopt;
    return std::string(out, outSize);
}

// The code point of exactly these GBK bytes, if they form one character
// that converts back to the same bytes.
std::optional<char32_t> DecodeCharacter(std::string_view bytes) {
    char out[8];
    size_t outSize = sizeof out;
    // Four bytes are exactly one UCS-4 unit; more would mean the input held several characters.
    if (!Decoder().Convert(bytes.data(), bytes.size(), out, outSize) || outSize != 4) {
        return std::nullopt;
    }
    char32_t cp = static_cast<unsigned char>(out[0]) |
                  (static_cast<char32_t>(static_cast<unsigned char>(out[1])) << 8) |
                  (static_cast<char32_t>(static_cast<unsigned char>(out[2])) << 16) |
                  (static_cast<char32_t>(static_cast<unsigned char>(out[3])) << 24);
    // A real character in this range would be taken for a raw byte when encoded, so its bytes are
    // kept as placeholders instead.
    if (IsPlaceholder(cp)) return std::nullopt;
    std::optional<std::string> back = EncodeCodePoint(cp);
    if (!back || *back != bytes) return std::nullopt;
    return cp;
}

void AppendUtf8(std::string& text, char32_t cp) {
    if (cp < 0x80) {
        text += static_cast<char>(cp);
    } else if (cp < 0x800) {
        text += static_cast<char>(0xC0 | (cp >> 6));
        text += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        text += static_cast<char>(0xE0 | (cp >> 12));
        text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (cp >> 18));
        text += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Next code point of UTF-8 text at `pos`; a malformed sequence gives U+FFFD
// for its first byte.
char32_t NextCodePoint(std::string_view text, size_t& pos) {
    // `pos` must be below the text's size; it moves by at least one byte, so callers' loops end.
    unsigned char lead = static_cast<unsigned char>(text[pos]);
    size_t extra;
    char32_t cp;
    char32_t minimum;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1, cp = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, cp = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, cp = lead & 0x07, minimum = 0x10000;
    } else {
        ++pos;
        return kReplacement;
    }
    // The last continuation byte would lie past the end.
    if (pos + extra >= text.size()) {
        ++pos;
        return kReplacement;
    }
    for (size_t i = 1; i <= extra; ++i) {
        unsigned char next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80) {
            ++pos;
            return kReplacement;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    // Rejects overlong forms (C0 80 gives 0, below 0x80), values beyond Unicode and surrogates.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return kReplacement;
    }
    pos += extra + 1;
    return cp;
}

}  // namespace

std::string GbkBytesToText(std::string_view bytes) {
    // Text ends at the first NUL; whatever follows is dropped.
    size_t end = bytes.find('\0');
    if (end != std::string_view::npos) bytes = bytes.substr(0, end);

    std::string text;
    text.reserve(bytes.size() * 2);
    size_t pos = 0;
    while (pos < bytes.size()) {
        unsigned char byte = static_cast<unsigned char>(bytes[pos]);
        if (byte < 0x80) {
            text += static_cast<char>(byte);
            ++pos;
            continue;
        }
        // Two bytes are tried before one. When both fail, only one byte is used up, so D6 31 gives
        // a placeholder for D6 and then a plain "1".
        if (pos + 1 < bytes.size()) {
            if (auto cp = DecodeCharacter(bytes.substr(pos, 2))) {
                AppendUtf8(text, *cp);
                pos += 2;
                continue;
            }
        }
        if (auto cp = DecodeCharacter(bytes.substr(pos, 1))) {
            AppendUtf8(text, *cp);
        } else {
            AppendUtf8(text, kRawBytePlaceholderBase + byte);
        }
        ++pos;
    }
    return text;
}

std::string TextToGbkBytes(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = NextCodePoint(text, pos);
        if (cp < 0x80) {
            bytes += static_cast<char>(cp);
        } else if (IsPlaceholder(cp)) {
            bytes += static_cast<char>(cp - kRawBytePlaceholderBase);
        } else if (auto encoded = cp == kReplacement ? std::nullopt : EncodeCodePoint(cp)) {
            bytes += *encoded;
        } else {
            bytes += kUnmappableByte;
        }
    }
    return bytes;
}

size_t GbkByteLength(std::string_view text) {
    // Measured by a full conversion, so placeholders and '?' count as one byte each.
    return TextToGbkBytes(text).size();
}
