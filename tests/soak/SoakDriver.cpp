// The soak run of ./soak: Quorvex.exe with Pellium.dll and the demo server,
// driven from this second process for many rounds of overlay toggles, hovers
// over the item pictures, "lockCast" calls and page loads, with the program's
// handles, GDI and USER objects and private memory read every tenth of the way
// and held against bounds printed beside them.
//
//   soak_driver FOLDER HOST [--scale S] [--seed N] [--only toggles|hovers|locks|loads]
//
// FOLDER holds Quorvex.exe and Pellium.dll (the copy is pointed at HOST); the
// server at HOST serves the demo pages with tests/soak/soak.js at the end of
// the main page. Exit code 0 when every figure stayed within its bound and no
// step was lost, 1 otherwise, 2 when the program could not be started.
#include "tests/e2e/ProcessDriver.h"
#include "tests/support/PointerInput.h"
#include "tests/support/ProcessCounts.h"
#include "tests/support/ProgramSupport.h"
#include "tests/support/UiTestSupport.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Full-run counts; --scale multiplies them.
constexpr double kToggles = 1e4, kHovers = 1e5, kLocks = 1e4, kLoads = 1e3;
constexpr int kLocksPerKey = 10;    // SOAK_LOCKS_PER_KEY of soak.js
constexpr int kHoversPerFold = 500;  // then the pointer leaves and the overlay folds
constexpr auto kStepTimeout = 20s;   // generous: the machine may be busy
constexpr ULONGLONG kPressAgainMs = 5000;  // a hotkey toggle takes milliseconds; after this the press was lost
constexpr int kCollapsedHeight = 170, kExpandedHeight = 170 + 485;

// The pictures in tag order (5 to 12): their panels' client positions in the overlay, and the item each shows.
struct Picture {
    int left, top;
    const wchar_t* item;
};
constexpr Picture kPictures[] = {{19, 47, L"Sword"},         {82, 47, L"Bow"},  {146, 47, L"Mail Vest"},
                                 {210, 47, L"Belt"},         {19, 105, L"Blue Teardrop"},
                                 {82, 105, L"Rod"},          {146, 105, L"Cloak"},
                                 {210, 105, L"Golden Spatula"}};

// How far each figure may rise above the one taken after the warm-up, wherever
// the run is. A leak of one object per toggle, hover, call or load passes these
// many times over in a full run; the slack is for what a busy program keeps for
// a while (worker threads of loads, cached fonts, the heap's free lists).
constexpr long kHandleSlack = 48, kGdiSlack = 32, kUserSlack = 4;
constexpr double kMemorySlackMb = 24, kMemorySlackShare = 0.25;

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

