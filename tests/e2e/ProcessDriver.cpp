/*
 * Launches a program as a child process and drives it from outside through Win32 window calls. The
 * constructor keeps the process handle and id, or leaves both empty when CreateProcessW fails, and
 * Started reports which. Windows collects the top-level windows owned by that process id,
 * WaitForWindow polls them through WaitUntil, and WaitForExit reads the exit code. The free
 * helpers read captions and click buttons by posting the click to the dialog. The destructor kills
 * a process that still runs, so none outlives its test.
 */
#include "ProcessDriver.h"

#include <algorithm>
#include <thread>

// The quoted exe path becomes argument zero in a mutable string, because CreateProcessW may write
// into the command-line buffer. An empty block passes nullptr, so the child inherits this
// process's environment. The thread handle is closed at once since only the process handle is
// used.
ProcessDriver::ProcessDriver(const std::wstring& exe, const std::wstring& workDir,
                             const std::wstring& environmentBlock) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring commandLine = L"\"" + exe + L"\"";
    void* env = environmentBlock.empty() ? nullptr : const_cast<wchar_t*>(environmentBlock.c_str());
    if (CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, env,
                       workDir.c_str(), &si, &pi)) {
        CloseHandle(pi.hThread);
        process_ = pi.hProcess;
        id_ = pi.dwProcessId;
    }
}

// Exit code 99 marks a process that had to be killed. The bounded wait lets it finish ending
// before its handle is closed.
ProcessDriver::~ProcessDriver() {
    if (!process_) return;
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_, 99);
        WaitForSingleObject(process_, 5000);
    }
    CloseHandle(process_);
}

namespace {

struct WindowSearch {
    DWORD pid;
    std::vector<HWND> found;
};

// Returns TRUE every time, so EnumWindows visits every top-level window.
BOOL CALLBACK CollectProcessWindow(HWND hwnd, LPARAM lParam) {
    auto* search = reinterpret_cast<WindowSearch*>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == search->pid) search->found.push_back(hwnd);
    return TRUE;
}

}  // namespace

std::vector<HWND> ProcessDriver::Windows() const {
    WindowSearch search{id_, {}};
    EnumWindows(CollectProcessWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Returns null if no visible window with exactly that caption appears in time. When several match,
// the first in enumeration order wins.
HWND ProcessDriver::WaitForWindow(const std::wstring& caption, std::chrono::milliseconds timeout) const {
    HWND found = nullptr;
    WaitUntil(
        [&] {
            for (HWND hwnd : Windows()) {
                if (IsWindowVisible(hwnd) && WindowText(hwnd) == caption) {
                    found = hwnd;
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

// Also returns STILL_ACTIVE when the process never started.
DWORD ProcessDriver::WaitForExit(std::chrono::milliseconds timeout) {
    if (!process_) return STILL_ACTIVE;
    if (WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process_, &code);
    return code;
}

// Captions longer than 1023 characters are cut. The buffer starts empty, so a failed read gives an
// empty string.
std::wstring WindowText(HWND hwnd) {
    wchar_t text[1024] = L"";
    GetWindowTextW(hwnd, text, static_cast<int>(std::size(text)));
    return text;
}

std::vector<std::wstring> ChildTexts(HWND hwnd) {
    std::vector<std::wstring> texts;
    for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        texts.push_back(WindowText(child));
    return texts;
}

bool PressButton(HWND dialog, const std::wstring& text) {
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        std::wstring label = WindowText(child);
        // Stripping ampersands lets a label such as "&OK" match "OK".
        label.erase(std::remove(label.begin(), label.end(), L'&'), label.end());
        if (label == text) {
            // Posted, not sent: the box's owner may be blocked in the modal loop we are ending.
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(child), BN_CLICKED),
                         reinterpret_cast<LPARAM>(child));
            return true;
        }
    }
    return false;
}

// The condition is tested before the deadline, so even a zero timeout evaluates it once.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// GetModuleFileNameW with a null module gives this executable's path, and everything after the
// last slash or backslash is dropped.
std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L"\\/"));
}
