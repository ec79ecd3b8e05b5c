// The fidelity measure's host: shows one page in Pellium the way the program
// does (the engine binding's loader and entry table, a control-type web window
// in a window of ours, the repaint timer) and saves what the window shows.
//
//   fidelity_host ENGINE URL OUT.bmp OUT-boxes.txt [WIDTH HEIGHT [TIMEOUT-MS [SCRIPT-FILE [UNTIL-FILE]]]]
//
// It waits for the loading-finished notification (or the time-out), then for
// the page to settle (painted, and no repaint for a while: linked sheets and
// images arrive after loading-finished), then, given UNTIL-FILE, until the
// expression in it is true (a page that goes on by timers and clicks of its own
// says when it is done; ./compat), runs SCRIPT-FILE through wkeRunJSW and
// writes its string result to OUT-boxes.txt, then has the window paint what is
// pending and captures its client area from the screen, as the user sees it.
// Exit code 0 on a capture, 2 on bad arguments, 3 when the engine did not load.
#include "wke/Wke.h"

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kHostClass[] = L"QuorvexFidelityHost";
constexpr UINT_PTR kRepaintTimer = 1;
constexpr UINT kRepaintMs = 45;  // as the browser control drives its engine
constexpr DWORD kQuietMs = 600;
constexpr DWORD kSettleLimitMs = 10000;

struct LoadState {
    bool finished = false;
    bool failed = false;
    int paints = 0;
    DWORD lastPaint = 0;  // GetTickCount of the last repaint of the back buffer
};

void WKE_CALL_TYPE OnLoadingFinish(WkeViewHandle, void* param, wkeString, wkeLoadingResult result, wkeString) {
    auto* state = static_cast<LoadState*>(param);
    state->finished = true;
    state->failed = result != WKE_LOADING_SUCCEEDED;
}

void WKE_CALL_TYPE OnPaintUpdated(WkeViewHandle, void* param, HDC, std::int32_t, std::int32_t, std::int32_t,
                                  std::int32_t) {
    auto* state = static_cast<LoadState*>(param);
    ++state->paints;
    state->lastPaint = GetTickCount();
}

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_TIMER && wParam == kRepaintTimer) {
        if (wkeRepaintAllNeeded) wkeRepaintAllNeeded();
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Pumps messages until `done` or `ms` pass.
template <typename Done>
void Pump(DWORD ms, Done done) {
    DWORD start = GetTickCount();
    while (!done() && GetTickCount() - start < ms) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

bool SaveBmp(HWND hwnd, int width, int height, const std::wstring& path) {
    HDC window = GetDC(hwnd);
    if (!window) return false;
    HDC memory = CreateCompatibleDC(window);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up, as a BMP file stores rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(window, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (bitmap && memory) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        ok = BitBlt(memory, 0, 0, width, height, window, 0, 0, SRCCOPY) != 0;
        GdiFlush();
        SelectObject(memory, old);
        if (ok) {
            DWORD stride = static_cast<DWORD>((width * 3 + 3) & ~3);
            DWORD imageSize = stride * static_cast<DWORD>(height);
            BITMAPFILEHEADER file{};
            file.bfType = 0x4D42;  // "BM"
            file.bfOffBits = sizeof(file) + sizeof(info.bmiHeader);
            file.bfSize = file.bfOffBits + imageSize;
            std::ofstream out(std::filesystem::path(path), std::ios::binary);
            out.write(reinterpret_cast<const char*>(&file), sizeof(file));
            out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof(info.bmiHeader));
            out.write(static_cast<const char*>(bits), imageSize);
            ok = static_cast<bool>(out);
        }
    }
    if (bitmap) DeleteObject(bitmap);
    if (memory) DeleteDC(memory);
    ReleaseDC(hwnd, window);
    return ok;
}

std::wstring ReadText(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string bytes = ss.str();
    if (bytes.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), n);
    return text;
}

void WriteUtf8(const std::wstring& path, const std::wstring& text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
    std::ofstream(std::filesystem::path(path), std::ios::binary) << bytes;
}

