// The game watch on a whole main window, with real top-level windows titled as
// the game client's: each step ticks the watch and states where the overlay
// and the main window stand afterwards.
#include "overlays/untEquip.h"
#include "tests/support/MainWindowSuite.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using mainsuite::MainWindowSuite;

// Counts as showing only when the form exists, reports itself showing and its window is visible to
// the system, so a form that thinks it shows while its window is hidden counts as hidden.
bool EquipShowing() { return frmEquip && frmEquip->Showing() && IsWindowVisible(frmEquip->Handle()); }
// IsIconic returns a BOOL; comparing with FALSE gives a real bool for EXPECT_EQ against a step's
// expectation.
bool MainMinimized() { return IsIconic(frmMain->Handle()) != FALSE; }

// A stand-in for the game client's window: found by its title alone.
class GameWindow {
public:
    // The class is registered once per process through the function-local static, so every later
    // GameWindow reuses it; the windows are never given WS_VISIBLE or shown, and the steps still
    // expect the watch to act on them, so a hidden window with the right title is enough.
    GameWindow() {
        static const ATOM atom = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = DefWindowProcW;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"QuorvexTestGameClient";
            return RegisterClassW(&wc);
        }();
        (void)atom;
        window_ = CreateWindowExW(0, L"QuorvexTestGameClient", L"League of Legends (TM) Client", WS_OVERLAPPEDWINDOW,
                                  900, 100, 300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    // Destroying the window takes it out of the top-level windows, which the step where the client
    // closes depends on.
    ~GameWindow() { DestroyWindow(window_); }
    // Copying is deleted so one handle can never be destroyed twice.
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;
    HWND Handle() const { return window_; }

private:
    HWND window_ = nullptr;
};

class GameWatch : public MainWindowSuite {
protected:
    // The scripted steps tick the watch themselves; the timer's own ticks come last.
    void SetUp() override { frmMain->Timer_checkLOL->SetEnabled(false); }
    // Turns the timer back on so the suites that follow find the form as it was made.
    void TearDown() override { frmMain->Timer_checkLOL->SetEnabled(true); }

    // Calls the timer's handler directly, with the timer as sender, then dispatches whatever it
    // queued, so its effects are visible before a step checks them.
    static void Tick() {
        frmMain->Timer_checkLOL->OnTimer()(frmMain->Timer_checkLOL);
        DispatchQueued();
    }
    static void RestoreMain() {
        frmMain->SetWindowState(wsNormal);
        DispatchQueued();
    }
    static void HideEquip() {
        frmEquip->Hide();
        DispatchQueued();
    }
};

TEST_F(GameWatch, TheTimerIsTheFormsOwn) {
    ASSERT_NE(frmMain->Timer_checkLOL, nullptr);
    // 5000 ms, the five seconds in the last test's name; that test waits up to 10000, twice this
    // interval.
    EXPECT_EQ(frmMain->Timer_checkLOL->Interval(), 5000u);
    EXPECT_TRUE(static_cast<bool>(frmMain->Timer_checkLOL->OnTimer()));
}

TEST_F(GameWatch, ActsOncePerClientWindowWhileTheOverlayIsHidden) {
    struct Step {
        const char* what;
        std::function<void()> action;
        bool equipShowing;
        bool mainMinimized;
    };
    // Three owners let a new window be made before the old one is destroyed, so a client window
    // exists throughout and only its handle changes.
    std::unique_ptr<GameWindow> first, second, third;
    const Step steps[] = {
        {"no client window: nothing happens", [] {}, false, false},
        {"a client window opens: overlay up, main window down",
         [&] { first = std::make_unique<GameWindow>(); }, true, true},
        {"the same window on the next tick: nothing more", [] { RestoreMain(); }, true, false},
        {"the person hides the overlay: it stays hidden for that window", [] { HideEquip(); }, false, false},
        {"the client restarts with a new window: up again",
         [&] {
             second = std::make_unique<GameWindow>();
             first.reset();
         },
         true, true},
        {"a new window while the overlay shows: nothing happens",
         [&] {
             // Main is restored first so that a later minimize would show; the expected false
             // proves the new window is ignored while the overlay shows.
             RestoreMain();
             third = std::make_unique<GameWindow>();
             second.reset();
         },
         true, false},
        {"the person hides the overlay: the next tick acts on the new window", [] { HideEquip(); }, true, true},
        {"the client closes: nothing happens",
         [&] {
             // After the last window closes, the earlier step's effects are undone, so the tick
             // starts from a hidden overlay and a normal main window and must leave both that way.
             third.reset();
             RestoreMain();
             HideEquip();
         },
         false, false},
    };
    // Earlier tests may leave the main window minimized or the overlay up; both are reset so the
    // first step's false, false holds.
    RestoreMain();
    if (EquipShowing()) HideEquip();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.action();
        // Exactly one tick per step, so "nothing more" in a step means the watch did not act again
        // on a window it already handled.
        Tick();
        EXPECT_EQ(EquipShowing(), step.equipShowing);
        EXPECT_EQ(MainMinimized(), step.mainMinimized);
    }
}

TEST_F(GameWatch, TheTimerTicksEveryFiveSeconds) {
    // SetUp turned the timer off; only this test lets it run by itself.
    frmMain->Timer_checkLOL->SetEnabled(true);
    RestoreMain();
    if (EquipShowing()) HideEquip();
    GameWindow client;
    ASSERT_TRUE(uitest::PumpUntil([] { return EquipShowing(); }, 10000)) << "no tick acted on the client window";
    EXPECT_TRUE(MainMinimized());
    // Leaves the main window restored for the tests that follow.
    RestoreMain();
}

}  // namespace