class Soak {
public:
    // `only`, when not empty, keeps one kind of step ("toggles", "hovers", "locks", "loads") to find what leaks.
    Soak(ProcessDriver& program, double scale, unsigned seed, const std::wstring& only)
        : program_(program), random_(seed) {
        const auto kept = [&](const wchar_t* kind) { return only.empty() || only == kind; };
        toggles_ = kept(L"toggles") ? Scaled(kToggles, scale) : 0;
        hovers_ = kept(L"hovers") ? Scaled(kHovers, scale) : 0;
        lockKeys_ = kept(L"locks") ? Scaled(kLocks, scale) / kLocksPerKey : 0;
        loads_ = kept(L"loads") ? Scaled(kLoads, scale) : 0;
        query_ = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, program.Id());
    }
    ~Soak() {
        if (query_) CloseHandle(query_);
    }

    int Run() {
        std::printf("soak: %ld overlay toggles, %ld hovers, %ld lockCast calls, %ld page loads\n", toggles_, hovers_,
                    lockKeys_ * kLocksPerKey, loads_);
        const ULONGLONG start = GetTickCount64();
        Start();
        // One round of everything first: the first show, load and call make what stays (windows, caches).
        Round(2, 8, 1, true);
        Settle();
        base_ = Measure();
        Print(0, base_, start);
        bool withinBounds = true;
        for (int tenth = 1; tenth <= 10; ++tenth) {
            const long rounds = std::max(1L, Share(loads_, 10, tenth - 1));  // one load a round
            for (long r = 0; r < rounds; ++r) {
                const long i = (tenth - 1) * rounds + r, all = rounds * 10;
                Round(Share(toggles_, all, i), Share(hovers_, all, i), Share(lockKeys_, all, i),
                      Share(loads_, 10, tenth - 1) > r);
            }
            Settle();
            const soak::ProcessCounts now = Measure();
            withinBounds = Print(tenth * 10, now, start) && withinBounds;
        }
        const double minutes = (GetTickCount64() - start) / 60000.0;
        std::printf("soak: %ld toggles, %ld hovers, %ld lockCast calls (%ld taken), %ld page loads in %.1f min\n",
                    togglesDone_, hoversDone_, locksSent_, locksTaken_, loadsDone_, minutes);
        std::printf("soak: mean time per toggle %.1f ms, hover %.1f ms, lockCast call %.1f ms, page load %.1f ms\n",
                    Mean(toggleMs_, togglesDone_), Mean(hoverMs_, hoversDone_), Mean(lockMs_, locksSent_),
                    Mean(loadMs_, loadsDone_));
        if (movesAgain_)
            std::printf("soak: %ld hovers got no answer within 2 s and a second move of one pixel\n", movesAgain_);
        if (pressesAgain_)
            std::printf("soak: %ld ALT+E presses got no answer within %llu s and were pressed again\n", pressesAgain_,
                        kPressAgainMs / 1000);
        std::printf("soak: sources: handles from %s, GDI from %s, USER from %s\n", base_.handleSource.c_str(),
                    base_.gdiSource.c_str(), base_.userSource.c_str());
        if (locksTaken_ != locksSent_) {
            std::printf("soak: FAILED: the program took %ld of %ld lockCast calls\n", locksTaken_, locksSent_);
            return 1;
        }
        std::printf(withinBounds ? "soak: every figure stayed within its bound\n"
                                 : "soak: FAILED: a figure left its bound (marked !)\n");
        return withinBounds ? 0 : 1;
    }

