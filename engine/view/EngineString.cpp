/*
 * Converts between wide strings and the system ANSI code page with the Win32 conversion calls.
 * Each conversion asks once for the needed size, then converts into a buffer of exactly that size.
 */
#include "engine/view/EngineString.h"

#include <windows.h>

#include <cstring>

namespace pellium::view {

std::string ToAnsi(const std::wstring& text) {
    if (text.empty()) return {};
    // Called with no buffer, this gives the byte count, with no terminator since the length is
    // explicit. A failure gives 0 and an empty result.
    const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring FromAnsi(const char* text, std::size_t length) {
    if (!text || length == 0) return {};
    const int n = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
    std::wstring out(n > 0 ? n : 0, L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), out.data(), n);
    return out;
}

// A null pointer gives an empty string.
std::wstring FromAnsi(const char* text) { return text ? FromAnsi(text, std::strlen(text)) : std::wstring(); }

}  // namespace pellium::view
