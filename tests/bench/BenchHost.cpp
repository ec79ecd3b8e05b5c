// Measurements for ./bench, printed as "name value unit" lines.
//
//   pellium_bench bare [SECS [TIMERS]]      a 1200 x 800 window: start to first paint, memory, idle CPU
//   pellium_bench page DLL URL              Pellium: start to a painted page, memory
//   pellium_bench pagelayout DLL URL RUNS   a page's load, then style + layout and paint, each timed RUNS times
//   pellium_bench program FOLDER HOST SECS  Quorvex.exe: start-up, memory with three windows, idle CPU, hover latency
//   pellium_bench keep                      no window, no work: keeps Wine's own processes up until it is killed
//
// Before an idle period the host prints "NAME_hold SECS" so that ./bench can
// take the Linux side of the same period (the process's CPU and private pages).
//
// With QUORVEX_IDLE_PROBE_OUT set to a file name, the idle period of bare and
// program is instead counted: every message the threads take from their queues
// or are sent, by window, message and timer (tests/support/MessageTally.h;
// idle_probe.dll inside Quorvex.exe), printed as "tally" lines. The hooks that
// count cost Wine a server call per message, so ./bench takes CPU figures from
// runs without them.
#include "tests/support/MessageTally.h"
#include "tests/support/PointerInput.h"
#include "tests/support/ProgramTally.h"
#include "tests/support/ProgramSupport.h"
#include "wke/Wke.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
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

double CpuSeconds(HANDLE process);

double Median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::wstring ProbeOut() {
    wchar_t path[MAX_PATH] = L"";
    return GetEnvironmentVariableW(L"QUORVEX_IDLE_PROBE_OUT", path, MAX_PATH) ? path : L"";
}

void PrintTally(const std::wstring& report) {
    std::size_t at = 0;
    while (at < report.size()) {
        std::size_t end = report.find(L'\n', at);
        if (end == std::wstring::npos) end = report.size();
        std::printf("tally\t%s\n", uitest::Utf8(report.substr(at, end - at)).c_str());
        at = end + 1;
    }
}

// Idle for `seconds` while pumping this thread's messages; prints the CPU share of `process` over it.
void Hold(HANDLE process, const char* prefix, int seconds) {
    if (seconds <= 0) return;
    std::printf("%s_hold %d s\n", prefix, seconds);
    const double cpu0 = CpuSeconds(process);
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
    while (GetTickCount64() < end) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(end - GetTickCount64(), 1000)),
                                  QS_ALLINPUT);
    }
    std::printf("%s_idle_cpu %.2f %%\n", prefix, (CpuSeconds(process) - cpu0) * 100.0 / seconds);
}

// `timers`: 45 ms message timers on the window, as many as the program has web
// controls, each of which repaints from one; they show what those wake-ups
// cost Wine alone, with nothing done on them.
int Bare(int holdSeconds, int timers) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = BareProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"BareBenchWindow";
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(0, wc.lpszClassName, L"bare", WS_OVERLAPPEDWINDOW, 0, 0, 1200, 800, nullptr, nullptr,
                             wc.hInstance, nullptr);
    ShowWindow(w, SW_SHOW);
    UpdateWindow(w);
    for (int i = 0; i < timers; ++i) SetTimer(w, static_cast<UINT_PTR>(i + 1), 45, nullptr);
    Pump(10000, [](void*) { return g_barePainted; });
    std::printf("bare_first_paint %.1f ms\n", MsSinceStart());
    PrintMemory(GetCurrentProcess(), "bare");
    if (!ProbeOut().empty()) {
        uitest::ThreadTally tally;
        Hold(GetCurrentProcess(), "bare", holdSeconds);
        uitest::MessageTally::Instance().Stop();
        std::printf("tally_threads 1 hooked %d\n", tally.Hooked() ? 1 : 0);
        PrintTally(L"seconds\t" + std::to_wstring(uitest::MessageTally::Instance().Seconds()) + L"\n" +
                   uitest::MessageTally::Instance().Report());
    } else {
        Hold(GetCurrentProcess(), "bare", holdSeconds);
    }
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

