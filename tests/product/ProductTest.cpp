// The product end to end: Quorvex.exe with the project's Pellium.dll, showing
// the demo server's pages, driven from outside with real pointer input. A twin
// view of the same engine in this process lays out the same page at the same
// size, in the same state, and tells where its buttons are (wkeRunJSW); what
// each window's page shows is read from its title, which the engine gives its
// window as text. Screenshots of the three windows go to out/.
#include "ProcessDriver.h"
#include "tests/support/PointerInput.h"
#include "tests/support/ProgramSupport.h"
#include "tests/support/ProgramTally.h"
#include "tests/support/Screenshot.h"
#include "tests/support/UiTestSupport.h"
#include "wke/Wke.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using product::EngineWindowOf;
using product::SetProgramHost;

std::wstring Folder() { return ProgramFolder() + L"\\program"; }

int DemoServerPort() {
    std::ifstream in("demo-server.port");
    int port = 0;
    in >> port;
    return port;
}

// The visible top-level window of the program whose page's title starts with `prefix`.
HWND WindowShowing(const ProcessDriver& program, const std::wstring& prefix) {
    for (HWND w : program.Windows()) {
        HWND engine = EngineWindowOf(w);
        if (IsWindowVisible(w) && engine && WindowText(engine).starts_with(prefix)) return w;
    }
    return nullptr;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

RECT ScreenRect(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    return r;
}

LONG HeightOf(HWND w) { return ScreenRect(w).bottom - ScreenRect(w).top; }

// The window that has the keyboard focus in the thread of `w`, whichever process it is in.
HWND KeyboardFocusOf(HWND w) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(GetWindowThreadProcessId(w, nullptr), &info) ? info.hwndFocus : nullptr;
}

POINT ClientPoint(HWND w, int x, int y) {
    POINT p{x, y};
    ClientToScreen(w, &p);
    return p;
}

// The pages' one native function, as the program answers it, so that the twin's
// page takes the same state as the program's (it would show a note without it).
jsValue JS_CALL TwinCallCV(JScriptHandle es) {
    return wkeJSStringW(es, wkeJSToTempStringW(es, wkeJSParam(es, 1)));
}

// A windowless view of the same engine, at the size of the program's view, on the same page.
class TwinView {
public:
    TwinView(const std::wstring& url, int width, int height) {
        wkeJSBindFunction("_callCV", TwinCallCV, 1);
        view_ = wkeCreateWebView();
        wkeResize(view_, width, height);
        wkeLoadURLW(view_, url.c_str());
        loaded_ = uitest::PumpUntil([&] { return wkeIsLoadingCompleted(view_); }, 60000) &&
                  wkeIsLoadingSucceeded(view_);
    }
    ~TwinView() { wkeDestroyWebView(view_); }
    TwinView(const TwinView&) = delete;
    TwinView& operator=(const TwinView&) = delete;

    bool Loaded() const { return loaded_; }
    void Run(const std::wstring& script) { wkeRunJSW(view_, script.c_str()); }

    // The centre (client pixels) of the element that `expression` gives, or {-1, -1}.
    POINT CenterOf(const std::wstring& expression) {
        const std::wstring script = L"(function(){var e=" + expression +
                                    L"; if(!e) return ''; var r=e.getBoundingClientRect();"
                                    L"return Math.round(r.left+r.width/2)+','+Math.round(r.top+r.height/2);})()";
        const wchar_t* text = wkeJSToTempStringW(wkeGlobalExec(view_), wkeRunJSW(view_, script.c_str()));
        POINT p{-1, -1};
        if (text && *text) swscanf(text, L"%ld,%ld", &p.x, &p.y);
        return p;
    }

private:
    WkeViewHandle view_ = nullptr;
    bool loaded_ = false;
};

// Clicks a point of the program's view after checking that it lies in the view and nothing covers it.
::testing::AssertionResult ClickInView(HWND view, POINT client) {
    RECT inside{};
    GetClientRect(view, &inside);
    if (!PtInRect(&inside, client))
        return ::testing::AssertionFailure() << "the point " << client.x << "," << client.y << " is outside the view";
    const POINT at = ClientPoint(view, client.x, client.y);
    if (WindowFromPoint(at) != view)
        return ::testing::AssertionFailure() << "the point " << client.x << "," << client.y << " is covered";
    uitest::ClickAt(at);
    return ::testing::AssertionSuccess();
}

