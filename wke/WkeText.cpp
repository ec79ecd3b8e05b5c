#include "WkeText.h"

#include <windows.h>

namespace wketext {

// Best-fit mapping is switched off so that a character the code page lacks
// arrives as its default character, not as a look-alike. UTF-8 code pages
// reject that flag (and have no gaps).
// https://learn.microsoft.com/windows/win32/api/stringapiset/nf-stringapiset-widechartomultibyte
std::string NarrowIn(const std::wstring& text) {
    if (text.empty()) return {};
    const UINT codePage = GetACP();
    const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int wideLength = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(CP_ACP, flags, text.data(), wideLength, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string narrow(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, flags, text.data(), wideLength, narrow.data(), size, nullptr, nullptr);
    return narrow;
}

// Copied at once like UTF-16 out.
std::wstring NarrowOut(const char* text) {
    if (!text || !*text) return {};
    const int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (size <= 1) return {};
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), size);
    wide.resize(static_cast<std::size_t>(size - 1));  // drop the terminator the count included
    return wide;
}

float ToSingle(float value) {
    volatile float rounded = value;
    return rounded;
}

}  // namespace wketext
