// Measurements for ./bench, printed as "name value unit" lines.
//
//   pellium_bench bare                      a 1200 x 800 window: start to first paint
//   pellium_bench page DLL URL              Pellium: start to a painted page, memory
//   pellium_bench layout DLL N              a generated page of N elements: layout and paint
//   pellium_bench pagelayout DLL URL        layout and paint of a page
//   pellium_bench program FOLDER HOST SECS  Quorvex.exe: start-up, memory with three windows, idle CPU, hover latency
#include "tests/support/PointerInput.h"
#include "tests/support/ProgramSupport.h"
#include "wke/Wke.h"

#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

double MsSinceStart() {
    // From the process's creation, as the system recorded it.
    FILETIME created, exited, kernel, user, now;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    GetSystemTimeAsFileTime(&now);
    auto ticks = [](const FILETIME& f) { return (static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
    return (ticks(now) - ticks(created)) / 10000.0;
}

double NowMs() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return c.QuadPart * 1000.0 / f.QuadPart;
}

void PrintMemory(HANDLE process, const char* prefix) {
    PROCESS_MEMORY_COUNTERS_EX pmc{};
    pmc.cb = sizeof pmc;
    if (GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc), sizeof pmc)) {
        std::printf("%s_private_memory %.1f MB\n", prefix, pmc.PrivateUsage / 1048576.0);
        std::printf("%s_working_set %.1f MB\n", prefix, pmc.WorkingSetSize / 1048576.0);
        std::printf("%s_peak_working_set %.1f MB\n", prefix, pmc.PeakWorkingSetSize / 1048576.0);
    }
}

void Pump(DWORD ms, bool (*done)(void*) = nullptr, void* arg = nullptr) {
    const ULONGLONG end = GetTickCount64() + ms;
    while (GetTickCount64() < end) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done && done(arg)) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

bool g_barePainted = false;

LRESULT CALLBACK BareProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        EndPaint(h, &ps);
        g_barePainted = true;
        return 0;
    }
    return DefWindowProcW(h, m, w, l);
}

int Bare() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = BareProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"BareBenchWindow";
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(0, wc.lpszClassName, L"bare", WS_OVERLAPPEDWINDOW, 0, 0, 1200, 800, nullptr, nullptr,
                             wc.hInstance, nullptr);
    ShowWindow(w, SW_SHOW);
    UpdateWindow(w);
    Pump(10000, [](void*) { return g_barePainted; });
    std::printf("bare_first_paint %.1f ms\n", MsSinceStart());
    PrintMemory(GetCurrentProcess(), "bare");
    DestroyWindow(w);
    return 0;
}

struct Loaded {
    WkeViewHandle view;
};

bool LoadDone(void* p) { return wkeIsLoadingCompleted(static_cast<Loaded*>(p)->view); }

int Page(const std::wstring& dll, const std::wstring& url) {
    if (!WkeLoadLibrary(dll)) return 2;
    wkeInitialize();
    WkeViewHandle v = wkeCreateWebWindow(WKE_WINDOW_TYPE_POPUP, nullptr, 0, 0, 1200, 800);
    wkeShowWindow(v, true);
    wkeLoadURLW(v, url.c_str());
    Loaded l{v};
    Pump(30000, LoadDone, &l);
    wkeRepaintAllNeeded();
    UpdateWindow(wkeGetWindowHandle(v));
    std::printf("pellium_painted_page %.1f ms\n", MsSinceStart());
    std::printf("pellium_loaded %d\n", wkeIsLoadingSucceeded(v) ? 1 : 0);
    PrintMemory(GetCurrentProcess(), "pellium");
    wkeDestroyWebWindow(v);
    wkeFinalize();
    return 0;
}

