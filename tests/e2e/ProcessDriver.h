// Starts Quorvex.exe as a separate process and finds, reads and presses its
// windows from outside, as a person would.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

class ProcessDriver {
public:
    // Starts `exe` with `workDir` as its working folder.
    ProcessDriver(const std::wstring& exe, const std::wstring& workDir, const std::wstring& environmentBlock = {});
    ~ProcessDriver();  // ends the process if it still runs

    ProcessDriver(const ProcessDriver&) = delete;
    ProcessDriver& operator=(const ProcessDriver&) = delete;

    bool Started() const { return process_ != nullptr; }
    DWORD Id() const { return id_; }

    // A visible top-level window of the process whose caption is `caption`, polled until `timeout`.
    HWND WaitForWindow(const std::wstring& caption, std::chrono::milliseconds timeout) const;
    // Every top-level window of the process.
    std::vector<HWND> Windows() const;

    // Waits for the process to end; its exit code, or STILL_ACTIVE on time-out.
    DWORD WaitForExit(std::chrono::milliseconds timeout);

private:
    HANDLE process_ = nullptr;
    DWORD id_ = 0;
};

// The caption of a window.
std::wstring WindowText(HWND hwnd);
// The texts of a window's children, in z-order (a message box's text is one of them).
std::vector<std::wstring> ChildTexts(HWND hwnd);
// Presses the child button whose text is `text` (mnemonic ampersands ignored).
bool PressButton(HWND dialog, const std::wstring& text);
// Polls `condition` every 20 ms until it holds or `timeout` passes.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
// The folder of this test program.
std::wstring ProgramFolder();
