// Pellium, the project's own browser engine library.
//
// This first cut exports every entry of the list. Web windows are real child
// windows that paint a blank page and report their end through the
// window-destroy notification; every other entry answers neutrally.
#include "engine/EngineExports.h"
#include "engine/script/ScriptEntries.h"

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kWebWindowClass[] = L"PelliumWebWindow";

struct WebWindow {
    HWND hwnd = nullptr;
    std::wstring userAgent;
    std::wstring url;
    wkeWindowDestroyCallback onDestroy = nullptr;
    void* onDestroyParam = nullptr;
};

// Views live until their window goes; the handle the program holds is the record's address.
std::vector<std::unique_ptr<WebWindow>> g_windows;

HINSTANCE ModuleInstance() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ModuleInstance), &module);
    return module;
}

WebWindow* FromHandle(WkeViewHandle view) { return reinterpret_cast<WebWindow*>(view); }

void Forget(WebWindow* window) {
    std::erase_if(g_windows, [window](const std::unique_ptr<WebWindow>& w) { return w.get() == window; });
}

LRESULT CALLBACK WebWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* window = reinterpret_cast<WebWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (msg) {
        case WM_ERASEBKGND: {
            RECT rc;
            GetClientRect(hwnd, &rc);
            FillRect(reinterpret_cast<HDC>(wParam), &rc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
            return 1;
        }
        case WM_NCDESTROY:
            if (window) {
                SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
                // Report first: the host may free itself in the callback and must not find the view gone.
                if (window->onDestroy) window->onDestroy(reinterpret_cast<WkeViewHandle>(window), window->onDestroyParam);
                Forget(window);
            }
            break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

bool RegisterWebWindowClass() {
    WNDCLASSW wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = WebWindowProc;
    wc.hInstance = ModuleInstance();
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    wc.lpszClassName = kWebWindowClass;
    return RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

struct PelliumEngine : pellium::script::ScriptEngine {
    static std::int32_t wkeGetVersion() { return 0x00010000; }
    static const char* wkeGetVersionString() { return "Pellium 0.1"; }

    static WkeViewHandle wkeCreateWebWindow(wkeWindowType type, HWND parent, std::int32_t x, std::int32_t y,
                                            std::int32_t width, std::int32_t height) {
        if (!RegisterWebWindowClass()) return nullptr;
        const DWORD style = type == WKE_WINDOW_TYPE_CONTROL ? (WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS)
                                                            : (WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN);
        auto window = std::make_unique<WebWindow>();
        HWND hwnd = CreateWindowExW(0, kWebWindowClass, L"", style, x, y, width, height,
                                    type == WKE_WINDOW_TYPE_CONTROL ? parent : nullptr, nullptr, ModuleInstance(),
                                    nullptr);
        if (!hwnd) return nullptr;
        window->hwnd = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window.get()));
        g_windows.push_back(std::move(window));
        return reinterpret_cast<WkeViewHandle>(g_windows.back().get());
    }

    static void wkeDestroyWebWindow(WkeViewHandle view) {
        if (WebWindow* window = FromHandle(view); window && IsWindow(window->hwnd)) DestroyWindow(window->hwnd);
    }

    static HWND wkeGetWindowHandle(WkeViewHandle view) { return view ? FromHandle(view)->hwnd : nullptr; }

    static void wkeOnWindowDestroy(WkeViewHandle view, wkeWindowDestroyCallback callback, void* param) {
        if (!view) return;
        FromHandle(view)->onDestroy = callback;
        FromHandle(view)->onDestroyParam = param;
    }

    static void wkeSetUserAgentW(WkeViewHandle view, const wchar_t* userAgent) {
        if (view) FromHandle(view)->userAgent = userAgent ? userAgent : L"";
    }

    static void wkeLoadURLW(WkeViewHandle view, const wchar_t* url) {
        if (view) FromHandle(view)->url = url ? url : L"";
    }

    static void wkeShowWindow(WkeViewHandle view, bool show) {
        if (view) ShowWindow(FromHandle(view)->hwnd, show ? SW_SHOWNA : SW_HIDE);
    }

    static void wkeMoveWindow(WkeViewHandle view, std::int32_t x, std::int32_t y, std::int32_t width,
                              std::int32_t height) {
        if (view) MoveWindow(FromHandle(view)->hwnd, x, y, width, height, TRUE);
    }

    static void wkeResizeWindow(WkeViewHandle view, std::int32_t width, std::int32_t height) {
        if (view) SetWindowPos(FromHandle(view)->hwnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
    }
};

WKE_DEFINE_EXPORTS(PelliumEngine)
