// One line of text per engine call, written the same way by the recording
// engine and by the tests that state what it should have received:
//   wkePostURLW(0x1000, L"http://h/", "a=\xE9", 3)
// Narrow text shows its bytes, UTF-16 text its code units, null pointers "null",
// so an empty string and a missing one never look alike.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

inline void AppendArg(std::string& out, const char* text) {
    if (!text) {
        out += "null";
        return;
    }
    out += '"';
    for (const char* p = text; *p; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
            out += static_cast<char>(byte);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        }
    }
    out += '"';
}

inline void AppendArg(std::string& out, const wchar_t* text) {
    if (!text) {
        out += "null";
        return;
    }
    out += "L\"";
    for (const wchar_t* p = text; *p; ++p) {
        const auto unit = static_cast<unsigned>(*p);
        if (unit >= 0x20 && unit < 0x7F && unit != '"' && unit != '\\') {
            out += static_cast<char>(unit);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", unit);
            out += escaped;
        }
    }
    out += '"';
}

template <class T>
void AppendArg(std::string& out, T value) {
    if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_floating_point_v<T>) {
        char text[40];
        std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
        out += text;
    } else if constexpr (std::is_null_pointer_v<T>) {
        out += "null";
    } else if constexpr (std::is_pointer_v<T>) {
        if (!value) {
            out += "null";
        } else {
            char text[24];
            std::snprintf(text, sizeof text, "0x%llX",
                          static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(value)));
            out += text;
        }
    } else if constexpr (std::is_enum_v<T>) {
        out += std::to_string(static_cast<long long>(value));
    } else {
        out += std::to_string(value);
    }
}

template <class... Args>
std::string FormatCall(const char* name, Args... args) {
    std::string out = name;
    out += '(';
    [[maybe_unused]] bool first = true;
    ((out += first ? "" : ", ", first = false, AppendArg(out, args)), ...);
    out += ")\n";
    return out;
}
