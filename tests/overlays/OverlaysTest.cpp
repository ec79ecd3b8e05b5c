// The equipment overlay and the lineup panel as the program makes them (the main
// window's creation makes the overlay), against the recording engine, driven by
// real pointer input: hover, fold, the ">" and "X" buttons, drags, and the
// lineup handed to the panel's page. The tests run in order on one main window.
#include "app/untMain.h"
#include "browser/WkeBrowserKind.h"
#include "overlays/untCast.h"
#include "overlays/untEquip.h"
#include "tests/support/MessageTally.h"
#include "tests/support/PointerInput.h"
#include "tests/support/Screenshot.h"
#include "tests/support/UiTestSupport.h"
#include "tests/support/ViewEngineLog.h"
#include "ui/Application.h"
#include "ui/FormLoader.h"
#include "ui/Style.h"
#include "wke/Wke.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using uitest::PumpFor;
using uitest::PumpUntil;

// Every overlay test expects the overlay's browser control to carry this address as its default
// and to load it on the first show. The panel loads the cast address in the same way.
constexpr wchar_t kEquipAddress[] = L"http://" QUORVEX_TEST_HOST L"/Quorvex/?equip";
constexpr wchar_t kCastAddress[] = L"http://" QUORVEX_TEST_HOST L"/Quorvex/?cast";
// The colour key that both overlay windows must report, as checked in ExpectOverlayWindow.
constexpr COLORREF kTeal = RGB(0, 128, 128);
// At 96 pixels per inch: the item panel, and the item panel with the page area.
constexpr int kCollapsed = 170;
// 170 + 485 = 655. The 485 is the unfolded page area in screen pixels; the scaling test at the end
// shows that it is added unscaled at every density (213 + 485 at 120 pixels per inch).
constexpr int kExpanded = 170 + 485;

// Returns the only child of the page area as a browser control. It gives nullptr when the page
// area holds no control, more than one control, or a control of another kind; the first test
// asserts that it is not null.
TWkeWebbrowser* EquipBrowser() {
    return frmEquip->pnl_wke->ControlCount() == 1 ? dynamic_cast<TWkeWebbrowser*>(frmEquip->pnl_wke->Controls(0))
                                                  : nullptr;
}

// Dereferences EquipBrowser without a check, so it may only be called after the first test has
// shown that the browser exists.
WkeViewHandle EquipView() { return EquipBrowser()->WebView().Handle(); }
WkeViewHandle CastView() { return frmCast->wke->WebView().Handle(); }