// Layout and paint of a loaded view at the full size, best of three passes that each lay out anew.
double LayoutAndPaintMs(WkeViewHandle v) {
    std::vector<std::uint32_t> pixels(1200 * 800);
    double best = 1e18;
    for (int round = 0; round < 3; ++round) {
        wkeResize(v, round % 2 ? 1000 : 1200, 800);
        const double a = NowMs();
        wkeLayoutIfNeeded(v);
        wkePaint(v, pixels.data(), 1200, 800, 0, 0, 1200, 800, 0, 0, true);
        best = std::min(best, NowMs() - a);
    }
    return best;
}

int PageLayout(const std::wstring& dll, const std::wstring& url) {
    if (!WkeLoadLibrary(dll)) return 2;
    wkeInitialize();
    WkeViewHandle v = wkeCreateWebView();
    wkeResize(v, 1200, 800);
    wkeLoadURLW(v, url.c_str());
    Loaded l{v};
    Pump(30000, LoadDone, &l);
    std::printf("page_layout_and_paint %.2f ms\n", LayoutAndPaintMs(v));
    wkeDestroyWebView(v);
    wkeFinalize();
    return 0;
}

int Layout(const std::wstring& dll, int n) {
    if (!WkeLoadLibrary(dll)) return 2;
    wkeInitialize();
    // Paragraphs with text, links and inline spans in sections: what real pages are made of.
    std::wstring html = L"<!DOCTYPE html><html><head><title>gen</title><style>.s{margin:4px;padding:2px;border:1px solid #ccc}"
                        L" b{color:#a33} .i{display:inline-block;width:60px}</style></head><body>";
    int made = 0;
    while (made < n) {
        html += L"<div class=s>";
        for (int i = 0; i < 8 && made < n; ++i, made += 3)
            html += L"<p>Item " + std::to_wstring(made) + L" <b>bold</b> <span class=i>box</span></p>";
        html += L"</div>";
        ++made;
    }
    html += L"</body></html>";
    WkeViewHandle v = wkeCreateWebView();
    wkeResize(v, 1200, 800);
    const double t0 = NowMs();
    wkeLoadHTMLW(v, html.c_str());
    Loaded l{v};
    Pump(60000, LoadDone, &l);
    const double t1 = NowMs();
    const double best = LayoutAndPaintMs(v);
    std::printf("layout_elements %d\n", n);
    std::printf("layout_load_parse_script %.1f ms\n", t1 - t0);
    std::printf("layout_and_paint %.2f ms\n", best);
    std::printf("layout_content_height %d px\n", wkeGetContentHeight(v));
    wkeDestroyWebView(v);
    wkeFinalize();
    return 0;
}

std::wstring TextOf(HWND w) {
    wchar_t buf[512] = L"";
    GetWindowTextW(w, buf, 512);
    return buf;
}

struct Found {
    DWORD pid;
    std::wstring prefix;
    HWND window = nullptr;
};

// A visible top-level window of the process whose engine window's text (its page title) starts with prefix.
BOOL CALLBACK MatchShowing(HWND w, LPARAM p) {
    auto* f = reinterpret_cast<Found*>(p);
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner != f->pid || !IsWindowVisible(w)) return TRUE;
    HWND engine = product::EngineWindowOf(w);
    if (!engine || !TextOf(engine).starts_with(f->prefix)) return TRUE;
    f->window = w;
    return FALSE;
}

HWND FindShowing(DWORD pid, const std::wstring& prefix) {
    Found f{pid, prefix};
    EnumWindows(MatchShowing, reinterpret_cast<LPARAM>(&f));
    return f.window;
}

template <class F>
double WaitMs(F&& done, DWORD timeoutMs) {
    const double start = NowMs();
    while (!done()) {
        if (NowMs() - start > timeoutMs) return -1;
        Sleep(2);
    }
    return NowMs() - start;
}

