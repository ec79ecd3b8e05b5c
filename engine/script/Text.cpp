// Text between UTF-16, XS's internal bytes and the engine's narrow forms.
#include "engine/script/RealmImpl.h"

#include <cstring>

namespace pellium::script {

// Encodes each UTF-16 unit on its own, without pairing surrogates: U+00E9 gives C3 A9, and each
// half of a surrogate pair gives its own three bytes, which FromXsText turns back into the same
// two units.
std::string ToXsText(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        // Going through uint16_t keeps the value within 0..0xFFFF whatever the width of wchar_t.
        const auto c = static_cast<std::uint32_t>(static_cast<std::uint16_t>(wc));
        if (c == 0) {
            // XS keeps U+0000 in two bytes, so that its strings end at the first zero byte.
            out += static_cast<char>(0xC0);
            out += static_cast<char>(0x80);
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::wstring FromXsText(const char* bytes, std::size_t length) {
    std::wstring out;
    out.reserve(length);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    std::size_t i = 0;
    // Each lead byte fixes how many continuation bytes follow; a stray lead byte or a cut-short
    // sequence yields U+FFFD and advances one byte, so decoding resumes at the next byte.
    while (i < length) {
        const unsigned char b = p[i];
        std::uint32_t cp;
        std::size_t extra;
        if (b < 0x80) {
            cp = b;
            extra = 0;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F;
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07;
            extra = 3;
        } else {
            out += L'\uFFFD';
            ++i;
            continue;
        }
        bool ok = true;
        for (std::size_t k = 1; k <= extra; ++k) {
            // A sequence that would run past length counts as broken, like a byte without the
            // 10xxxxxx continuation pattern.
            if (i + k >= length || (p[i + k] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (!ok) {
            out += L'\uFFFD';
            ++i;
            continue;
        }
        i += extra + 1;
        // Code points past the BMP become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, whose
        // top ten bits give D83D and bottom ten bits give DE00.
        if (cp >= 0x10000) {
            if (cp > 0x10FFFF) {
                // Here i has already skipped the whole sequence, unlike the broken cases above,
                // which step one byte.
                out += L'\uFFFD';
                continue;
            }
            cp -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (cp >> 10));
            out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<wchar_t>(cp);
        }
    }
    return out;
}

xsSlot XsText(xsMachine* the, std::wstring_view text) {
    // One buffer for every call (the user-interface thread's): nothing with a
    // destructor stays in this frame while XS allocates, which may throw.
    static std::string bytes;
    // Each call overwrites the buffer, so it holds only the latest call's bytes.
    bytes = ToXsText(text);
    return xsStringBuffer(bytes.data(), static_cast<xsIntegerValue>(bytes.size()));
}

std::wstring TextOf(xsMachine* the, const xsSlot& value) {
    xsSlot copy = value;
    const xsType type = xsTypeOf(copy);
    // Values that are not strings give empty text rather than being converted.
    if (type != xsStringType && type != xsStringXType) return {};
    const char* bytes = xsToString(copy);
    // strlen stops at the first zero byte, which is why ToXsText stores U+0000 as C0 80;
    // FromXsText decodes that pair back to zero.
    return FromXsText(bytes, std::strlen(bytes));
}

namespace {

std::wstring FromCodePage(UINT codePage, const char* text) {
    if (!text || !*text) return {};
    // With length -1 the count n includes the terminating zero, and 0 means failure, so n <= 1
    // leaves nothing to return.
    const int n = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
    if (n <= 1) return {};
    // The string holds n - 1 characters; the converted terminator lands on the string's own
    // closing zero.
    std::wstring out(static_cast<std::size_t>(n - 1), L'\0');
    MultiByteToWideChar(codePage, 0, text, -1, out.data(), n);
    return out;
}

}  // namespace

std::wstring FromAnsi(const char* text) { return FromCodePage(CP_ACP, text); }
std::wstring FromUtf8(const char* text) { return FromCodePage(CP_UTF8, text); }

namespace {

std::string ToCodePage(UINT codePage, std::wstring_view text) {
    if (text.empty()) return {};
    // With an explicit length no terminator is counted, so n is the exact byte count, and 0 on
    // failure gives an empty string.
    const int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace

std::string ToAnsi(std::wstring_view text) { return ToCodePage(CP_ACP, text); }
std::string ToUtf8(std::wstring_view text) { return ToCodePage(CP_UTF8, text); }

}  // namespace pellium::script
