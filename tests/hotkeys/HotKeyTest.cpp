// The overlay's hotkeys on a whole main window: posted WM_HOTKEY messages with
// every combination, and real key presses through SendInput, which reach the
// window only through the system's hotkey table.
#include "overlays/untCast.h"
#include "overlays/untEquip.h"
#include "tests/support/MainWindowSuite.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using mainsuite::MainWindowSuite;

constexpr UINT kQ = 0x51;
constexpr UINT kE = 0x45;

bool EquipShowing() { return frmEquip && frmEquip->Showing() && IsWindowVisible(frmEquip->Handle()); }

// Records the WM_HOTKEY messages that this thread takes from its queue, as
// their LParam (modifiers in the low word, key in the high word).
class HotKeyRecorder {
public:
    HotKeyRecorder() {
        seen_ = &messages_;
        hook_ = SetWindowsHookExW(WH_GETMESSAGE, Record, nullptr, GetCurrentThreadId());
    }
    ~HotKeyRecorder() {
        UnhookWindowsHookEx(hook_);
        seen_ = nullptr;
    }
    HotKeyRecorder(const HotKeyRecorder&) = delete;
    HotKeyRecorder& operator=(const HotKeyRecorder&) = delete;

    bool Hooked() const { return hook_ != nullptr; }
    const std::vector<LPARAM>& Messages() const { return messages_; }
    int Count(UINT modifiers, UINT key) const {
        int count = 0;
        for (LPARAM l : messages_) count += l == MAKELPARAM(modifiers, key) ? 1 : 0;
        return count;
    }

private:
    static LRESULT CALLBACK Record(int code, WPARAM wParam, LPARAM lParam) {
        const auto* msg = reinterpret_cast<const MSG*>(lParam);
        if (code == HC_ACTION && wParam == PM_REMOVE && msg->message == WM_HOTKEY && seen_)
            seen_->push_back(msg->lParam);
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    static inline std::vector<LPARAM>* seen_ = nullptr;
    std::vector<LPARAM> messages_;
    HHOOK hook_ = nullptr;
};

// A real press of the key with the given modifier keys held, as keyboard input.
void Press(std::vector<WORD> modifiers, WORD key) {
    std::vector<INPUT> inputs;
    auto add = [&](WORD vk, DWORD flags) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
        input.ki.dwFlags = flags;
        inputs.push_back(input);
    };
    for (WORD m : modifiers) add(m, 0);
    add(key, 0);
    add(key, KEYEVENTF_KEYUP);
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) add(*m, KEYEVENTF_KEYUP);
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

class HotKeys : public MainWindowSuite {};

TEST_F(HotKeys, FirstToggleShowsTheOverlayAtItsPlaceAndMakesTheHiddenPanel) {
    ASSERT_NE(frmEquip, nullptr) << "the main window's creation makes the overlay";
    ASSERT_EQ(frmCast, nullptr);
    ASSERT_FALSE(EquipShowing());

    PostMessageW(frmMain->Handle(), WM_HOTKEY, 0, MAKELPARAM(MOD_ALT, kQ));
    DispatchQueued();
    EXPECT_TRUE(EquipShowing());
    RECT place{};
    GetWindowRect(frmEquip->Handle(), &place);
    EXPECT_EQ(place.left, 20);
    EXPECT_EQ(place.top, 20);
    ASSERT_NE(frmCast, nullptr);
    EXPECT_FALSE(frmCast->Showing()) << "the panel is made, not shown";
    const TfrmCast* panel = frmCast;

    PostMessageW(frmMain->Handle(), WM_HOTKEY, 0, MAKELPARAM(MOD_ALT, kE));
    DispatchQueued();
    EXPECT_FALSE(EquipShowing());
    EXPECT_EQ(frmCast, panel) << "a panel that exists is kept";
}

TEST_F(HotKeys, OnlyAltQAndAltEToggleWhateverTheIdentifier) {
    struct Case {
        const char* what;
        WPARAM id;
        UINT modifiers;
        UINT key;
        bool toggles;
    };
    const Case cases[] = {
        {"ALT+Q", 0xC001, MOD_ALT, kQ, true},
        {"ALT+E", 0xC001, MOD_ALT, kE, true},
        {"ALT+Q under another identifier", 7, MOD_ALT, kQ, true},
        {"ALT+SHIFT+Q", 0xC001, MOD_ALT | MOD_SHIFT, kQ, false},
        {"CTRL+ALT+E", 0xC001, MOD_ALT | MOD_CONTROL, kE, false},
        {"WIN+ALT+E", 0xC001, MOD_ALT | MOD_WIN, kE, false},
        {"Q alone", 0xC001, 0, kQ, false},
        {"CTRL+Q", 0xC001, MOD_CONTROL, kQ, false},
        {"ALT+W", 0xC001, MOD_ALT, 'W', false},
        {"ALT+lower-case q code", 0xC001, MOD_ALT, 'q', false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool before = EquipShowing();
        PostMessageW(frmMain->Handle(), WM_HOTKEY, c.id, MAKELPARAM(c.modifiers, c.key));
        DispatchQueued();
        EXPECT_EQ(EquipShowing(), c.toggles ? !before : before);
    }
}

// Wine keeps one hotkey per window and identifier: the second registration,
// ALT+E, replaces ALT+Q (Windows keeps both). Real presses are tested for what
// the system holds; an ALT+Q that does arrive must toggle like a posted one.
TEST_F(HotKeys, RealPressesReachTheWindowThroughTheHotkeyTable) {
    HotKeyRecorder recorder;
    ASSERT_TRUE(recorder.Hooked());
    SetForegroundWindow(frmMain->Handle());
    DispatchQueued();

    // ALT+E, the registration every system holds, also serves as a marker:
    // once it has arrived, everything pressed before it has been handled.
    auto pressMarker = [&] {
        const int markers = recorder.Count(MOD_ALT, kE);
        Press({VK_MENU}, kE);
        return uitest::PumpUntil([&] { return recorder.Count(MOD_ALT, kE) > markers; }, 5000);
    };

    bool before = EquipShowing();
    ASSERT_TRUE(pressMarker()) << "ALT+E never arrived";
    EXPECT_EQ(EquipShowing(), !before);

    // Combinations with more modifiers do nothing.
    before = EquipShowing();
    const std::size_t seenBefore = recorder.Messages().size();
    Press({VK_MENU, VK_SHIFT}, kQ);
    Press({VK_CONTROL, VK_MENU}, kE);
    ASSERT_TRUE(pressMarker());
    EXPECT_EQ(recorder.Messages().size(), seenBefore + 1) << "only the marker is a hotkey";
    EXPECT_EQ(EquipShowing(), !before);

    // ALT+Q, followed by the marker.
    before = EquipShowing();
    Press({VK_MENU}, kQ);
    ASSERT_TRUE(pressMarker());
    const bool altQArrived = recorder.Count(MOD_ALT, kQ) > 0;
    RecordProperty("alt_q_registered", altQArrived ? "yes" : "no (one hotkey per window and identifier)");
    EXPECT_EQ(EquipShowing(), altQArrived ? before : !before) << "each arriving hotkey toggles once";
}

}  // namespace