double CpuSeconds(HANDLE process) {
    FILETIME c, e, k, u;
    GetProcessTimes(process, &c, &e, &k, &u);
    auto t = [](const FILETIME& f) { return ((static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 1e7; };
    return t(k) + t(u);
}

// Quorvex.exe from `folder`, pointed at `host`: start-up, memory with its three windows, idle CPU, hover latency.
int Program(const std::wstring& folder, const std::wstring& host, int idleSeconds) {
    const std::wstring exe = folder + L"\\Quorvex.exe";
    if (!product::SetProgramHost(exe, host)) return 2;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring cmd = L"\"" + exe + L"\"";
    const double t0 = NowMs();
    if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi)) return 3;
    HWND main = nullptr;
    WaitMs([&] { return (main = FindShowing(pi.dwProcessId, L"Orvane")) != nullptr; }, 60000);
    if (!main) {
        std::printf("program_error no main window\n");
        TerminateProcess(pi.hProcess, 1);
        return 4;
    }
    const double titled = NowMs() - t0;
    // Painted: the page's dark background reaches the screen.
    HWND view = product::EngineWindowOf(main);
    POINT probe{5, 5};
    ClientToScreen(view, &probe);
    HDC screen = GetDC(nullptr);
    WaitMs([&] { return GetPixel(screen, probe.x, probe.y) != RGB(255, 255, 255); }, 10000);
    std::printf("program_first_painted_page %.1f ms\n", NowMs() - t0);
    std::printf("program_titled_page %.1f ms\n", titled);
    ReleaseDC(nullptr, screen);

    // The overlay by its hot key, the panel by the overlay's ">" button.
    PostMessageW(main, WM_HOTKEY, 0, MAKELPARAM(MOD_ALT, 'Q'));
    HWND overlay = nullptr;
    WaitMs([&] { return (overlay = FindShowing(pi.dwProcessId, L"Item recipes")) != nullptr; }, 20000);
    if (overlay) {
        POINT more{223 + 14, 1 + 14};
        ClientToScreen(overlay, &more);
        uitest::ClickAt(more);
        WaitMs([&] { return FindShowing(pi.dwProcessId, L"Pinned lineup") != nullptr; }, 20000);
        // Hover latency: pointer on a picture until the overlay's page shows that item.
        // The first three pictures (tags 5, 6, 7), each a new item for the page.
        const POINT at[] = {{19 + 24, 47 + 24}, {82 + 24, 47 + 24}, {146 + 24, 47 + 24}};
        double best = 1e9;
        for (int i = 0; i < 3; ++i) {
            const std::wstring before = TextOf(product::EngineWindowOf(overlay));
            POINT p = at[i];
            ClientToScreen(overlay, &p);
            uitest::MovePointer(p);
            const double ms = WaitMs([&] {
                const std::wstring now = TextOf(product::EngineWindowOf(overlay));
                return now != before && now.starts_with(L"Item recipes: ");
            }, 10000);
            if (ms >= 0 && ms < best) best = ms;
        }
        std::printf("program_hover_to_page %.1f ms\n", best);
    } else {
        std::printf("program_error no overlay\n");
    }
    Sleep(1000);
    PrintMemory(pi.hProcess, "program");
    const double cpu0 = CpuSeconds(pi.hProcess);
    Sleep(idleSeconds * 1000);
    const double cpu1 = CpuSeconds(pi.hProcess);
    std::printf("program_idle_cpu %.2f %%\n", (cpu1 - cpu0) * 100.0 / idleSeconds);
    TerminateProcess(pi.hProcess, 0);
    WaitForSingleObject(pi.hProcess, 5000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"bare") return Bare();
    if (mode == L"page" && argc > 3) return Page(argv[2], argv[3]);
    if (mode == L"layout" && argc > 3) return Layout(argv[2], _wtoi(argv[3]));
    if (mode == L"pagelayout" && argc > 3) return PageLayout(argv[2], argv[3]);
    if (mode == L"program" && argc > 4) return Program(argv[2], argv[3], _wtoi(argv[4]));
    std::fprintf(stderr, "usage: pellium_bench bare | page DLL URL | layout DLL N | program FOLDER HOST SECONDS\n");
    return 1;
}