// Gives the outer rectangle in screen coordinates, frame included. That is why comparing its width
// with the client width shows that the overlay has no border.
RECT WindowRect(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

// A point of a control, in screen coordinates.
POINT At(TControl* control, int x, int y) { return control->ClientToScreen(POINT{x, y}); }
// For a 46 x 46 picture this is client point (23, 23), converted to the screen.
POINT CenterOf(TControl* control) { return At(control, control->Width() / 2, control->Height() / 2); }

// The fixed region covers both windows at their starting place: the overlay at 20 plus 280 and the
// panel's 538 reach x = 838, and 20 + 655 reaches y = 675, both within 900 x 720. All shots are
// taken before the drag test moves the windows.
void SaveShot(const wchar_t* name) {
    PumpFor(150);  // every window painted
    const std::wstring path = std::wstring(QUORVEX_SCREENSHOT_DIR) + L"/" + name;
    EXPECT_TRUE(uitest::SaveScreenshot(path, RECT{0, 0, 900, 720})) << "could not save a screenshot";
}

// Borderless, always on top, translucent with the teal key, owned by the desktop.
void ExpectOverlayWindow(HWND window, BYTE alpha) {
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    const LONG exStyle = GetWindowLongW(window, GWL_EXSTYLE);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_FALSE(style & (WS_CAPTION | WS_THICKFRAME));
    EXPECT_TRUE(exStyle & WS_EX_TOPMOST);
    ASSERT_TRUE(exStyle & WS_EX_LAYERED);
    COLORREF key = 0;
    BYTE value = 0;
    DWORD flags = 0;
    // Both flags must be set, so both the alpha value and the key are checked below.
    ASSERT_TRUE(GetLayeredWindowAttributes(window, &key, &value, &flags));
    EXPECT_EQ(flags, static_cast<DWORD>(LWA_ALPHA | LWA_COLORKEY));
    EXPECT_EQ(value, alpha);
    EXPECT_EQ(key, kTeal);
    // The desktop as owner leaves the window without an owner of this program.
    const HWND owner = GetWindow(window, GW_OWNER);
    // Either answer means that no window of the program owns the overlay.
    EXPECT_TRUE(owner == nullptr || owner == GetDesktopWindow()) << owner;
}

// Watches the mouse messages that this thread takes from its queue, in any
// loop (the system's move loop included): a driver on another thread can wait
// for each one to be taken before it sends the next, so that none is merged.
class InputWatch {
public:
    // Resets the shared static counts, so every watch starts from zero. DragBy builds one without
    // a target and reads only the last move position and the press and release counts.
    explicit InputWatch(HWND moveTarget = nullptr) {
        State().target = moveTarget;
        State().moves = 0;
        State().downs = 0;
        State().ups = 0;
        State().lastMove = 0;
        // A WH_GETMESSAGE hook on this thread sees each message that any loop on the thread takes,
        // including the system's modal move loop. A hook in the test's own pump alone would miss
        // those messages.
        FHook = SetWindowsHookExW(WH_GETMESSAGE, Hook, nullptr, GetCurrentThreadId());
    }
    // Unhooks, but the static state outlives the watch. Only one watch may be alive at a time: a
    // second one would reset the counts and count every message twice.
    ~InputWatch() { UnhookWindowsHookEx(FHook); }
    InputWatch(const InputWatch&) = delete;
    InputWatch& operator=(const InputWatch&) = delete;

    // Mouse moves taken for the target window.
    int Moves() const { return State().moves; }
    int Downs() const { return State().downs; }
    int Ups() const { return State().ups; }
    // The stored point is the message's pt, which is in screen coordinates, so `at` must be in
    // screen coordinates too.
    bool LastMoveAt(POINT at) const { return State().lastMove == Pack(at); }

private:
    // Atomic members, because the hook writes them on the UI thread while DragBy's driver thread
    // polls them.
    struct Seen {
        std::atomic<HWND> target{nullptr};
        std::atomic<int> moves{0}, downs{0}, ups{0};
        std::atomic<long long> lastMove{0};
    };
    // A function-local static, because the hook is a plain static function with no object through
    // which to reach the watch.
    static Seen& State() {
        static Seen seen;
        return seen;
    }
    // x goes into the high 32 bits and y, as unsigned, into the low 32 bits, so a negative y does
    // not spread into x. For example, (3, -1) packs to 0x00000003FFFFFFFF. A reset value of 0
    // equals the packed origin.
    static long long Pack(POINT at) { return (static_cast<long long>(at.x) << 32) | static_cast<unsigned>(at.y); }
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
        const auto* msg = reinterpret_cast<const MSG*>(lParam);
        // Only PM_REMOVE is counted. A peek that leaves a message queued would otherwise count
        // that message again when it is finally taken.
        if (code == HC_ACTION && wParam == PM_REMOVE) {
            Seen& seen = State();
            if (msg->message == WM_MOUSEMOVE) {
                if (msg->hwnd == seen.target) ++seen.moves;
                // The last move position is updated for moves to any window, while the move count
                // is only for the target.
                seen.lastMove = Pack(msg->pt);
            }
            if (msg->message == WM_LBUTTONDOWN) ++seen.downs;
            if (msg->message == WM_LBUTTONUP) ++seen.ups;
        }
        // Passes every message on unchanged; the hook only observes.
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    HHOOK FHook = nullptr;
};

// True while the thread runs the system's loop that moves a window with the pointer.
bool InMoveLoop(DWORD thread) {
    // cbSize must be filled in before GetGUIThreadInfo is called.
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    return GetGUIThreadInfo(thread, &info) && (info.flags & GUI_INMOVESIZE);
}

// A press, a move in steps and a release from a second thread, while this
// thread pumps messages: a drag runs the system's move loop inside the press's
// handler. Each message is taken before the next is sent.
void DragBy(POINT from, int dx, int dy) {
    // The UI thread's id is taken here, because the move-loop check below must name this thread
    // explicitly.
    const DWORD uiThread = GetCurrentThreadId();
    // Created on this thread so that the hook watches this thread's queue; the driver only reads
    // the atomics.
    InputWatch watch;
    std::atomic<bool> done{false};
    std::atomic<const char*> missed{nullptr};
    std::thread driver([&] {
        // Polls every 5 ms for up to 5 s. On a timeout it records only the first step that was
        // missed and returns, so the driver carries on with the remaining input instead of
        // hanging, and the UI thread can report the step by name.
        const auto waitFor = [&](const char* what, const auto& taken) {
            const ULONGLONG deadline = GetTickCount64() + 5000;
            while (!taken()) {
                if (GetTickCount64() > deadline) {
                    if (!missed) missed = what;
                    return;
                }
                Sleep(5);
            }
        };
        POINT now{};
        GetCursorPos(&now);
        // Skipped when the pointer already rests on the press point, so the wait is only ever for
        // a move that was actually sent.
        if (now.x != from.x || now.y != from.y) {
            uitest::MovePointer(from);
            waitFor("the move to the press", [&] { return watch.LastMoveAt(from); });
        }
        uitest::PressLeft();
        waitFor("the press", [&] { return watch.Downs() > 0; });
        for (int step = 1; step <= 4; ++step) {
            // Integer steps for dx = 40 and dy = 30 are (10, 7), (20, 15), (30, 22), (40, 30).
            // Multiplying before dividing makes the fourth step land exactly on from + (dx, dy).
            const POINT to{from.x + dx * step / 4, from.y + dy * step / 4};
            uitest::MovePointer(to);
            // Waiting for each move to be taken keeps queued moves from being merged into one,
            // which would skip steps of the drag.
            waitFor("a move", [&] { return watch.LastMoveAt(to); });
        }
        uitest::ReleaseLeft();
        waitFor("the release", [&] { return watch.Ups() > 0; });
        done = true;
    });
    // The press's handler runs the move loop from inside this pump, so the condition is checked
    // again only after that loop returns. The drag counts as finished only once the driver is done
    // and the thread has left the loop.
    const bool finished = PumpUntil([&] { return done && !InMoveLoop(uiThread); }, 30000);
    // Joined before `missed` is read, so the driver has stopped even when the pump gave up.
    driver.join();
    EXPECT_TRUE(finished) << "the drag did not end";
    EXPECT_EQ(missed.load(), nullptr) << missed.load() << " was not taken in time";
    PumpFor(50);
}

// Hovers a picture with the pointer and waits for the overlay to unfold.
void HoverPicture(TImage* picture) {
    // The picture's Tag is the number that the page's changeEquip receives.
    const std::wstring call = L"wkeRunJSW changeEquip(" + std::to_wstring(picture->Tag()) + L")";
    // Counts from the current total, so calls made by earlier tests cannot satisfy the wait.
    const int before = viewengine::Count(call);
    uitest::MovePointer(CenterOf(picture));
    // Waits for a new page call, not only for the resize. The view must therefore already exist,
    // so this helper is used only after the first show.
    ASSERT_TRUE(PumpUntil([&] { return viewengine::Count(call) > before; })) << "no hover on tag " << picture->Tag();
    EXPECT_EQ(frmEquip->ClientHeight(), kExpanded);
}

// Moves the pointer off the pictures onto the title bar's caption and waits for the fold.
void FoldOverlay() {
    // The title bar is 30 pixels high, so (40, 15) lies on it and away from every picture; leaving
    // the picture starts the fold timer.
    uitest::MovePointer(At(frmEquip->pnl_tool, 40, 15));
    ASSERT_TRUE(PumpUntil([] { return frmEquip->ClientHeight() == kCollapsed; }));
}

void ClickButton(TControl* button) {
    // The short pump lets the click's handlers run before the test looks at the windows.
    uitest::ClickAt(CenterOf(button));
    PumpFor(30);
}

class Overlays : public ::testing::Test {
protected:
    // Runs once for the whole suite. The engine library is loaded and the browser kind registered
    // before the main window is created, and creating the main window also makes the overlay.
    static void SetUpTestSuite() {
        ASSERT_TRUE(WkeLoadLibrary(L"view_engine.dll"));
        RegisterWkeBrowserKind();
        // The program's look, as its start-up selects it.
        EXPECT_TRUE(TStyleManager::TrySetStyle(L"Windows10 SlateGray", false));
        // Nothing of another test program may sit under the pointer.
        uitest::MovePointer(POINT{1590, 990});
        viewengine::ClearLog();
        Application->CreateForm(frmMain);
    }

    static void TearDownTestSuite() {
        // Tears down in the reverse order of setup: forms first, then the style, then the engine
        // library.
        Application->DestroyComponents();
        TStyleManager::ResetStyle();
        WkeFreeLibrary();
    }

    // Clears any pinned lineup so that it cannot reach the panel's page in a later test.
    void TearDown() override { CurrentCast.clear(); }
};

TEST_F(Overlays, TheMainWindowMakesTheOverlayHiddenAt20x20) {
    ASSERT_NE(frmEquip, nullptr);
    EXPECT_EQ(frmEquip->Owner(), frmMain);
    // The main window has not been shown yet; TheFirstShow shows it.
    EXPECT_FALSE(frmMain->Visible()) << "all of this holds before the main window is first shown";
    ASSERT_TRUE(frmEquip->HandleAllocated()) << "the overlay's window is made at creation";
    const HWND window = frmEquip->Handle();
    EXPECT_FALSE(IsWindowVisible(window));
    const RECT rect = WindowRect(window);
    EXPECT_EQ(rect.left, 20);
    EXPECT_EQ(rect.top, 20);
    ExpectOverlayWindow(window, 240);
    // The main window does not own the overlay, which is why minimizing the main window later
    // leaves the overlay on screen.
    EXPECT_NE(GetWindow(window, GW_OWNER), frmMain->Handle());

    TWkeWebbrowser* browser = EquipBrowser();
    ASSERT_NE(browser, nullptr) << "the page area holds the browser control made at run time";
    EXPECT_EQ(browser->Owner(), frmEquip);
    EXPECT_EQ(browser->Align(), alClient);
    EXPECT_EQ(browser->UserAgent(), frmMain->wke->UserAgent());
    EXPECT_EQ(browser->DefaultUrl(), kEquipAddress);
    // The engine view comes into being only on the first show, so there is no page to call before
    // then.
    EXPECT_FALSE(browser->WebView()) << "no engine view before the first show";
    EXPECT_EQ(viewengine::CountLines(viewengine::Log(), L"wkeLoadURLW"), 0);

    // The fold timer starts stopped. The panel form is made only by the first click on the ">"
    // button.
    EXPECT_FALSE(frmEquip->tmrHide->Enabled());
    EXPECT_EQ(frmCast, nullptr) << "the panel comes on first need";
}

TEST_F(Overlays, TheOverlayIsBuiltFromItsFormResource) {
    // Places as laid out at 96 pixels per inch, aligned controls included.
    const struct {
        const wchar_t* name;
        const wchar_t* parent;
        int left, top, width, height, tag;
    } components[] = {
        {L"pnl_equip", L"frmEquip", 0, 0, 280, 170, 0},   {L"pnl_tool", L"pnl_equip", 0, 0, 280, 30, 0},
        {L"btnCLose", L"pnl_tool", 251, 1, 28, 28, 0},    {L"btnMain", L"pnl_tool", 223, 1, 28, 28, 0},
        {L"pnlEquip_5", L"pnl_equip", 19, 47, 48, 48, 0}, {L"imgEquip_5", L"pnlEquip_5", 1, 1, 46, 46, 5},
        {L"Panel1", L"pnl_equip", 82, 47, 48, 48, 0},     {L"Image1", L"Panel1", 1, 1, 46, 46, 6},
        {L"Panel2", L"pnl_equip", 146, 47, 48, 48, 0},    {L"Image2", L"Panel2", 1, 1, 46, 46, 7},
        {L"Panel3", L"pnl_equip", 210, 47, 48, 48, 0},    {L"Image3", L"Panel3", 1, 1, 46, 46, 8},
        {L"Panel7", L"pnl_equip", 19, 105, 48, 48, 0},    {L"Image7", L"Panel7", 1, 1, 46, 46, 9},
        {L"Panel4", L"pnl_equip", 82, 105, 48, 48, 0},    {L"Image4", L"Panel4", 1, 1, 46, 46, 10},
        {L"Panel5", L"pnl_equip", 146, 105, 48, 48, 0},   {L"Image5", L"Panel5", 1, 1, 46, 46, 11},
        {L"Panel6", L"pnl_equip", 210, 105, 48, 48, 0},   {L"Image6", L"Panel6", 1, 1, 46, 46, 12},
    };
    for (const auto& expected : components) {
        SCOPED_TRACE(std::string(expected.name, expected.name + wcslen(expected.name)));
        // A name that is missing, or that belongs to a component which is not a control, ends this
        // row through the ASSERT.
        auto* control = dynamic_cast<TControl*>(frmEquip->FindComponent(expected.name));
        ASSERT_NE(control, nullptr);
        ASSERT_NE(control->Parent(), nullptr);
        EXPECT_EQ(control->Parent()->Name(), expected.parent);
        EXPECT_EQ(control->BoundsRect().left, expected.left);
        EXPECT_EQ(control->BoundsRect().top, expected.top);
        EXPECT_EQ(control->Width(), expected.width);
        EXPECT_EQ(control->Height(), expected.height);
        EXPECT_EQ(control->Tag(), expected.tag);
        if (auto* picture = dynamic_cast<TImage*>(control)) {
            // The spatula's picture is the smaller one; every picture is drawn at 46 x 46.
            EXPECT_EQ(picture->Picture().Width(), expected.tag == 12 ? 54 : 60);
            const RECT drawn = picture->DestRect();
            EXPECT_EQ(drawn.right - drawn.left, 46);
            EXPECT_EQ(drawn.bottom - drawn.top, 46);
            EXPECT_TRUE(picture->OnMouseMove && picture->OnMouseLeave);
        } else if (expected.parent == std::wstring(L"pnl_equip") && expected.width == 48) {
            EXPECT_EQ(control->Color(), clLime) << "the 1-pixel frame around the picture";
        }
    }
    // Compared as the stored colour values.
    EXPECT_EQ(frmEquip->pnl_equip->Color(), 2631467);
    EXPECT_EQ(frmEquip->pnl_tool->Color(), 2697260);
    EXPECT_EQ(frmEquip->pnl_tool->Caption(), L"ALT + Q 显示/隐藏");
    EXPECT_EQ(frmEquip->pnl_tool->BevelOuter(), bvSpace);
    EXPECT_EQ(frmEquip->pnl_tool->Font().Name(), L"Verdana");
    for (TBitBtn* button : {frmEquip->btnCLose, frmEquip->btnMain}) {
        EXPECT_FALSE(button->TabStop());
        // A negative font height gives the character height in pixels.
        EXPECT_EQ(button->Font().Height(), -13);
    }
    EXPECT_EQ(frmEquip->btnCLose->Caption(), L"X");
    EXPECT_EQ(frmEquip->btnMain->Caption(), L">");
}

TEST_F(Overlays, AHoverBeforeThePageExistsResizesAndCallsNothing) {
    ASSERT_FALSE(EquipBrowser()->WebView());
    // The pictures have no windows before the first show: the messages go to the controls.
    frmEquip->Image2->Perform(WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
    EXPECT_EQ(frmEquip->ClientHeight(), kExpanded);
    EXPECT_EQ(viewengine::CountLines(viewengine::Log(), L"wkeRunJSW"), 0);

    // The leave handler is called directly for the same reason: there is no window to leave.
    frmEquip->Image2->OnMouseLeave(frmEquip->Image2);
    EXPECT_TRUE(frmEquip->tmrHide->Enabled());
    EXPECT_EQ(frmEquip->tmrHide->Interval(), 300u);
    // The fold still happens while the overlay is hidden, so the first show finds it collapsed.
    EXPECT_TRUE(PumpUntil([] { return frmEquip->ClientHeight() == kCollapsed; })) << "the fold runs while hidden";
}

TEST_F(Overlays, TheFirstShowIsCollapsedAndLoadsTheOverlaysPage) {
    // The main window is shown first, and the log is cleared after it, so only the overlay's own
    // calls are checked.
    frmMain->Show();
    PumpFor(100);
    viewengine::ClearLog();
    frmEquip->Show();  // as the overlay toggle does
    PumpFor(100);

    ASSERT_TRUE(IsWindowVisible(frmEquip->Handle()));
    EXPECT_EQ(frmEquip->ClientWidth(), 280);
    EXPECT_EQ(frmEquip->ClientHeight(), kCollapsed);
    const RECT rect = WindowRect(frmEquip->Handle());
    EXPECT_EQ(rect.left, 20);
    EXPECT_EQ(rect.top, 20);
    // Window width equal to client width means the window has no frame.
    EXPECT_EQ(rect.right - rect.left, 280) << "no border around the client area";
    // While folded, the page area has no height at all.
    EXPECT_EQ(frmEquip->pnl_wke->Height(), 0);

    ASSERT_NE(EquipView(), nullptr);
    const std::vector<std::wstring> log = viewengine::Log();
    const int agent = viewengine::Find(log, L"wkeSetUserAgentW ");
    const int load = viewengine::Find(log, L"wkeLoadURLW ");
    ASSERT_GE(agent, 0);
    ASSERT_GE(load, 0);
    EXPECT_EQ(log[static_cast<std::size_t>(agent)], L"wkeSetUserAgentW " + frmMain->wke->UserAgent());
    EXPECT_EQ(log[static_cast<std::size_t>(load)], std::wstring(L"wkeLoadURLW ") + kEquipAddress);
    // The user agent is set before the page is asked for, so the request carries it.
    EXPECT_LT(agent, load);
    EXPECT_EQ(viewengine::CountLines(log, L"wkeLoadURLW"), 1);
    SaveShot(L"overlay-collapsed.png");
}

TEST_F(Overlays, HoveringAPictureUnfoldsThePageAreaAndAsksForItsItem) {
    // Reading order of the grid; the control names do not follow it.
    const struct {
        // Pointers to members let the table list the pictures in grid order, whatever their names.
        TImage* TfrmEquip::*picture;
        int tag;
    } grid[] = {
        {&TfrmEquip::imgEquip_5, 5}, {&TfrmEquip::Image1, 6}, {&TfrmEquip::Image2, 7}, {&TfrmEquip::Image3, 8},
        {&TfrmEquip::Image7, 9},     {&TfrmEquip::Image4, 10}, {&TfrmEquip::Image5, 11}, {&TfrmEquip::Image6, 12},
    };
    for (const auto& cell : grid) {
        TImage* picture = frmEquip->*cell.picture;
        SCOPED_TRACE(picture->Name());
        ASSERT_EQ(picture->Tag(), cell.tag);
        HoverPicture(picture);
        EXPECT_EQ(frmEquip->pnl_wke->Height(), 485);
        EXPECT_EQ(EquipBrowser()->Height(), 485) << "the page fills the unfolded area";
        EXPECT_FALSE(frmEquip->tmrHide->Enabled());
        if (cell.tag == 7) SaveShot(L"overlay-expanded.png");
    }
    // The pointer rests on the last picture: the leave of the one before must not fold it.
    PumpFor(900);
    EXPECT_EQ(frmEquip->ClientHeight(), kExpanded);
    FoldOverlay();
}

TEST_F(Overlays, EveryMouseMoveOverAPictureCallsThePageOnce) {
    TImage* picture = frmEquip->Image3;
    HoverPicture(picture);
    const std::wstring call = L"wkeRunJSW changeEquip(8)";
    const int before = viewengine::Count(call);
    // Targeted at the picture's own window, so only moves delivered to that window are counted.
    InputWatch moves(picture->Handle());
    for (int step = 0; step < 4; ++step) {
        // The points (8, 12), (17, 19), (26, 26) and (35, 33) all lie inside the 46 x 46 picture,
        // and each differs from the last, so every step is a real move.
        uitest::MovePointer(At(picture, 8 + step * 9, 12 + step * 7));
        // Waits until step + 1 moves have been taken before sending the next, so no two moves are
        // merged.
        ASSERT_TRUE(PumpUntil([&] { return moves.Moves() > step; }));
    }
    PumpFor(100);
    EXPECT_GE(moves.Moves(), 4);
    // Compares with taken move messages rather than with the four moves sent, since the pointer's
    // arrival may add one.
    EXPECT_EQ(viewengine::Count(call) - before, moves.Moves()) << "one page call per mouse-move message";
    FoldOverlay();
}

TEST_F(Overlays, LeavingThePicturesFoldsTheOverlay300msLater) {
    const struct {
        const char* where;
        TPanel* TfrmEquip::*control;
        int x, y;
    } targets[] = {
        {"the gap between two pictures", &TfrmEquip::pnl_equip, 202, 71},
        {"the title bar", &TfrmEquip::pnl_tool, 60, 15},
        {"the page area", &TfrmEquip::pnl_wke, 140, 200},
    };
    for (const auto& target : targets) {
        SCOPED_TRACE(target.where);
        HoverPicture(frmEquip->Image2);
        uitest::MovePointer(At(frmEquip->*target.control, target.x, target.y));
        ASSERT_TRUE(PumpUntil([] { return frmEquip->tmrHide->Enabled(); })) << "no leave";
        const ULONGLONG left = GetTickCount64();
        ASSERT_TRUE(PumpUntil([] { return frmEquip->ClientHeight() == kCollapsed; }));
        // 270 rather than 300 leaves room for timer granularity.
        EXPECT_GE(GetTickCount64() - left, 270u) << "folded before 300 ms";
        // One fold per leave: the timer stops with it and wakes the program no more.
        EXPECT_FALSE(frmEquip->tmrHide->Enabled());
        // The tally is read through MessageTally's instance once it has stopped. No WM_TIMER for
        // the timer's window during a full second shows that the timer is really off, not only
        // flagged disabled.
        uitest::ThreadTally tally;
        PumpFor(1000);
        uitest::MessageTally::Instance().Stop();
        EXPECT_EQ(uitest::MessageTally::Instance().CountFor(frmEquip->tmrHide->WindowHandle(), WM_TIMER), 0u)
            << uitest::Utf8(uitest::MessageTally::Instance().Report());
        EXPECT_EQ(frmEquip->ClientHeight(), kCollapsed);
    }
    HoverPicture(frmEquip->Image2);
    EXPECT_FALSE(frmEquip->tmrHide->Enabled());
    FoldOverlay();
}

TEST_F(Overlays, MovingToTheNextPictureWithin300msKeepsTheOverlayUnfolded) {
    HoverPicture(frmEquip->Image2);
    int lowest = frmEquip->ClientHeight();
    // Records the lowest height seen at each pump and always answers false, so it observes without
    // ever ending a wait.
    const auto watch = [&] {
        lowest = std::min(lowest, frmEquip->ClientHeight());
        return false;
    };
    uitest::MovePointer(At(frmEquip->pnl_equip, 202, 71));  // the gap between tags 7 and 8
    ASSERT_TRUE(PumpUntil([&] { return watch() || frmEquip->tmrHide->Enabled(); }));
    const ULONGLONG left = GetTickCount64();
    uitest::MovePointer(CenterOf(frmEquip->Image3));
    ASSERT_TRUE(PumpUntil([&] { return watch() || viewengine::Count(L"wkeRunJSW changeEquip(8)") > 0; }));
    const ULONGLONG arrived = GetTickCount64();
    // A 400 ms wait outlasts the 300 ms delay; watch never ends it early.
    PumpUntil(watch, 400);  // longer than the fold delay: a countdown left running would show now
    // If crossing the gap took more than 250 ms, a fold could rightly come before the arrival, so
    // the test skips instead of failing.
    if (arrived - left > 250) GTEST_SKIP() << "the machine took " << arrived - left << " ms to cross the gap";
    EXPECT_EQ(lowest, kExpanded);
    EXPECT_EQ(frmEquip->ClientHeight(), kExpanded);
    FoldOverlay();
}

TEST_F(Overlays, APageWithoutChangeEquipChangesNothingInTheOverlay) {
    // What a page whose function is missing answers: no value at all.
    const auto answer = viewengine::Export<void (*)(jsValue)>("ViewEngineSetScriptResult");
    // Zero here is the "no value" answer that the file's comment describes.
    answer(0);
    HoverPicture(frmEquip->Image1);
    EXPECT_FALSE(frmEquip->tmrHide->Enabled());
    FoldOverlay();
    EXPECT_FALSE(frmEquip->tmrHide->Enabled()) << "the fold stops the timer";
    // Set back to a nonzero result, so that later tests, which share the recording engine, do not
    // run with the empty answer.
    answer(0x0123456789AB);
}

TEST_F(Overlays, TheMainButtonOpensThePanelAtTheOverlaysRightEdge) {
    ASSERT_EQ(frmEquip->ClientHeight(), kCollapsed);
    viewengine::ClearLog();
    ClickButton(frmEquip->btnMain);
    ASSERT_TRUE(PumpUntil([] { return frmCast && frmCast->Visible(); }));
    // The ">" button on the overlay creates the panel, and the panel's owner is the overlay.
    EXPECT_EQ(frmCast->Owner(), frmEquip) << "the button that creates the panel owns it";

    const RECT overlay = WindowRect(frmEquip->Handle());
    const RECT panel = WindowRect(frmCast->Handle());
    // The panel sits flush against the overlay's right edge, at the same top.
    EXPECT_EQ(panel.left, overlay.right);
    EXPECT_EQ(panel.top, overlay.top);
    EXPECT_EQ(frmCast->ClientWidth(), 538);
    // The panel matches the overlay's current height: 170 here, because the overlay is folded.
    EXPECT_EQ(frmCast->ClientHeight(), frmEquip->ClientHeight());
    ExpectOverlayWindow(frmCast->Handle(), 250);
    EXPECT_TRUE(IsWindowVisible(frmEquip->Handle()));

    // The first push found no page yet; the page is asked for, without lasting cookies.
    const std::vector<std::wstring> log = viewengine::Log();
    // The lineup push found no page yet, so no changeCast call was made.
    EXPECT_EQ(viewengine::CountLines(log, L"wkeRunJSW changeCast"), 0);
    ASSERT_NE(CastView(), nullptr);
    const int agent = viewengine::Find(log, L"wkeSetUserAgentW " + frmMain->wke->UserAgent());
    const int cookies = viewengine::Find(log, L"wkeSetCookieEnabled 0");
    const int load = viewengine::Find(log, L"wkeLoadURLW ");
    ASSERT_GE(load, 0);
    EXPECT_EQ(log[static_cast<std::size_t>(load)], std::wstring(L"wkeLoadURLW ") + kCastAddress);
    EXPECT_EQ(viewengine::CountLines(log, L"wkeLoadURLW"), 1);
    EXPECT_GE(agent, 0);
    EXPECT_GE(cookies, 0);
    EXPECT_LT(agent, load);
    // Cookies are switched off before the request, so none last.
    EXPECT_LT(cookies, load);
    EXPECT_EQ(frmCast->pnl_tool->Caption(), L"") << "no title before the page reports one";
}

TEST_F(Overlays, ThePanelsPageGetsTheLineupOnceASecondAfterItsFirstLoadFinish) {
    ASSERT_NE(frmCast, nullptr);
    const auto finish = viewengine::Export<void (*)(WkeViewHandle, const wchar_t*, int, const wchar_t*)>(
        "ViewEngineFireLoadingFinish");
    viewengine::ClearLog();
    // The first finish arms a one-second push; the second finish at about 400 ms does not restart
    // it. The push is therefore expected about 1000 ms after `first`, and the check allows 950 to
    // 1390 ms.
    const ULONGLONG first = GetTickCount64();
    // A failed load arms the push as well; a second finish within the second does not restart it.
    finish(CastView(), kCastAddress, WKE_LOADING_FAILED, L"net::ERR_CONNECTION_REFUSED");
    EXPECT_TRUE(frmCast->tmr1->Enabled());
    PumpFor(400);
    finish(CastView(), kCastAddress, WKE_LOADING_SUCCEEDED, L"");
    ASSERT_TRUE(PumpUntil([] { return viewengine::Count(L"wkeRunJSW changeCast()") == 1; }));
    const ULONGLONG pushed = GetTickCount64() - first;
    EXPECT_GE(pushed, 950u);
    EXPECT_LT(pushed, 1390u) << "pushed a second after the last finish, not the first";
    EXPECT_FALSE(frmCast->tmr1->Enabled());
    // Two finishes, so two zoom resets, whether the load failed or succeeded.
    EXPECT_EQ(viewengine::Count(L"wkeSetZoomFactor 1"), 2) << "every finish resets the zoom";
    PumpFor(1200);
    // A further 1.2 s with no new call shows that one arming gives exactly one push.
    EXPECT_EQ(viewengine::CountLines(viewengine::Log(), L"wkeRunJSW changeCast"), 1) << "one push per arming";
}

TEST_F(Overlays, APinnedLineupReachesThePageOnEveryMainClick) {
    ASSERT_TRUE(frmCast->Visible());
    // Script source, passed on as it stands.
    CurrentCast = L"{name: 'Duelists', champions: ['Yasuo', 'Fiora']}";
    const std::wstring call = L"wkeRunJSW changeCast(" + CurrentCast + L")";
    viewengine::ClearLog();
    // The panel is visible, so this click hides it, yet the lineup is still pushed.
    ClickButton(frmEquip->btnMain);
    ASSERT_TRUE(PumpUntil([] { return !frmCast->Visible(); }));
    EXPECT_EQ(viewengine::Count(call), 1);

    // The second click shows the panel again and pushes the lineup a second time.
    ClickButton(frmEquip->btnMain);
    ASSERT_TRUE(PumpUntil([] { return frmCast->Visible(); }));
    EXPECT_EQ(viewengine::Count(call), 2);
    EXPECT_EQ(WindowRect(frmCast->Handle()).left, WindowRect(frmEquip->Handle()).right);
    SaveShot(L"overlay-with-panel.png");
}

TEST_F(Overlays, ThePanelsTitleBarShowsThePagesTitle) {
    const auto fire = viewengine::Export<void (*)(WkeViewHandle, const wchar_t*)>("ViewEngineFireTitleChanged");
    for (const wchar_t* title : {L"Pinned lineup: Duelists", L"", L"阵容 · Duelists"}) {
        fire(CastView(), title);
        EXPECT_EQ(frmCast->pnl_tool->Caption(), title);
    }
}

TEST_F(Overlays, ShowingThePanelWhileTheOverlayIsUnfoldedMatchesItsHeight) {
    ClickButton(frmEquip->btnMain);  // hide
    ASSERT_TRUE(PumpUntil([] { return !frmCast->Visible(); }));
    HoverPicture(frmEquip->Image2);
    // Within the fold delay the panel takes the unfolded height; clicked in code, so
    // that a slow machine cannot let the fold come first.
    frmEquip->btnMain->Click();
    ASSERT_TRUE(frmCast->Visible());
    EXPECT_EQ(frmCast->ClientHeight(), kExpanded);
    FoldOverlay();
    // Shown again while folded.
    ClickButton(frmEquip->btnMain);
    ClickButton(frmEquip->btnMain);
    ASSERT_TRUE(PumpUntil([] { return frmCast->Visible(); }));
    EXPECT_EQ(frmCast->ClientHeight(), kCollapsed);
}

TEST_F(Overlays, DraggingMovesOnlyTheWindowDragged) {
    ASSERT_TRUE(frmCast->Visible());
    enum Moves { kOverlay, kPanel, kNothing };
    const struct {
        const char* where;
        // Capture-free lambdas become function pointers. They fetch each control at the moment the
        // row is used.
        TControl* (*control)();
        int x, y;
        Moves moves;
    } presses[] = {
        {"overlay title bar", []() -> TControl* { return frmEquip->pnl_tool; }, 40, 15, kOverlay},
        {"overlay background", []() -> TControl* { return frmEquip->pnl_equip; }, 202, 71, kOverlay},
        {"panel title bar", []() -> TControl* { return frmCast->pnl_tool; }, 100, 12, kPanel},
        {"item picture", []() -> TControl* { return frmEquip->Image5; }, 23, 23, kNothing},
        {"picture frame", []() -> TControl* { return frmEquip->Panel5; }, 0, 24, kNothing},
    };
    for (const auto& press : presses) {
        SCOPED_TRACE(press.where);
        // Folding first gives every row the same starting heights, and also moves the pointer to
        // the overlay's title bar.
        FoldOverlay();
        const RECT overlay = WindowRect(frmEquip->Handle());
        const RECT panel = WindowRect(frmCast->Handle());
        DragBy(At(press.control(), press.x, press.y), 40, 30);
        const RECT overlayAfter = WindowRect(frmEquip->Handle());
        const RECT panelAfter = WindowRect(frmCast->Handle());
        // Exactly one window, or none, should move by the full (40, 30).
        const int overlayShift = press.moves == kOverlay ? 1 : 0;
        const int panelShift = press.moves == kPanel ? 1 : 0;
        EXPECT_EQ(overlayAfter.left - overlay.left, 40 * overlayShift);
        EXPECT_EQ(overlayAfter.top - overlay.top, 30 * overlayShift);
        EXPECT_EQ(panelAfter.left - panel.left, 40 * panelShift);
        EXPECT_EQ(panelAfter.top - panel.top, 30 * panelShift);
        // The form's Left follows its window after the system's move loop.
        EXPECT_EQ(frmEquip->Left(), overlayAfter.left) << "the form knows where its window went";
    }
}

TEST_F(Overlays, MinimizingTheMainWindowLeavesTheOverlayOnScreen) {
    frmMain->SetWindowState(wsMinimized);
    ASSERT_TRUE(PumpUntil([] { return IsIconic(frmMain->Handle()) != FALSE; }));
    PumpFor(100);
    // Neither overlay window is hidden, minimized, or taken off the top with the main window.
    for (TForm* form : std::initializer_list<TForm*>{frmEquip, frmCast}) {
        EXPECT_TRUE(IsWindowVisible(form->Handle()));
        EXPECT_FALSE(IsIconic(form->Handle()));
        EXPECT_TRUE(GetWindowLongW(form->Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
    }
    // The main window is restored for the tests that follow.
    frmMain->SetWindowState(wsNormal);
    PumpUntil([] { return !IsIconic(frmMain->Handle()); });
}

TEST_F(Overlays, ThePanelsCloseButtonHidesOnlyThePanel) {
    ASSERT_TRUE(frmCast->Visible());
    ClickButton(frmCast->btnCLose);
    ASSERT_TRUE(PumpUntil([] { return !frmCast->Visible(); }));
    // The panel closes to hidden, while the overlay stays.
    EXPECT_FALSE(IsWindowVisible(frmCast->Handle()));
    EXPECT_TRUE(IsWindowVisible(frmEquip->Handle()));
}

TEST_F(Overlays, TheOverlaysCloseButtonHidesBoth) {
    ClickButton(frmEquip->btnMain);
    ASSERT_TRUE(PumpUntil([] { return frmCast->Visible(); }));
    HoverPicture(frmEquip->Image1);
    // The overlay is unfolded when the close button is pressed, so the next show checks that it
    // starts folded again.
    ClickButton(frmEquip->btnCLose);
    ASSERT_TRUE(PumpUntil([] { return !frmEquip->Visible(); }));
    EXPECT_FALSE(IsWindowVisible(frmEquip->Handle()));
    EXPECT_FALSE(IsWindowVisible(frmCast->Handle()));

    // Shown again, the overlay starts folded and the panel stays away.
    frmEquip->Show();
    PumpFor(50);
    EXPECT_EQ(frmEquip->ClientHeight(), kCollapsed);
    EXPECT_FALSE(frmCast->Visible());
    // Hiding keeps the engine view and its page.
    EXPECT_NE(EquipView(), nullptr) << "the page stays loaded while hidden";
}

// The overlay is laid out at 96 and the panel at 120 pixels per inch; each is
// scaled to the display when loaded, while the unfold and the panel's width are
// screen pixels.
TEST_F(Overlays, StoredSizesScaleWithTheDisplayButTheUnfoldDoesNot) {
    // Scaling by 120 / 96 = 1.25 gives 280 -> 350, 170 -> 212.5 -> 213, 30 -> 37.5 -> 38 and -11
    // -> -13.75 -> -14. Scaling by 1.5 gives 420, 255, 45 and -16.5 -> -17. The panel's title bar
    // is stored at 120: 30 x 96 / 120 = 24, and 30 x 144 / 120 = 36.
    const struct {
        int ppi;
        int equipWidth, equipHeight, equipTool, equipFont;
        int castTool;
    } displays[] = {
        {96, 280, 170, 30, -11, 24},
        {120, 350, 213, 38, -14, 30},
        {144, 420, 255, 45, -17, 36},
    };
    for (const auto& display : displays) {
        SCOPED_TRACE(display.ppi);
        // Only these two constructions run under the chosen density; it is set back with 0
        // immediately afterwards.
        SetScreenPixelsPerInchForForms(display.ppi);
        // Made without an owner, so each round's forms are destroyed when its unique_ptrs leave
        // scope.
        auto equip = std::make_unique<TfrmEquip>(nullptr);
        auto cast = std::make_unique<TfrmCast>(nullptr);
        SetScreenPixelsPerInchForForms(0);

        EXPECT_EQ(equip->pnl_equip->Width(), display.equipWidth);
        EXPECT_EQ(equip->pnl_equip->Height(), display.equipHeight);
        EXPECT_EQ(equip->pnl_tool->Height(), display.equipTool);
        EXPECT_EQ(equip->pnl_tool->Font().Height(), display.equipFont);
        EXPECT_EQ(cast->pnl_tool->Height(), display.castTool);

        equip->Show();
        EXPECT_EQ(equip->ClientWidth(), display.equipWidth);
        EXPECT_EQ(equip->ClientHeight(), display.equipHeight);
        equip->Image4->Perform(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
        // The unfold adds the same 485 at every density: at 120 this gives 213 + 485 = 698.
        EXPECT_EQ(equip->ClientHeight(), display.equipHeight + 485);

        cast->Show();
        EXPECT_EQ(cast->ClientWidth(), 538);
        // The height is compared with the program's frmEquip, not with the local overlay.
        EXPECT_EQ(cast->ClientHeight(), frmEquip->ClientHeight()) << "as high as the program's overlay";
        // Lets the shown windows process their messages before they are destroyed.
        PumpFor(30);
    }
}

}  // namespace
