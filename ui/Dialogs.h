// Message boxes and the input box.
#pragma once

#include <windows.h>

#include <string>

// A thin MessageBoxW: the owner, the text, the caption and the MB_xxx flags; the answer (IDOK...).
int ShowMessageBox(HWND Owner, const std::wstring& Text, const std::wstring& Caption, UINT Flags);

// A modal box with the caption, the prompt, an edit holding Default, and OK and
// Cancel. OK gives back the edited text; Cancel (or closing the box) gives back Default.
std::wstring InputBox(const std::wstring& ACaption, const std::wstring& APrompt, const std::wstring& ADefault);

// The same box; true and Value replaced when the user pressed OK.
bool InputQuery(const std::wstring& ACaption, const std::wstring& APrompt, std::wstring& Value);

// Control identifiers inside the input box, for whoever drives it from outside.
inline constexpr int kInputBoxPromptId = 100;
inline constexpr int kInputBoxEditId = 101;