int Run(int argc, wchar_t** argv) {
    if (argc < 5) {
        std::fwprintf(stderr, L"usage: fidelity_host ENGINE URL OUT.bmp OUT-boxes.txt [WIDTH HEIGHT [TIMEOUT-MS [SCRIPT]]]\n");
        return 2;
    }
    const std::wstring engine = argv[1], url = argv[2], bmpPath = argv[3], boxesPath = argv[4];
    const int width = argc > 6 ? _wtoi(argv[5]) : 800, height = argc > 6 ? _wtoi(argv[6]) : 600;
    const DWORD timeout = argc > 7 ? static_cast<DWORD>(_wtoi(argv[7])) : 15000;
    const std::wstring script = argc > 8 ? ReadText(argv[8]) : std::wstring();
    const std::wstring until = argc > 9 ? ReadText(argv[9]) : std::wstring();
    if (width <= 0 || height <= 0) return 2;

    // The engine named on the command line, then the unit's start as the program runs it
    // (which keeps the library already loaded and sets the engine's control word).
    if (!WkeLoadLibrary(engine)) {
        std::fwprintf(stderr, L"fidelity_host: cannot load %ls\n", engine.c_str());
        return 3;
    }
    WkeUnitStart();
    wkeInitialize();

    WNDCLASSW wc{};
    wc.lpfnWndProc = HostProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kHostClass;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    RegisterClassW(&wc);
    // A borderless window whose client area is exactly the page's size, at the screen's corner.
    HWND host = CreateWindowExW(WS_EX_TOPMOST, kHostClass, L"fidelity", WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                                nullptr, nullptr, wc.hInstance, nullptr);
    WkeViewHandle view = wkeCreateWebWindow(WKE_WINDOW_TYPE_CONTROL, host, 0, 0, width, height);
    int code = 0;
    if (!view) {
        std::fwprintf(stderr, L"fidelity_host: the engine made no web window\n");
        code = 3;
    } else {
        LoadState state;
        wkeOnLoadingFinish(view, OnLoadingFinish, &state);
        wkeOnPaintUpdated(view, OnPaintUpdated, &state);
        wkeShowWindow(view, true);
        SetTimer(host, kRepaintTimer, kRepaintMs, nullptr);
        wkeLoadURLW(view, url.c_str());
        Pump(timeout, [&] { return state.finished; });
        if (!state.finished) std::fwprintf(stderr, L"fidelity_host: no loading-finished within %lu ms\n", timeout);
        if (state.failed) std::fwprintf(stderr, L"fidelity_host: the load failed\n");
        // Settled: painted since the load ended and quiet for kQuietMs. A fixed wait
        // captured pages before their sheets and images had come in on a busy machine.
        // A page that says when it is done (UNTIL) settles by that instead.
        // Loading-finished comes after the window's load event, so the sheets and
        // images may all be painted before it: waiting for a paint after it then
        // ran into the limit on every such page.
        if (state.finished && until.empty()) Pump(kSettleLimitMs, [&] {
            return state.paints > 0 && GetTickCount() - state.lastPaint >= kQuietMs;
        });
        if (!until.empty()) {
            bool done = false;
            Pump(timeout, [&] {
                done = wkeJSIsTrue(wkeRunJSW(view, until.c_str()));
                return done;
            });
            if (!done) std::fwprintf(stderr, L"fidelity_host: the page was not done within %lu ms\n", timeout);
        }
        std::wstring boxes;
        if (!script.empty()) {
            jsValue result = wkeRunJSW(view, script.c_str());
            const wchar_t* text = wkeJSToTempStringW(wkeGlobalExec(view), result);
            boxes = text ? text : L"";
        }
        WriteUtf8(boxesPath, boxes);
        HWND page = wkeGetWindowHandle(view);
        // Whatever the script changed is painted into the back buffer and onto the
        // window before the screen is read.
        wkeRepaintAllNeeded();
        if (page) {
            RedrawWindow(page, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            GdiFlush();
        }
        if (!SaveBmp(page ? page : host, width, height, bmpPath)) {
            std::fwprintf(stderr, L"fidelity_host: capture failed\n");
            code = 4;
        }
        wkeDestroyWebWindow(view);
    }
    DestroyWindow(host);
    wkeFinalize();
    WkeUnitStop();
    return code;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fidelity_host: %s\n", e.what());
        return 1;
    }
}