private:
    static double Mean(ULONGLONG totalMs, long count) { return count ? static_cast<double>(totalMs) / count : 0; }
    static long Scaled(double full, double scale) { return std::max(1L, std::lround(full * scale)); }
    // Part `i` of `parts` of `total`, the remainder spread evenly.
    static long Share(long total, long parts, long i) { return total * (i + 1) / parts - total * i / parts; }

    void Check(bool held, const std::string& what) {
        Check(held, [&] { return what; });
    }
    // `describe` runs only when the step failed: what it looks at may act on the
    // program (a second toggle), which must never happen on a step that held.
    void Check(bool held, const std::function<std::string()>& describe) {
        if (WaitForSingleObject(Process(), 0) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(Process(), &code);
            throw Failure("Quorvex.exe ended (exit code " + std::to_string(code) + ") while " + describe());
        }
        if (!held) throw Failure("no answer within " + std::to_string(kStepTimeout.count()) + " s: " + describe());
    }
    HANDLE Process() const { return query_; }

    // Polls every millisecond: a hover takes a few, and there are 10^5 of them.
    static bool Await(const std::function<bool()>& condition,
                      ULONGLONG timeoutMs = std::chrono::milliseconds(kStepTimeout).count()) {
        const ULONGLONG deadline = GetTickCount64() + timeoutMs;
        while (!condition()) {
            if (GetTickCount64() >= deadline) return false;
            Sleep(1);
        }
        return true;
    }

    void Start() {
        Check(WaitUntil(
                  [&] {
                      main_ = FindShowing(L"Orvane soak ");
                      return main_ && WindowText(main_).starts_with(L"Orvane soak ");
                  },
                  60s),
              "waiting for the main window with the soak page");
        loadTitle_ = WindowText(main_);
        mainView_ = product::EngineWindowOf(main_);
        Park();
        // The overlay appears with its first toggle; ">" then brings the lineup panel.
        uitest::PressKeys({VK_MENU}, 'E');
        Check(Await([&] { return (overlay_ = FindShowing(L"Item recipes")) != nullptr; }),
              "waiting for the overlay and its page after ALT+E");
        overlayView_ = product::EngineWindowOf(overlay_);
        POINT more{223 + 14, 1 + 14};
        ClientToScreen(overlay_, &more);
        uitest::ClickAt(more);
        Check(Await([&] { return (panel_ = FindShowing(L"Pinned lineup")) != nullptr; }),
              "waiting for the lineup panel after \">\"");
        panelView_ = product::EngineWindowOf(panel_);
        Park();
    }

    // A visible window of the program whose page title starts with `prefix`.
    HWND FindShowing(const std::wstring& prefix) const {
        for (HWND window : program_.Windows()) {
            HWND view = IsWindowVisible(window) ? product::EngineWindowOf(window) : nullptr;
            if (view && WindowText(view).starts_with(prefix)) return window;
        }
        return nullptr;
    }

    // The pointer away from every window of the program.
    void Park() {
        const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
        uitest::MovePointer(POINT{width - 2, height - 2});
    }

    int OverlayHeight() const {
        RECT client{};
        GetClientRect(overlay_, &client);
        return client.bottom;
    }

    // One key press in the main page (soak.js), then its new title.
    std::wstring PageKey(WPARAM key, const std::wstring& what) {
        ++steps_;
        const std::wstring expected = L"soak " + std::to_wstring(steps_) + L" " + what;
        PostMessageW(mainView_, WM_KEYDOWN, key, 1);
        PostMessageW(mainView_, WM_KEYUP, key, 0xC0000001);
        std::wstring title;
        Check(Await([&] { return (title = WindowText(main_)).starts_with(expected); }),
              "waiting for the main page's answer \"" + Narrow(expected) + "\" (caption \"" + Narrow(title) + "\")");
        return title;
    }

    // Shows or hides the overlay: by a real ALT+E, or by the main page's own "showZB".
    void Toggle(bool byHotKey) {
        const bool was = IsWindowVisible(overlay_);
        const auto changed = [&] { return IsWindowVisible(overlay_) != was; };
        if (byHotKey) {
            uitest::PressKeys({VK_MENU}, 'E');
            // Each toggle moves the X input focus, and Wine then takes the keyboard state
            // from the X server, which has seen no key of ours: when that lands between the
            // injected ALT and E, ALT counts as up and the page gets a plain "e" instead of
            // the hotkey. A real keyboard goes through X and is never caught so. Such presses
            // are counted and printed; a toggle that a second press does not bring fails the run.
            if (!Await(changed, kPressAgainMs)) {
                ++pressesAgain_;
                uitest::PressKeys({VK_MENU}, 'E');
            }
        } else {
            PageKey('Z', L"toggled");
        }
        Check(Await(changed), [&] {
            // What tells a lost key from a program that stopped: whether its windows answer, who has the focus.
            std::string what = byHotKey ? "toggling the overlay with ALT+E" : "toggling the overlay with showZB";
            wchar_t front[128] = L"no window";
            if (HWND window = GetForegroundWindow()) GetWindowTextW(window, front, 128);
            std::string keysDown;
            for (const auto& [key, name] : {std::pair{VK_MENU, " ALT"}, {VK_CONTROL, " CTRL"}, {VK_SHIFT, " SHIFT"},
                                            {VK_LWIN, " WIN"}, {int{'E'}, " E"}})
                if (GetAsyncKeyState(key) & 0x8000) keysDown += name;
            what += " (toggle " + std::to_string(togglesDone_ + 1) + "; the overlay is " +
                    (IsWindowVisible(overlay_) ? "showing" : "hidden") + "; the main window " + Answers(main_) +
                    ", the overlay " + Answers(overlay_) + "; in front: \"" + Narrow(front) + "\"; keys down:" +
                    (keysDown.empty() ? " none" : keysDown) + "; ALT+E " +
                    (uitest::HotKeyFree(MOD_ALT, 'E') ? "held by no window" : "still held");
            what += std::string("; the main window is ") + (IsIconic(main_) ? "minimized" : "not minimized") +
                    ", the panel " + (IsWindowVisible(panel_) ? "showing" : "hidden");
            // One more toggle of the same kind tells a press that was lost from a program that no longer toggles.
            if (byHotKey)
                uitest::PressKeys({VK_MENU}, 'E');
            else
                PostMessageW(mainView_, WM_KEYDOWN, 'Z', 1), PostMessageW(mainView_, WM_KEYUP, 'Z', 0xC0000001);
            what += Await([&] { return IsWindowVisible(overlay_) != was; }, 5000) ? "; one more toggle changed it"
                                                                                  : "; one more toggle did nothing";
            if (!byHotKey) ++steps_;
            return what + ")";
        });
        ++togglesDone_;
    }

    static std::string Answers(HWND window) {
        DWORD_PTR ignored = 0;
        return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored) ? "answers messages"
                                                                                             : "does not answer messages";
    }

    void Hover(int index) {
        const Picture& picture = kPictures[index];
        POINT at{picture.left + 24, picture.top + 24};
        ClientToScreen(overlay_, &at);
        const std::wstring expected = std::wstring(L"Item recipes: ") + picture.item;
        const auto answered = [&] { return WindowText(overlayView_) == expected && OverlayHeight() == kExpandedHeight; };
        uitest::MovePointer(at);
        // Now and then under Wine a move gets no answer although the pointer is on the
        // picture; a second move of one pixel is answered at once. Such moves are
        // counted and printed; a hover that a second move does not bring fails the run.
        for (int retry = 0; retry < 3 && !Await(answered, 2000); ++retry) {
            if (retry == 0) ++movesAgain_;
            at.x += retry % 2 ? -1 : 1;
            uitest::MovePointer(at);
        }
        Check(Await(answered), [&] {
            // What a person would look at: the window under the pointer, and whether the program answers at all.
            wchar_t under[64] = L"";
            GetClassNameW(WindowFromPoint(at), under, 64);
            return "hover " + std::to_string(hoversDone_ + 1) + " on " + Narrow(picture.item) +
                   " (the overlay's page says \"" + Narrow(WindowText(overlayView_)) + "\", its height is " +
                   std::to_string(OverlayHeight()) + ", under the pointer: " + Narrow(under) + ", the overlay " +
                   Answers(overlay_) + ")";
        });
        ++hoversDone_;
    }

    void Fold() {
        Park();
        Check(Await([&] { return OverlayHeight() == kCollapsedHeight; }),
              "waiting for the overlay to fold after the pointer left");
    }

    void Lock() {
        const std::wstring title = PageKey('L', L"locked ");
        // "soak N locked DONE NAME": DONE calls taken, NAME the last lineup, which the panel's page now shows.
        const std::wstring rest = title.substr(title.find(L"locked ") + 7);
        const std::size_t space = rest.find(L' ');
        locksSent_ += kLocksPerKey;
        locksTaken_ += std::wcstol(rest.c_str(), nullptr, 10);
        const std::wstring shown = L"Pinned lineup: " + rest.substr(space + 1);
        Check(Await([&] { return WindowText(panelView_) == shown; }),
              "waiting for the lineup panel to show \"" + Narrow(shown) + "\"");
    }

    void Load() {
        PostMessageW(mainView_, WM_KEYDOWN, 'R', 1);
        PostMessageW(mainView_, WM_KEYUP, 'R', 0xC0000001);
        // Each load of the soak page gives itself a title of its own; the page's count starts anew.
        const std::wstring before = loadTitle_;
        Check(Await([&] {
                  loadTitle_ = WindowText(main_);
                  return loadTitle_.starts_with(L"Orvane soak ") && loadTitle_ != before;
              }),
              "waiting for page load " + std::to_string(loadsDone_ + 1));
        steps_ = 0;
        ++loadsDone_;
    }

    // Toggles come in pairs, hovers in runs on the showing overlay, then the calls and the load.
    void Round(long toggles, long hovers, long lockKeys, bool load) {
        Park();
        ULONGLONG t0 = GetTickCount64();
        for (long t = 0; t < toggles; ++t) Toggle(t % 4 < 2);
        if (!IsWindowVisible(overlay_)) Toggle(true);
        ULONGLONG t1 = GetTickCount64();
        toggleMs_ += t1 - t0;
        for (long h = 0; h < hovers; ++h) {
            picture_ = (picture_ + 1 + static_cast<int>(random_() % 7)) % 8;  // never the same picture twice
            Hover(picture_);
            if ((hoversDone_ % kHoversPerFold) == 0) Fold();
        }
        Fold();
        t0 = GetTickCount64();
        hoverMs_ += t0 - t1;
        for (long k = 0; k < lockKeys; ++k) Lock();
        t1 = GetTickCount64();
        lockMs_ += t1 - t0;
        if (load) Load();
        loadMs_ += GetTickCount64() - t1;
    }

    // Measured once two readings 300 ms apart agree on the object counts (the
    // program has put away what the last step made), or after 10 s.
    void Settle() {
        soak::ProcessCounts last = soak::CountsOf(Process());
        for (int i = 0; i < 33; ++i) {
            Sleep(300);
            const soak::ProcessCounts now = soak::CountsOf(Process());
            if (now.handles == last.handles && now.gdi == last.gdi && now.user == last.user) return;
            last = now;
        }
    }

    soak::ProcessCounts Measure() {
        Check(true, "measuring");
        return soak::CountsOf(Process());
    }

    // One line of figures with their bounds; false when one is past its bound.
    bool Print(int percent, const soak::ProcessCounts& now, ULONGLONG start) {
        const long handleBound = base_.handles + kHandleSlack, gdiBound = base_.gdi + kGdiSlack,
                   userBound = base_.user + kUserSlack;
        const double memoryBound = base_.privateMb + std::max(kMemorySlackMb, base_.privateMb * kMemorySlackShare);
        const bool handlesOk = now.handles <= handleBound, gdiOk = now.gdi <= gdiBound, userOk = now.user <= userBound,
                   memoryOk = now.privateMb <= memoryBound;
        if (percent == 0)
            std::printf("  done  handles (bound)   GDI (bound)   USER (bound)   private MB (bound)   minutes\n");
        std::printf("  %3d%%  %5ld (<=%5ld)%s %5ld (<=%5ld)%s %4ld (<=%4ld)%s %7.1f (<=%7.1f)%s %7.1f\n", percent,
                    now.handles, handleBound, handlesOk ? " " : "!", now.gdi, gdiBound, gdiOk ? " " : "!", now.user,
                    userBound, userOk ? " " : "!", now.privateMb, memoryBound, memoryOk ? " " : "!",
                    (GetTickCount64() - start) / 60000.0);
        std::fflush(stdout);
        return handlesOk && gdiOk && userOk && memoryOk;
    }

    ProcessDriver& program_;
    std::minstd_rand random_;
    HANDLE query_ = nullptr;
    long toggles_ = 0, hovers_ = 0, lockKeys_ = 0, loads_ = 0;
    long togglesDone_ = 0, hoversDone_ = 0, locksSent_ = 0, locksTaken_ = 0, loadsDone_ = 0;
    std::wstring loadTitle_;  // the title the main page gave itself at its last load
    long movesAgain_ = 0;  // hovers that needed a second move
    long pressesAgain_ = 0;  // ALT+E toggles that needed a second press
    ULONGLONG toggleMs_ = 0, hoverMs_ = 0, lockMs_ = 0, loadMs_ = 0;
    long steps_ = 0;  // the main page's count of key presses since its load
    int picture_ = 0;
    HWND main_ = nullptr, mainView_ = nullptr, overlay_ = nullptr, overlayView_ = nullptr, panel_ = nullptr,
         panelView_ = nullptr;
    soak::ProcessCounts base_;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 3) {
        std::fprintf(stderr, "usage: soak_driver FOLDER HOST [--scale S] [--seed N] [--only toggles|hovers|locks|loads]\n");
        return 2;
    }
    const std::wstring folder = argv[1], host = argv[2];
    double scale = 1.0;
    unsigned seed = 1;
    std::wstring only;
    for (int i = 3; i + 1 < argc; i += 2) {
        if (std::wstring(argv[i]) == L"--scale") scale = _wtof(argv[i + 1]);
        if (std::wstring(argv[i]) == L"--seed") seed = static_cast<unsigned>(_wtoi(argv[i + 1]));
        if (std::wstring(argv[i]) == L"--only") only = argv[i + 1];
    }
    if (!(scale > 0) || scale > 100) {
        std::fprintf(stderr, "soak: --scale must be above 0\n");
        return 2;
    }
    const std::wstring exe = folder + L"\\Quorvex.exe";
    if (!product::SetProgramHost(exe, host)) {
        std::fprintf(stderr, "soak: cannot point %s at the server\n", Narrow(exe).c_str());
        return 2;
    }
    ProcessDriver program(exe, folder);
    if (!program.Started()) {
        std::fprintf(stderr, "soak: cannot start %s\n", Narrow(exe).c_str());
        return 2;
    }
    try {
        Soak soak(program, scale, seed, only);
        return soak.Run();
    } catch (const Failure& failure) {
        std::printf("soak: FAILED: %s\n", failure.what());
        return 1;
    }
}
