// Two copies of Quorvex.exe side by side: the hotkeys belong to the first, the
// second gets none, and closing the second leaves the first's working. Real
// key presses go through the system's hotkey table; the press is ALT+E, the
// registration every system keeps (Wine keeps one hotkey per window and
// identifier, the last one registered).
#include "ProcessDriver.h"
#include "tests/support/UiTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;

namespace {

void PressAltE() { uitest::PressKeys({VK_MENU}, 'E'); }

// The copy's overlay: its top-level window placed at 20, 20.
HWND Overlay(const ProcessDriver& program) {
    for (HWND window : program.Windows()) {
        RECT place{};
        GetWindowRect(window, &place);
        if (place.left == 20 && place.top == 20) return window;
    }
    return nullptr;
}

bool OverlayShowing(const ProcessDriver& program) {
    const HWND overlay = Overlay(program);
    return overlay && IsWindowVisible(overlay);
}

// Confirms the quit box of a copy and waits for the copy to end.
DWORD Quit(ProcessDriver& program, HWND main) {
    PostMessageW(main, WM_CLOSE, 0, 0);
    const HWND box = program.WaitForWindow(L"\u63d0\u793a", 30s);
    if (!box || !PressButton(box, L"OK")) return STILL_ACTIVE;
    return program.WaitForExit(30s);
}

}  // namespace

TEST(SecondCopy, GetsNoHotkeysAndLeavesTheFirstCopysWorking) {
    SetEnvironmentVariableW(L"QUORVEX_ENGINE_LOG", nullptr);
    const std::wstring folder = ProgramFolder() + L"\\recording";
    // Global atoms outlive the processes that added them while the system runs.
    const bool atomBefore = GlobalFindAtomW(L"MyhotKey") != 0;

    ProcessDriver first(folder + L"\\Quorvex.exe", folder);
    const HWND firstMain = first.WaitForWindow(L"Orvane", 30s);
    ASSERT_NE(firstMain, nullptr);
    ProcessDriver second(folder + L"\\Quorvex.exe", folder);
    const HWND secondMain = second.WaitForWindow(L"Orvane", 30s);
    ASSERT_NE(secondMain, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return Overlay(first) && Overlay(second); }, 10s)) << "each copy makes its overlay";
    ASSERT_FALSE(OverlayShowing(first));
    ASSERT_FALSE(OverlayShowing(second));
    EXPECT_NE(GlobalFindAtomW(L"MyhotKey"), 0);

    // With the second copy in front, the press still reaches the first.
    SetForegroundWindow(secondMain);
    PressAltE();
    EXPECT_TRUE(WaitUntil([&] { return OverlayShowing(first); }, 10s)) << "the first copy keeps its hotkeys";
    PressAltE();
    EXPECT_TRUE(WaitUntil([&] { return !OverlayShowing(first); }, 10s));
    EXPECT_FALSE(OverlayShowing(second)) << "the second copy got no hotkeys";

    EXPECT_EQ(Quit(second, secondMain), 0u);
    EXPECT_NE(GlobalFindAtomW(L"MyhotKey"), 0) << "the second copy gave back only its own reference";

    SetForegroundWindow(firstMain);
    PressAltE();
    EXPECT_TRUE(WaitUntil([&] { return OverlayShowing(first); }, 10s)) << "closing the second copy left the hotkeys";

    EXPECT_EQ(Quit(first, firstMain), 0u);
    if (!atomBefore) EXPECT_EQ(GlobalFindAtomW(L"MyhotKey"), 0) << "the last copy gave the atom back";
}
