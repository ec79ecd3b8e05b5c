// idle_probe.dll: the message tally (tests/support/MessageTally.h) inside
// another process. pellium_bench hooks the program's threads with the two
// procedures below; Windows (and Wine) then loads this library into the
// program, whose own code stays as it ships. The bench starts and stops the
// count with a registered thread message to the program's user-interface
// thread; at the stop the tally goes to the file named by QUORVEX_IDLE_PROBE_OUT,
// which the program inherited from the bench.
#include "tests/support/MessageTally.h"

#include <windows.h>

#include <string>

namespace {

UINT ControlMessage() {
    static const UINT message = RegisterWindowMessageW(L"QuorvexIdleProbe");
    return message;
}

void WriteReport() {
    wchar_t path[MAX_PATH] = L"";
    if (!GetEnvironmentVariableW(L"QUORVEX_IDLE_PROBE_OUT", path, MAX_PATH)) return;
    const std::wstring text = L"seconds\t" + std::to_wstring(uitest::MessageTally::Instance().Seconds()) + L"\n" +
                              uitest::MessageTally::Instance().Report();
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), bytes, nullptr, nullptr);
    // Written under another name and then moved: the bench waits for the file to appear whole.
    const std::wstring partial = std::wstring(path) + L".part";
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    CloseHandle(file);
    MoveFileExW(partial.c_str(), path, MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK IdleProbeGetMessage(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && wParam == PM_REMOVE) {
        MSG* m = reinterpret_cast<MSG*>(lParam);
        if (!m->hwnd && m->message == ControlMessage()) {
            if (m->wParam == 1) uitest::MessageTally::Instance().Start();
            if (m->wParam == 2) {
                uitest::MessageTally::Instance().Stop();
                WriteReport();
            }
            m->message = WM_NULL;  // the program's loop sees nothing of it
            return CallNextHookEx(nullptr, code, wParam, lParam);
        }
    }
    return uitest::TallyGetMessage(code, wParam, lParam);
}

extern "C" __declspec(dllexport) LRESULT CALLBACK IdleProbeCallWndProc(int code, WPARAM wParam, LPARAM lParam) {
    return uitest::TallyCallWndProc(code, wParam, lParam);
}
