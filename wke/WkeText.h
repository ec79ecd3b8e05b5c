// The text conversions at the engine boundary, shared by the view and script
// wrappers: UTF-16 in and out, narrow text in and out through the system ANSI
// code page, and single precision read back from the engine.
#pragma once

#include <string>

namespace wketext {

// UTF-16 in: c_str() is never null, so empty text reaches the engine as "".
inline const wchar_t* Utf16In(const std::wstring& text) { return text.c_str(); }

// UTF-16 out: the engine's buffer may change on its next call, so copy it now.
inline std::wstring Utf16Out(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

std::string NarrowIn(const std::wstring& text);
std::wstring NarrowOut(const char* text);

// On i686 the engine returns floats on the x87 stack, possibly wider than single
// precision; a store to memory rounds them (the compiler would keep the excess).
float ToSingle(float value);

}  // namespace wketext
