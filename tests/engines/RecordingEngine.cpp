// A test engine that writes every call it receives, one line each, to the file
// named by the environment variable QUORVEX_ENGINE_LOG (nothing when unset),
// so that a test can read the order of engine calls after the library is gone.
//
// Lines: "attach", "<entry name>", "wkeInitialize cw=XXXX" (the live x87 control
// word on entry), "wkeFinalize views=N" (web windows still alive), "detach".
// Web windows are real child windows.
#include "engine/EngineExports.h"

#include <cstdio>
#include <string>

namespace {

int g_liveWindows = 0;

void Append(const std::string& line) {
    // The process environment, not the C runtime's copy of it taken at start.
    char path[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("QUORVEX_ENGINE_LOG", path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

std::uint16_t LiveControlWord() {
    std::uint16_t cw = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(cw));
    return cw & ~0x0040;  // reserved bit, reads back as 1
}

LRESULT CALLBACK ViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCDESTROY) --g_liveWindows;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

struct RecordingEngine : NeutralEngine {
    static void Trace(const char* name) {
        const std::string entry = name;
        if (entry == "wkeInitialize") {
            char text[64];
            std::snprintf(text, sizeof text, "wkeInitialize cw=%04X", LiveControlWord());
            Append(text);
        } else if (entry == "wkeFinalize") {
            Append("wkeFinalize views=" + std::to_string(g_liveWindows));
        } else {
            Append(entry);
        }
    }

    static std::int32_t wkeGetVersion() { return 1; }

    static WkeViewHandle wkeCreateWebWindow(wkeWindowType, HWND parent, std::int32_t x, std::int32_t y,
                                            std::int32_t width, std::int32_t height) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = ViewProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"RecordingEngineView";
        RegisterClassW(&wc);
        HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"", parent ? WS_CHILD : WS_POPUP, x, y, width, height,
                                    parent, nullptr, wc.hInstance, nullptr);
        if (!hwnd) return nullptr;
        ++g_liveWindows;
        return reinterpret_cast<WkeViewHandle>(hwnd);
    }

    static HWND wkeGetWindowHandle(WkeViewHandle view) { return reinterpret_cast<HWND>(view); }

    static void wkeDestroyWebWindow(WkeViewHandle view) { DestroyWindow(reinterpret_cast<HWND>(view)); }
};

WKE_DEFINE_EXPORTS(RecordingEngine)

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) Append("attach");
    if (reason == DLL_PROCESS_DETACH) Append("detach");
    return TRUE;
}
