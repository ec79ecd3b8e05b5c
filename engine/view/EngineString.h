// The engine's string handle: a text that the engine owns and hands to a
// notification, valid while that notification runs. Made on the caller's stack
// around the call, so a handle cannot outlive its text.
#pragma once

#include "wke/WkeTypes.h"

#include <string>

namespace pellium::view {

struct EngineString {
    EngineString() = default;
    explicit EngineString(std::wstring value) : text(std::move(value)) {}

    std::wstring text;
    std::string narrow;  // filled by the narrow reader, kept as long as the handle

    wkeString Handle() { return reinterpret_cast<wkeString>(this); }
    static EngineString* From(wkeString handle) { return reinterpret_cast<EngineString*>(handle); }
};

// Text in the system ANSI code page, for the narrow entries.
std::string ToAnsi(const std::wstring& text);
std::wstring FromAnsi(const char* text);
std::wstring FromAnsi(const char* text, std::size_t length);

}  // namespace pellium::view