// Says how far the run got and when, so that a slow or stuck step shows in ctest's output.
class Steps {
public:
    void operator()(const char* what) const {
        std::fprintf(stderr, "[product] %5.1f s  %s\n",
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(), what);
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Waits until the view's page has painted what it shows now, then saves the window.
void Shot(HWND w, const wchar_t* name) {
    uitest::PumpFor(300);  // two of the program's 45 ms repaint ticks, and the copy to the screen
    CreateDirectoryW(QUORVEX_SCREENSHOT_DIR, nullptr);
    EXPECT_TRUE(uitest::SaveScreenshot(std::wstring(QUORVEX_SCREENSHOT_DIR) + L"\\" + name, ScreenRect(w))) << name;
}

// The program's copy, pointed at the demo server, and the engine in this process for the twin.
class Product : public ::testing::Test {
protected:
    void SetUp() override {
        const int port = DemoServerPort();
        ASSERT_GT(port, 0) << "the demo server fixture did not start";
        host_ = L"127.0.0.1:" + std::to_wstring(port);
        ASSERT_TRUE(SetProgramHost(Folder() + L"\\Quorvex.exe", host_));
        ASSERT_TRUE(WkeLoadLibrary(Folder() + L"\\Pellium.dll"));
        wkeInitialize();
    }
    void TearDown() override {
        wkeFinalize();
        WkeFreeLibrary();
    }

    std::wstring host_;
};

TEST_F(Product, MainPageOverlayAndLineupPanelTalkToEachOther) {
    const Steps step;
    // Where idle_probe.dll, once hooked into the program below, writes what woke it.
    const std::wstring tallyFile = Folder() + L"\\idle-tally.txt";
    SetEnvironmentVariableW(L"QUORVEX_IDLE_PROBE_OUT", tallyFile.c_str());
    ProcessDriver program(Folder() + L"\\Quorvex.exe", Folder());
    SetEnvironmentVariableW(L"QUORVEX_IDLE_PROBE_OUT", nullptr);
    ASSERT_TRUE(program.Started());
    // The main page came through the engine when the engine's window carries its title.
    HWND main = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (main = WindowShowing(program, L"Orvane")) != nullptr; }, 60s))
        << "no main window showing the main page";
    HWND mainView = EngineWindowOf(main);
    step("the main page is shown");
    SetForegroundWindow(main);
    RECT client{};
    GetClientRect(mainView, &client);
    const POINT away{client.right - 20, client.bottom - 20};

    TwinView twin(L"http://" + host_ + L"/Quorvex/", client.right, client.bottom);
    ASSERT_TRUE(twin.Loaded());

    // The main page's button calls _callCV("showZB"): the overlay comes up with its page.
    const POINT toggle = twin.CenterOf(L"document.getElementById('overlay')");
    ASSERT_GE(toggle.x, 0) << "the main page has no overlay button";
    ASSERT_TRUE(ClickInView(mainView, toggle));
    twin.Run(L"toggleOverlay()");
    HWND overlay = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (overlay = WindowShowing(program, L"Item recipes")) != nullptr; }, 60s))
        << "the overlay did not come up with its page";
    HWND overlayView = EngineWindowOf(overlay);
    step("the click brought the overlay up");

    // Resting on the third picture (tag 7) unfolds the overlay, whose page then shows that item.
    uitest::MovePointer(ClientPoint(overlay, 146 + 24, 47 + 24));
    EXPECT_TRUE(WaitUntil([&] { return WindowText(overlayView) == L"Item recipes: Mail Vest"; }, 60s))
        << "the overlay's page shows: " << Narrow(WindowText(overlayView));
    EXPECT_TRUE(WaitUntil([&] { return HeightOf(overlay) > 400; }, 20s)) << "the overlay did not unfold";
    Shot(overlay, L"product-overlay.png");
    step("the overlay shows the hovered item");

    // Away from the pictures the overlay folds again and uncovers the main page.
    uitest::MovePointer(ClientPoint(mainView, away.x, away.y));
    EXPECT_TRUE(WaitUntil([&] { return HeightOf(overlay) < 300; }, 20s)) << "the overlay did not fold";

    // Pinning the first lineup hands it to the program; ">" on the overlay opens the panel with it.
    const POINT pin = twin.CenterOf(L"document.querySelectorAll('.card button')[0]");
    ASSERT_GE(pin.x, 0) << "no pin button";
    ASSERT_TRUE(ClickInView(mainView, pin));
    twin.Run(L"pinLineup(0)");
    uitest::ClickAt(ClientPoint(overlay, 223 + 14, 1 + 14));
    HWND panel = nullptr;
    EXPECT_TRUE(
        WaitUntil([&] { return (panel = WindowShowing(program, L"Pinned lineup: Iron Vanguard")) != nullptr; }, 60s))
        << "the lineup panel did not show the pinned lineup";
    step("the panel shows the pinned lineup");
    uitest::MovePointer(ClientPoint(mainView, away.x, away.y));
    // The overlays stay on top of everything: the main window goes below them for its picture, as a person would drag it.
    const RECT main0 = ScreenRect(main);
    const LONG below = std::max(ScreenRect(overlay).bottom, panel ? ScreenRect(panel).bottom : 0) + 4;
    SetWindowPos(main, nullptr, main0.left, std::max(main0.top, below), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    Shot(main, L"product-main.png");
    if (panel) Shot(panel, L"product-panel.png");

    // Left alone with its three windows, the program wakes for its controls'
    // repaint tick (one 45 ms timer for the three) and the 5 s game watch, and
    // for nothing else: no caret, no fold timer, no repaint of an unchanged page.
    uitest::MovePointer(POINT{GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1});
    uitest::PumpFor(1500);  // the panel's push 1 s after its load, the fold, the repaints they set off
    {
        uitest::ProgramTally tally(program.Id(), GetWindowThreadProcessId(main, nullptr), QUORVEX_IDLE_PROBE, tallyFile);
        ASSERT_GT(tally.HookedThreads(), 0u) << "the probe could not be hooked into the program";
        uitest::PumpFor(3000);
        const std::wstring report = tally.Finish();
        ASSERT_FALSE(report.empty()) << "the probe in the program wrote no tally";
        unsigned long ticks = 0;
        for (const uitest::TallyLine& line : uitest::ParseTally(report)) {
            if (line.windowClass == L"TTimerWindow" && line.message == L"WM_TIMER") {
                if (line.text == L"shared timers") {
                    ticks += line.count;
                    continue;
                }
                if (line.count <= 1) continue;  // the game watch, once in 5 s
            }
            ADD_FAILURE() << "woken while idle: " << uitest::Utf8(line.how + L" " + line.windowClass + L" (" +
                                                                   line.topClass + L") " + line.message)
                          << " timer " << line.timer << ", " << line.count << " times";
        }
        EXPECT_GE(ticks, 20u) << "the repaint tick did not run";
        EXPECT_LE(ticks, 70u) << "more than one repaint tick every 45 ms";
    }
    step("idle, the program woke only for its repaint tick and the game watch");

    // By keyboard: after a click on the page's empty margin, Tab reaches the same
    // button first and Enter presses it: the overlay goes.
    ASSERT_TRUE(ClickInView(mainView, away));
    // Keys go where the focus is when they are sent: wait until the click has made it the engine window's.
    ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == main && KeyboardFocusOf(main) == mainView; }, 20s))
        << "the click did not give the main page the keyboard focus";
    uitest::PressKeys({}, VK_TAB);
    uitest::PressKeys({}, VK_RETURN);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(overlay); }, 20s)) << "Tab and Enter did not hide the overlay";
    step("Tab and Enter hid the overlay");

    // A confirmed quit ends the program cleanly.
    PostMessageW(main, WM_CLOSE, 0, 0);
    HWND box = program.WaitForWindow(L"提示", 30s);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(PressButton(box, L"OK"));
    EXPECT_EQ(program.WaitForExit(30s), 0u);
    step("the program ended");
}

}  // namespace
