// Helpers for driving the shipped program from outside: pointing a copy of
// Quorvex.exe at another server, and finding the engine's window in a window.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace product {

constexpr WORD kHostStringBlock = 100 / 16 + 1;  // the string table block of the host setting
constexpr int kHostStringIndex = 100 % 16;

inline BOOL CALLBACK FirstLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR out) {
    *reinterpret_cast<WORD*>(out) = language;
    return FALSE;
}

// Points the program copy at `host` by rewriting its host string, as a build with that host would have it.
inline bool SetProgramHost(const std::wstring& exe, const std::wstring& host) {
    WORD language = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);
    if (HMODULE image = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {
        EnumResourceLanguagesW(image, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(kHostStringBlock), FirstLanguage,
                               reinterpret_cast<LONG_PTR>(&language));
        FreeLibrary(image);
    }
    std::vector<WORD> block;
    for (int i = 0; i < 16; ++i) {
        if (i != kHostStringIndex) {
            block.push_back(0);
            continue;
        }
        block.push_back(static_cast<WORD>(host.size()));
        block.insert(block.end(), host.begin(), host.end());
    }
    HANDLE update = BeginUpdateResourceW(exe.c_str(), FALSE);
    if (!update) return false;
    const bool ok = UpdateResourceW(update, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(kHostStringBlock), language,
                                    block.data(), static_cast<DWORD>(block.size() * sizeof(WORD)));
    return EndUpdateResourceW(update, !ok) && ok;
}

inline BOOL CALLBACK FindEngineWindow(HWND child, LPARAM out) {
    wchar_t cls[64];
    GetClassNameW(child, cls, 64);
    if (std::wstring(cls) != L"PelliumWebWindow") return TRUE;
    *reinterpret_cast<HWND*>(out) = child;
    return FALSE;
}

// The engine's web window inside a top-level window, or null.
inline HWND EngineWindowOf(HWND top) {
    HWND found = nullptr;
    EnumChildWindows(top, FindEngineWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

}  // namespace product
