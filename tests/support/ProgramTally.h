// The message tally (MessageTally.h) of another process: both hooks of
// idle_probe.dll on each of its threads, the count started and stopped through
// its user-interface thread. The program must have been started with
// QUORVEX_IDLE_PROBE_OUT naming the file the probe writes the tally to (it
// reads the name from its own environment, which it inherited).
#pragma once

#include "tests/support/MessageTally.h"

#include <windows.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

namespace uitest {

// One line of a tally report.
struct TallyLine {
    std::wstring thread, how, windowClass, topClass, text, message;
    unsigned long long timer = 0;
    unsigned long count = 0;
    double periodMs = 0;
};

inline std::vector<TallyLine> ParseTally(const std::wstring& report) {
    std::vector<TallyLine> lines;
    std::size_t at = 0;
    while (at < report.size()) {
        std::size_t end = report.find(L'\n', at);
        if (end == std::wstring::npos) end = report.size();
        std::vector<std::wstring> f;
        for (std::size_t p = at; p <= end;) {
            std::size_t tab = report.find(L'\t', p);
            if (tab == std::wstring::npos || tab > end) tab = end;
            f.push_back(report.substr(p, tab - p));
            p = tab + 1;
        }
        if (f.size() == 9)
            lines.push_back({f[0], f[1], f[2], f[3], f[4], f[5], std::stoull(f[6]), std::stoul(f[7]), std::stod(f[8])});
        at = end + 1;
    }
    return lines;
}

class ProgramTally {
public:
    // Hooks every thread of process `pid` and starts the count on `uiThread`.
    ProgramTally(DWORD pid, DWORD uiThread, const std::wstring& probeDll, std::wstring out)
        : ui_(uiThread), out_(std::move(out)) {
        probe_ = LoadLibraryW(probeDll.c_str());
        if (!probe_) return;
        // Through void(*)(void), which any function pointer may be cast from and back to.
        auto hook = [this](const char* name) {
            return reinterpret_cast<HOOKPROC>(reinterpret_cast<void (*)()>(GetProcAddress(probe_, name)));
        };
        const HOOKPROC get = hook("IdleProbeGetMessage");
        const HOOKPROC call = hook("IdleProbeCallWndProc");
        if (!get || !call) return;
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
        THREADENTRY32 t{};
        t.dwSize = sizeof t;
        for (BOOL ok = Thread32First(snapshot, &t); ok; ok = Thread32Next(snapshot, &t)) {
            if (t.th32OwnerProcessID != pid) continue;
            ++threads_;
            if (HHOOK h = SetWindowsHookExW(WH_GETMESSAGE, get, probe_, t.th32ThreadID)) hooks_.push_back(h);
            if (HHOOK h = SetWindowsHookExW(WH_CALLWNDPROC, call, probe_, t.th32ThreadID)) hooks_.push_back(h);
        }
        CloseHandle(snapshot);
        DeleteFileW(out_.c_str());
        PostThreadMessageW(ui_, RegisterWindowMessageW(L"QuorvexIdleProbe"), 1, 0);
    }
    ~ProgramTally() {
        for (HHOOK h : hooks_) UnhookWindowsHookEx(h);
        if (probe_) FreeLibrary(probe_);
    }
    ProgramTally(const ProgramTally&) = delete;
    ProgramTally& operator=(const ProgramTally&) = delete;

    int Threads() const { return threads_; }
    std::size_t HookedThreads() const { return hooks_.size() / 2; }

    // Stops the count; the report ("seconds\tS" and then the tally's lines), or empty when none came.
    std::wstring Finish() {
        PostThreadMessageW(ui_, RegisterWindowMessageW(L"QuorvexIdleProbe"), 2, 0);
        for (int i = 0; i < 500 && GetFileAttributesW(out_.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(10);
        HANDLE file = CreateFileW(out_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return L"";
        std::string text(1 << 20, '\0');
        DWORD got = 0;
        ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &got, nullptr);
        CloseHandle(file);
        text.resize(got);
        std::wstring wide(text.size(), L'\0');
        wide.resize(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                                                 wide.data(), static_cast<int>(wide.size()))));
        return wide;
    }

private:
    DWORD ui_;
    std::wstring out_;
    HMODULE probe_ = nullptr;
    std::vector<HHOOK> hooks_;
    int threads_ = 0;
};

}  // namespace uitest