// A page's load (to loading completed: parse, scripts, style sheets), then
// `runs` passes that each change the document (an attribute of <html> that no
// rule reads, set through wkeRunJSW, untimed) and then time the style and
// layout that the change sets off (wkeLayoutIfNeeded) and the painting of the
// 1200 x 800 viewport into the view's back buffer and out to ours (wkePaint).
// Medians. The size stays the same: a new size would time the first touch of a
// new back buffer, which under Wine costs more than the painting itself.
int PageLayout(const std::wstring& dll, const std::wstring& url, int runs) {
    if (!WkeLoadLibrary(dll)) return 2;
    wkeInitialize();
    WkeViewHandle v = wkeCreateWebView();
    wkeResize(v, 1200, 800);
    const double t0 = NowMs();
    wkeLoadURLW(v, url.c_str());
    Loaded l{v};
    Pump(120000, LoadDone, &l);
    std::printf("load_ms %.1f ms\n", NowMs() - t0);
    std::printf("loaded %d\n", wkeIsLoadingSucceeded(v) ? 1 : 0);
    std::vector<std::uint32_t> pixels(1200 * 800);
    wkePaint(v, pixels.data(), 1200, 800, 0, 0, 1200, 800, 0, 0, true);  // the back buffer, once
    std::vector<double> layout, paint, both;
    for (int round = 0; round < std::max(runs, 1); ++round) {
        const std::wstring change = L"document.documentElement.setAttribute('data-bench-pass', '" + std::to_wstring(round) + L"')";
        wkeRunJSW(v, change.c_str());
        const double a = NowMs();
        wkeLayoutIfNeeded(v);
        const double b = NowMs();
        wkePaint(v, pixels.data(), 1200, 800, 0, 0, 1200, 800, 0, 0, true);
        const double c = NowMs();
        layout.push_back(b - a);
        paint.push_back(c - b);
        both.push_back(c - a);
    }
    std::printf("style_layout_ms %.2f ms\n", Median(layout));
    std::printf("paint_ms %.2f ms\n", Median(paint));
    std::printf("layout_and_paint_ms %.2f ms\n", Median(both));
    std::printf("content_height %d px\n", wkeGetContentHeight(v));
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

// The window's client area as it is on the screen. Read from the screen, not
// from the window's own DC: the window belongs to another process, and what
// counts is what reached the display.
std::vector<std::uint32_t> Snapshot(HWND w) {
    RECT r{};
    GetClientRect(w, &r);
    POINT origin{0, 0};
    ClientToScreen(w, &origin);
    const int width = std::max<int>(r.right, 1), height = std::max<int>(r.bottom, 1);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap && bits) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
        GdiFlush();
        std::copy_n(static_cast<const std::uint32_t*>(bits), pixels.size(), pixels.begin());
        SelectObject(memory, old);
    }
    if (bitmap) DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pixels;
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
        // Hover latency: pointer on a picture until the overlay's page has run
        // changeEquip (its title names the item) and until that page is on the
        // screen (the engine window's pixels differ from before the hover). The
        // first hover also unfolds the overlay and is not counted; then the
        // pointer goes from picture to picture, each a new item for the page.
        const POINT at[] = {{19 + 24, 47 + 24}, {82 + 24, 47 + 24}, {146 + 24, 47 + 24}};
        std::vector<double> called, painted;
        for (int i = 0; i < 10; ++i) {
            HWND engine = product::EngineWindowOf(overlay);
            const std::wstring before = TextOf(engine);
            const std::vector<std::uint32_t> shown = Snapshot(engine);
            POINT p = at[i % 3];
            ClientToScreen(overlay, &p);
            const double start = NowMs();
            uitest::MovePointer(p);
            double t = -1, q = -1;
            while (NowMs() - start < 10000) {
                const std::wstring now = TextOf(engine);
                if (t < 0 && now != before && now.starts_with(L"Item recipes: ")) t = NowMs() - start;
                if (t >= 0 && Snapshot(engine) != shown) {
                    q = NowMs() - start;
                    break;
                }
                Sleep(1);
            }
            if (i > 0 && t >= 0) called.push_back(t);
            if (i > 0 && q >= 0) painted.push_back(q);
            Sleep(300);  // let the overlay settle before the next picture
        }
        std::printf("program_hover_to_page_call %.1f ms\n", Median(called));
        std::printf("program_hover_to_painted_page %.1f ms\n", Median(painted));
        std::printf("program_hover_samples %zu\n", painted.size());
    } else {
        std::printf("program_error no overlay\n");
    }
    // Idle as a player leaves it: the pointer off the program's windows (the
    // overlay folds 300 ms after it leaves the pictures), nothing pressed.
    uitest::MovePointer(POINT{GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1});
    Sleep(1000);
    PrintMemory(pi.hProcess, "program");
    if (!ProbeOut().empty()) {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring dll = self;
        dll = dll.substr(0, dll.find_last_of(L'\\') + 1) + L"idle_probe.dll";
        uitest::ProgramTally tally(pi.dwProcessId, GetWindowThreadProcessId(main, nullptr), dll, ProbeOut());
        Hold(pi.hProcess, "program", idleSeconds);
        const std::wstring report = tally.Finish();
        std::printf("tally_threads %d hooked %zu\n", tally.Threads(), tally.HookedThreads());
        if (report.empty()) std::printf("tally_error the program wrote no tally\n");
        PrintTally(report);
    } else {
        Hold(pi.hProcess, "program", idleSeconds);
    }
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
    if (mode == L"bare") return Bare(argc > 2 ? _wtoi(argv[2]) : 0, argc > 3 ? _wtoi(argv[3]) : 0);
    if (mode == L"page" && argc > 3) return Page(argv[2], argv[3]);
    if (mode == L"pagelayout" && argc > 3) return PageLayout(argv[2], argv[3], argc > 4 ? _wtoi(argv[4]) : 7);
    if (mode == L"program" && argc > 4) return Program(argv[2], argv[3], _wtoi(argv[4]));
    if (mode == L"keep") {
        Sleep(INFINITE);
        return 0;
    }
    std::fprintf(stderr, "usage: pellium_bench bare [SECONDS [TIMERS]] | page DLL URL | pagelayout DLL URL [RUNS] | program FOLDER HOST SECONDS | keep\n");
    return 1;
}
