// The recording engine's log and notifications (tests/engines/ViewEngine.cpp),
// reached through its extra exports once the engine is loaded.
#pragma once

#include "wke/Wke.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace viewengine {

template <class Fn>
Fn Export(const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(WkeLibraryHandle(), name)));
}

inline std::vector<std::wstring> Log() {
    const auto count = Export<int (*)()>("ViewEngineLogCount");
    const auto line = Export<const wchar_t* (*)(int)>("ViewEngineLogLine");
    std::vector<std::wstring> lines;
    for (int i = 0; i < count(); ++i) lines.emplace_back(line(i));
    return lines;
}

inline void ClearLog() { Export<void (*)()>("ViewEngineLogClear")(); }

inline int CountLines(const std::vector<std::wstring>& log, const std::wstring& prefix) {
    return static_cast<int>(
        std::count_if(log.begin(), log.end(), [&](const std::wstring& l) { return l.rfind(prefix, 0) == 0; }));
}

// Lines equal to `line`, in the log as it stands.
inline int Count(const std::wstring& line) {
    const std::vector<std::wstring> log = Log();
    return static_cast<int>(std::count(log.begin(), log.end(), line));
}

// Index of the first line starting with `prefix`, or -1.
inline int Find(const std::vector<std::wstring>& log, const std::wstring& prefix) {
    for (std::size_t i = 0; i < log.size(); ++i)
        if (log[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    return -1;
}

}  // namespace viewengine
