// Windows of the layer under Wine: binding, showing, layout, forms, mouse and
// click events, buttons, pictures, timers and popup menus.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/MessageTally.h"
#include "tests/support/UiTestSupport.h"
#include "ui/Buttons.h"
#include "ui/ExtCtrls.h"
#include "ui/Forms.h"
#include "ui/Menus.h"

using namespace uitest;

// Found by argument lookup from inside the test macros: RECT lives in the global namespace.
bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Lets gtest print a RECT's four edges when a comparison fails.
std::ostream& operator<<(std::ostream& os, const RECT& r) {
    return os << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}

namespace {

// Every test gets a borderless 400x300 form at (30,30), so the client area matches the size given,
// as the layout numbers assume. TearDown frees the form and drains messages while the collecting
// handler is still set. Only then does it clear the handler and reset FormHooks, so no hook or
// handler leaks into the next test.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetApplicationExceptionHandler([this](const std::exception& e) { Reported.push_back(ExceptionMessage(e)); });
        form = std::make_unique<TForm>(nullptr);
        form->SetBorderStyle(bsNone);
        form->SetBounds(30, 30, 400, 300);
    }
    void TearDown() override {
        form.reset();
        PumpFor(0);
        SetApplicationExceptionHandler(nullptr);
        FormHooks() = TFormHooks{};
    }

    // The form owns each control, so the control is freed with it, while `parent` decides where
    // the control sits. The align is set after the parent, so the parent lays the control out
    // right away.
    template <class T>
    T* Add(TWinControl* parent, TAlign align = alNone) {
        auto* control = new T(form.get());
        control->SetParent(parent);
        control->SetAlign(align);
        return control;
    }

    std::unique_ptr<TForm> form;
    std::vector<std::wstring> Reported;
};

RECT Bounds(const TControl* c) { return c->BoundsRect(); }

// GetWindowRect gives screen coordinates. The RECT is then treated as two POINTs and mapped into
// the parent's client coordinates.
RECT WindowBoundsInParent(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// ---------------------------------------------------------------- layout

TEST_F(WindowTest, AlignedChildrenShareTheClientAreaInAlignOrder) {
    // Children are placed in align order, not creation order: top, then bottom, then left, then
    // right, then client. Top takes 0..30 and bottom 280..300. Left and right share 30..280, at
    // 0..50 and 340..400, and client gets the rest, x 50..340.
    auto* client = Add<TPanel>(form.get(), alClient);
    auto* right = Add<TPanel>(form.get(), alRight);
    right->SetWidth(60);
    auto* top = Add<TPanel>(form.get(), alTop);
    top->SetHeight(30);
    auto* left = Add<TPanel>(form.get(), alLeft);
    left->SetWidth(50);
    auto* bottom = Add<TPanel>(form.get(), alBottom);
    bottom->SetHeight(20);
    auto* hidden = Add<TPanel>(form.get(), alTop);
    hidden->SetHeight(99);
    hidden->SetVisible(false);

    EXPECT_EQ(Bounds(top), (RECT{0, 0, 400, 30}));
    EXPECT_EQ(Bounds(bottom), (RECT{0, 280, 400, 300}));
    EXPECT_EQ(Bounds(left), (RECT{0, 30, 50, 280}));
    EXPECT_EQ(Bounds(right), (RECT{340, 30, 400, 280}));
    EXPECT_EQ(Bounds(client), (RECT{50, 30, 340, 280}));

    // A hidden child takes no room; shown, it does.
    hidden->SetVisible(true);
    EXPECT_EQ(Bounds(client).top, 129);

    // The windows follow once they exist, and a size change from outside lays them out again.
    form->Show();
    EXPECT_EQ(WindowBoundsInParent(client->Handle()), Bounds(client));
    // A resize made directly on the window reaches the layout. Right moves to 440..500, and its
    // bottom becomes 350 - 20 = 330.
    SetWindowPos(form->Handle(), nullptr, 0, 0, 500, 350, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(form->Width(), 500);
    EXPECT_EQ(Bounds(right), (RECT{440, 129, 500, 330}));
    EXPECT_EQ(WindowBoundsInParent(right->Handle()), Bounds(right));
}

// The bvSpace bevel insets the bar by 1 on each side. Right-aligned buttons then pack inward from
// x=279: close at 251..279 and main at 223..251, with tops and bottoms at 1..29. The image's
// margins of 1 leave it 1..47 inside the 48x48 panel.
TEST_F(WindowTest, BevelsAndMarginsInsetAlignedChildren) {
    // A title bar like the overlay's: a 1-pixel bvSpace inset and two right-aligned buttons.
    auto* bar = Add<TPanel>(form.get());
    bar->SetBounds(0, 0, 280, 30);
    bar->SetBevelOuter(bvSpace);
    auto* close = Add<TBitBtn>(bar);
    close->SetBounds(251, 1, 28, 28);
    close->SetAlign(alRight);
    auto* main = Add<TBitBtn>(bar);
    main->SetBounds(223, 1, 28, 28);
    main->SetAlign(alRight);
    EXPECT_EQ(Bounds(close), (RECT{251, 1, 279, 29}));
    EXPECT_EQ(Bounds(main), (RECT{223, 1, 251, 29}));

    // A picture filling its 48 x 48 panel with margins of 1.
    auto* frame = Add<TPanel>(form.get());
    frame->SetBevelOuter(bvNone);
    frame->SetBounds(19, 47, 48, 48);
    auto* image = new TImage(form.get());
    image->SetAlignWithMargins(true);
    image->SetMargins(TMargins{1, 1, 1, 1});
    image->SetParent(frame);
    image->SetAlign(alClient);
    EXPECT_EQ(Bounds(image), (RECT{1, 1, 47, 47}));
}

// A move that keeps the size raises no OnResize. Changing to alClient changes the size, which
// raises the second one.
TEST_F(WindowTest, ResizeRunsForSizeChangesOnly) {
    auto* panel = Add<TPanel>(form.get());
    int resizes = 0;
    panel->OnResize = [&](TObject* sender) {
        EXPECT_EQ(sender, panel);
        ++resizes;
    };
    panel->SetBounds(5, 5, 100, 50);
    panel->SetBounds(9, 9, 100, 50);
    EXPECT_EQ(resizes, 1);
    panel->SetAlign(alClient);
    EXPECT_EQ(resizes, 2);
}

// ---------------------------------------------------------------- windows and showing

TEST_F(WindowTest, WindowsAreBoundToTheirObjectsAndChildrenAreMadeWhenShown) {
    // Handles are made lazily. Asking for the form's handle creates only the form's window, and
    // the object pointer is stored in GWLP_USERDATA. Show creates windows for visible children
    // only. A hidden child gets its window when it becomes visible.
    auto* panel = Add<TPanel>(form.get());
    auto* hidden = Add<TPanel>(panel);
    hidden->SetVisible(false);

    // Asking for the form's handle makes the form's window only.
    const HWND formWindow = form->Handle();
    EXPECT_EQ(TWinControl::FindControl(formWindow), form.get());
    EXPECT_EQ(GetWindowLongPtrW(formWindow, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(form.get()));
    EXPECT_FALSE(panel->HandleAllocated());

    form->Show();
    EXPECT_TRUE(form->Showing());
    EXPECT_TRUE(IsWindowVisible(formWindow));
    ASSERT_TRUE(panel->HandleAllocated());
    EXPECT_TRUE(panel->Showing());
    EXPECT_EQ(GetParent(panel->Handle()), formWindow);
    EXPECT_FALSE(hidden->HandleAllocated());
    hidden->SetVisible(true);
    ASSERT_TRUE(hidden->HandleAllocated());
    EXPECT_TRUE(IsWindowVisible(hidden->Handle()));

    // Destroyed with its window: the object lets go of the handle and the binding.
    const HWND panelWindow = panel->Handle();
    // Destroying the panel's handle also takes down the child's window, and removes the
    // handle-to-object binding.
    panel->DestroyHandle();
    EXPECT_FALSE(panel->HandleAllocated());
    EXPECT_FALSE(hidden->HandleAllocated());
    EXPECT_FALSE(IsWindow(panelWindow));
    EXPECT_EQ(TWinControl::FindControl(panelWindow), nullptr);
    // A window destroyed behind the object's back is let go of too.
    const HWND again = panel->Handle();
    // The object notices a destroy made straight through the API and drops its handle.
    DestroyWindow(again);
    EXPECT_FALSE(panel->HandleAllocated());

    form->Hide();
    EXPECT_FALSE(form->Showing());
    EXPECT_FALSE(IsWindowVisible(formWindow));
}

// Windows destroyed on this thread, in order, seen by a CBT hook.
std::vector<HWND>* g_destroyed = nullptr;

// The CBT hook is called before each window on this thread is destroyed, with the window in
// wParam. Calling the next hook keeps the chain intact.
LRESULT CALLBACK RecordDestroy(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_DESTROYWND && g_destroyed) g_destroyed->push_back(reinterpret_cast<HWND>(wParam));
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(WindowTest, FormTearsDownChildrenBeforeItsOwnWindow) {
    auto* outer = Add<TPanel>(form.get());
    auto* inner = Add<TPanel>(outer);
    auto* timer = new TTimer(form.get());
    timer->SetInterval(10);
    int ticks = 0;
    timer->SetOnTimer([&](TObject*) { ++ticks; });
    form->Show();
    const HWND formWindow = form->Handle();
    const HWND outerWindow = outer->Handle();
    const HWND innerWindow = inner->Handle();

    std::vector<HWND> destroyed;
    g_destroyed = &destroyed;
    HHOOK hook = SetWindowsHookExW(WH_CBT, RecordDestroy, nullptr, GetCurrentThreadId());
    form.reset();
    UnhookWindowsHookEx(hook);
    g_destroyed = nullptr;

    // Other windows may be destroyed during teardown as well. Only the three compared windows are
    // kept, in the order they went.
    std::vector<HWND> ours;
    for (HWND w : destroyed)
        if (w == formWindow || w == outerWindow || w == innerWindow) ours.push_back(w);
    EXPECT_EQ(ours, (std::vector<HWND>{innerWindow, outerWindow, formWindow}));
    EXPECT_FALSE(IsWindow(formWindow));
    const int before = ticks;
    PumpFor(60);
    // With a 10 ms interval, 60 ms of pumping would add ticks if the timer had survived the form.
    EXPECT_EQ(ticks, before) << "the owned timer went with the form";
}

// A sizeable frame adds a caption and borders, but the client area stays 280x170. Centring uses
// the outer size. clTeal reaches the layered attributes as RGB(0,128,128), with both the alpha and
// colour-key flags set.
TEST_F(WindowTest, FormSizesPositionAndLayeredAttributes) {
    form->SetBorderStyle(bsSizeable);
    form->SetClientWidth(280);
    form->SetClientHeight(170);
    form->SetPosition(poScreenCenter);
    form->SetAlphaBlend(true);
    form->SetAlphaBlendValue(240);
    form->SetTransparentColor(true);
    form->SetTransparentColorValue(clTeal);
    form->Show();

    RECT client{};
    GetClientRect(form->Handle(), &client);
    EXPECT_EQ(client.right, 280);
    EXPECT_EQ(client.bottom, 170);
    EXPECT_EQ(form->ClientWidth(), 280);
    RECT outer{};
    GetWindowRect(form->Handle(), &outer);
    EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - form->Width()) / 2);
    EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - form->Height()) / 2);

    COLORREF key = 0;
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(form->Handle(), &key, &alpha, &flags));
    EXPECT_EQ(key, RGB(0, 128, 128));
    EXPECT_EQ(alpha, 240);
    EXPECT_EQ(flags, static_cast<DWORD>(LWA_ALPHA | LWA_COLORKEY));
    EXPECT_TRUE(GetWindowLongW(form->Handle(), GWL_STYLE) & WS_CAPTION);
}

// The form is 200 pixels wider than the screen, so centring would give a negative left edge. It is
// clamped to 0, while the top is centred as usual.
TEST_F(WindowTest, CentringNeverPutsTheFormLeftOfOrAboveTheScreen) {
    form->SetBounds(0, 0, GetSystemMetrics(SM_CXSCREEN) + 200, 200);
    form->SetPosition(poOwnerFormCenter);  // no owner form: the screen
    form->Show();
    EXPECT_EQ(form->Left(), 0);
    EXPECT_EQ(form->Top(), (GetSystemMetrics(SM_CYSCREEN) - 200) / 2);
}

// Overriding CreateParams sets WndParent, which makes the new window owned by `owner` while
// staying a top-level window rather than a child.
TEST_F(WindowTest, CreateParamsChoosesTheOwnerWindow) {
    auto owner = std::make_unique<TForm>(nullptr);
    class TOwned : public TForm {
    public:
        TOwned(HWND owner) : TForm(nullptr), FOwner(owner) {}

    protected:
        void CreateParams(TCreateParams& Params) override {
            TForm::CreateParams(Params);
            Params.WndParent = FOwner;
        }

    private:
        HWND FOwner;
    };
    TOwned owned(owner->Handle());
    EXPECT_EQ(GetWindow(owned.Handle(), GW_OWNER), owner->Handle());
    EXPECT_EQ(GetWindowLongW(owned.Handle(), GWL_STYLE) & WS_CHILD, 0);
}

// DoCreate raises OnCreate when called directly. OnShow runs before the window becomes visible. A
// WM_CLOSE goes through the same close-query and close-action path as Close().
TEST_F(WindowTest, FormEventsCloseActionsAndWindowState) {
    std::vector<std::wstring> events;
    bool visibleInOnShow = true;
    form->OnCreate = [&](TObject*) { events.push_back(L"create"); };
    form->OnShow = [&](TObject*) {
        events.push_back(L"show");
        visibleInOnShow = IsWindowVisible(form->Handle()) != 0;
    };
    form->DoCreate();
    form->Show();
    EXPECT_EQ(events, (std::vector<std::wstring>{L"create", L"show"}));
    EXPECT_FALSE(visibleInOnShow) << "OnShow runs before the window appears";

    // A refused close keeps the form; WM_CLOSE takes the same road as Close.
    form->OnCloseQuery = [](TObject*, bool& canClose) { canClose = false; };
    SendMessageW(form->Handle(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(form->Showing());
    EXPECT_TRUE(IsWindow(form->Handle()));

    // Allowed: the default action hides.
    form->OnCloseQuery = nullptr;
    TCloseAction seen = caNone;
    form->OnClose = [&](TObject*, TCloseAction& action) { seen = action; };
    SendMessageW(form->Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(seen, caHide);
    EXPECT_FALSE(form->Showing());

    // The application's hook may take the close over (the main form ends the program).
    int hooked = 0;
    // The hook returns true, which means it has handled the close. The form therefore stays
    // showing instead of hiding.
    FormHooks().FormClosed = [&](TForm* closing, TCloseAction) {
        EXPECT_EQ(closing, form.get());
        ++hooked;
        return true;
    };
    form->Show();
    form->Close();
    EXPECT_EQ(hooked, 1);
    EXPECT_TRUE(form->Showing());
    FormHooks().FormClosed = nullptr;

    form->SetWindowState(wsMinimized);
    EXPECT_TRUE(IsIconic(form->Handle()));
    EXPECT_EQ(form->WindowState(), wsMinimized);
}

// caFree does not free the form inside Close. The release happens later through the message loop,
// which is why the owner's count only drops while pumping.
TEST_F(WindowTest, CaFreeReleasesTheFormFromTheMessageLoop) {
    auto* owner = form.get();
    auto* released = new TForm(owner);
    released->SetBorderStyle(bsNone);
    released->OnClose = [](TObject*, TCloseAction& action) { action = caFree; };
    released->Show();
    ASSERT_EQ(owner->ComponentCount(), 1);
    released->Close();
    EXPECT_EQ(owner->ComponentCount(), 1) << "not freed inside Close";
    EXPECT_TRUE(PumpUntil([&] { return owner->ComponentCount() == 0; }, 2000));
}

// The lambda returns true only for an EInvalidOperation with exactly this message. No throw gives
// false, and any other exception type propagates out of the lambda.
TEST_F(WindowTest, FocusNeedsAVisibleEnabledControlOnAVisibleForm) {
    auto* panel = Add<TPanel>(form.get());
    auto* button = Add<TBitBtn>(panel);
    const auto cannotFocus = [&] {
        try {
            button->SetFocus();
        } catch (const EInvalidOperation& e) {
            return e.Message() == L"Cannot focus a disabled or invisible window";
        }
        return false;
    };
    EXPECT_TRUE(cannotFocus()) << "hidden form";
    form->Show();
    panel->SetEnabled(false);
    EXPECT_TRUE(cannotFocus()) << "disabled parent";
    panel->SetEnabled(true);
    button->SetVisible(false);
    EXPECT_TRUE(cannotFocus()) << "invisible control";
    button->SetVisible(true);
    button->SetFocus();
    EXPECT_EQ(GetFocus(), button->Handle());
    EXPECT_EQ(form->ActiveControl(), button);
    EXPECT_TRUE(button->Focused());
    // The form forgets a focused control that goes.
    delete button;
    // After the delete, only the pointer value is compared: the form's active control must no
    // longer be that address.
    EXPECT_NE(form->ActiveControl(), static_cast<TWinControl*>(button));
}

// ---------------------------------------------------------------- mouse, click, buttons

TEST_F(WindowTest, MouseMessagesRaiseMouseAndClickEvents) {
    // The button numbers show that the left button is 0 and the right is 1. A click fires between
    // a down and an up that both land inside the panel, and comes before the up handler. An up at
    // x=500 lies outside the 100-wide panel, so no click follows. The -2 in the right-button down
    // comes through signed.
    auto* panel = Add<TPanel>(form.get());
    panel->SetBounds(10, 10, 100, 60);
    form->Show();
    std::vector<std::wstring> events;
    panel->OnMouseDown = [&](TObject* s, TMouseButton b, TShiftState shift, int x, int y) {
        EXPECT_EQ(s, panel);
        events.push_back(L"down " + std::to_wstring(b) + L" " + std::to_wstring(x) + L"," + std::to_wstring(y) +
                         (shift.Contains(ssLeft) ? L" left" : L""));
    };
    panel->OnMouseUp = [&](TObject*, TMouseButton b, TShiftState, int, int) {
        events.push_back(L"up " + std::to_wstring(b));
    };
    panel->OnClick = [&](TObject*) { events.push_back(L"click"); };
    panel->OnMouseMove = [&](TObject*, TShiftState, int x, int y) {
        events.push_back(L"move " + std::to_wstring(x) + L"," + std::to_wstring(y));
    };
    panel->OnMouseLeave = [&](TObject*) { events.push_back(L"leave"); };

    const HWND window = panel->Handle();
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6));
    SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(5, 6));
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6));
    SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(500, 6));  // released outside: no click
    SendMessageW(window, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(-2, 3));
    SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(7, 8));
    SendMessageW(window, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(events, (std::vector<std::wstring>{L"down 0 5,6 left", L"click", L"up 0", L"down 0 5,6 left", L"up 0",
                                                 L"down 1 -2,3", L"move 7,8", L"leave"}));

    // Without standard events the handlers stay quiet.
    events.clear();
    // With csNoStdEvents in the control style, none of the mouse handlers fire. The final
    // button-up balances the down sent just before.
    TControlStyle style = panel->ControlStyle();
    style.Include(csNoStdEvents);
    panel->SetControlStyle(style);
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6));
    SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(7, 8));
    EXPECT_EQ(events, std::vector<std::wstring>{});
    SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(5, 6));
}

// The real pointer is moved so the system can report the leave it was asked to track. The first
// move counts an enter and starts tracking. Once the leave has been pumped in, the next move
// counts a new enter.
TEST_F(WindowTest, LeavingWithTheRealPointerRaisesOnMouseLeave) {
    auto* panel = Add<TPanel>(form.get());
    panel->SetBounds(10, 10, 100, 60);
    form->Show();
    int enters = 0, leaves = 0;
    panel->OnMouseEnter = [&](TObject*) { ++enters; };
    panel->OnMouseLeave = [&](TObject*) { ++leaves; };
    const POINT inside = panel->ClientToScreen(POINT{20, 20});
    SetCursorPos(inside.x, inside.y);
    // The move that starts the tracking, as the system would send it.
    SendMessageW(panel->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(20, 20));
    EXPECT_EQ(enters, 1);
    SetCursorPos(inside.x + 300, inside.y + 300);  // out of the panel and of the form
    EXPECT_TRUE(PumpUntil([&] { return leaves == 1; }, 3000)) << "the system reports the leave it was asked to track";
    SetCursorPos(inside.x, inside.y);
    SendMessageW(panel->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(21, 20));
    EXPECT_EQ(enters, 2) << "tracking starts again after a leave";
}

TEST_F(WindowTest, APointerMovingStraightToAnotherControlEndsTheFirstEntryFirst) {
    auto* first = Add<TPanel>(form.get());
    first->SetBounds(10, 10, 50, 50);
    auto* second = Add<TPanel>(form.get());
    second->SetBounds(60, 10, 50, 50);
    form->Show();
    std::vector<std::wstring> events;
    // Each handler captures its own `name` by value and the shared `events` by reference.
    for (auto [panel, name] : {std::pair{first, L"first"}, std::pair{second, L"second"}}) {
        panel->OnMouseMove = [&events, name](TObject*, TShiftState, int, int) { events.push_back(name + std::wstring(L" move")); };
        panel->OnMouseLeave = [&events, name](TObject*) { events.push_back(name + std::wstring(L" leave")); };
    }
    // The system may report the first panel's leave only after the second panel's
    // first move (Wine finds it on a timer tick); the order stays leave, then move.
    SendMessageW(first->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    SendMessageW(second->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    SendMessageW(first->Handle(), WM_MOUSELEAVE, 0, 0);  // the late report: already dealt with
    EXPECT_EQ(events, (std::vector<std::wstring>{L"first move", L"first leave", L"second move"}));
    SendMessageW(second->Handle(), WM_MOUSELEAVE, 0, 0);
    SendMessageW(second->Handle(), WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(events.back(), L"second leave");
    EXPECT_EQ(std::count(events.begin(), events.end(), L"second leave"), 1) << "one leave per entry";
    // Drains any leave or timer messages still queued from tracking before the form goes.
    PumpFor(50);
}

// An exception thrown in OnClick during SendMessage stops at the window procedure. It goes to the
// application handler rather than back to the caller.
TEST_F(WindowTest, HandlerExceptionsStopAtTheWindowProcedure) {
    auto* panel = Add<TPanel>(form.get());
    form->Show();
    panel->OnClick = [](TObject*) { throw Exception(L"click failed"); };
    SendMessageW(panel->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 1));
    SendMessageW(panel->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(1, 1));
    EXPECT_EQ(Reported, std::vector<std::wstring>{L"click failed"});
}

// BM_CLICK raises OnClick exactly once. The tab stop set to false before the window existed still
// holds on the created window, and the window class is named after the type.
TEST_F(WindowTest, BitButtonClicksOnceAndKeepsItsTabStop) {
    auto* button = Add<TBitBtn>(form.get());
    button->SetCaption(L"X");
    button->SetTabStop(false);
    int clicks = 0;
    button->OnClick = [&](TObject* sender) {
        EXPECT_EQ(sender, button);
        ++clicks;
    };
    form->Show();
    SendMessageW(button->Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(WindowText(button->Handle()), L"X");
    EXPECT_EQ(GetWindowLongW(button->Handle(), GWL_STYLE) & WS_TABSTOP, 0);
    wchar_t className[32] = {};
    GetClassNameW(button->Handle(), className, 32);
    EXPECT_STREQ(className, L"TBitBtn");
}

// ---------------------------------------------------------------- pictures

// A 2 x 2 PNG, 8 bits per channel, RGB: red, green / blue, white.
const unsigned char kPng2x2[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xFD, 0xD4, 0x9A, 0x73, 0x00,
    0x00, 0x00, 0x12, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xC0, 0x00, 0xC2, 0x0C,
    0xFF, 0x81, 0x00, 0x00, 0x1F, 0xEE, 0x05, 0xFB, 0x0B, 0xD9, 0x68, 0x8B, 0x00, 0x00, 0x00, 0x00, 0x49,
    0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// A 2x2 picture stretched to 40x40 gives each source pixel a 20x20 quarter. The samples at 2 and
// 37 sit deep in each quarter, where smoothing changes little.
TEST_F(WindowTest, PictureDecodesPngAndDrawsItStretched) {
    auto* image = Add<TImage>(form.get());
    image->SetBounds(0, 0, 40, 40);
    image->SetStretch(true);
    ASSERT_TRUE(image->Picture().LoadFromBytes(kPng2x2, sizeof kPng2x2));
    EXPECT_EQ(image->Picture().Width(), 2);
    EXPECT_EQ(image->Picture().Height(), 2);
    form->Show();
    RedrawWindow(image->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    HDC dc = GetDC(image->Handle());
    const COLORREF topLeft = GetPixel(dc, 2, 2);
    const COLORREF topRight = GetPixel(dc, 37, 2);
    const COLORREF bottomLeft = GetPixel(dc, 2, 37);
    const COLORREF bottomRight = GetPixel(dc, 37, 37);
    ReleaseDC(image->Handle(), dc);
    // Each quarter shows its source pixel (smoothed towards its neighbours by the scaling).
    const auto dominant = [](COLORREF c, int channel) {
        const int v[] = {GetRValue(c), GetGValue(c), GetBValue(c)};
        return v[channel] >= v[(channel + 1) % 3] + 20 && v[channel] >= v[(channel + 2) % 3] + 20;
    };
    EXPECT_TRUE(dominant(topLeft, 0)) << std::hex << topLeft;
    EXPECT_TRUE(dominant(topRight, 1)) << std::hex << topRight;
    EXPECT_TRUE(dominant(bottomLeft, 2)) << std::hex << bottomLeft;
    EXPECT_TRUE(GetRValue(bottomRight) > 180 && GetGValue(bottomRight) > 180 && GetBValue(bottomRight) > 180)
        << std::hex << bottomRight;

    // A failed load returns false and leaves the picture empty, even though it held the PNG just
    // before.
    const unsigned char garbage[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(image->Picture().LoadFromBytes(garbage, sizeof garbage));
    EXPECT_TRUE(image->Picture().Empty());
}

// With no bevel and no parent background, pixel (2,2) shows the panel's own colour. The caption is
// found by any pixel in the middle band that differs from that colour.
TEST_F(WindowTest, PanelPaintsItsColourAndCaption) {
    auto* panel = Add<TPanel>(form.get());
    panel->SetBounds(0, 0, 200, 30);
    panel->SetBevelOuter(bvNone);
    panel->SetParentBackground(false);
    panel->SetColor(RGB(44, 40, 41));
    panel->Font().SetColor(clSilver);
    panel->Font().SetHeight(-20);
    panel->SetCaption(L"ALT + Q");
    form->Show();
    RedrawWindow(panel->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    HDC dc = GetDC(panel->Handle());
    EXPECT_EQ(GetPixel(dc, 2, 2), RGB(44, 40, 41));
    bool captionDrawn = false;
    for (int x = 60; x < 140 && !captionDrawn; ++x)
        for (int y = 5; y < 25 && !captionDrawn; ++y) captionDrawn = GetPixel(dc, x, y) != RGB(44, 40, 41);
    ReleaseDC(panel->Handle(), dc);
    EXPECT_TRUE(captionDrawn);
}

// ---------------------------------------------------------------- timers

TEST_F(WindowTest, TimerTicksFromTheMessageLoopWhileEnabled) {
    // Ticks arrive only while the message loop is pumped. The 20 ms pump after disabling lets any
    // tick already queued arrive before the count is taken. After that, neither the disabled timer
    // nor the deleted one adds a tick.
    auto* timer = new TTimer(form.get());
    int ticks = 0;
    timer->SetInterval(30);
    timer->SetOnTimer([&](TObject* sender) {
        EXPECT_EQ(sender, timer);
        ++ticks;
    });
    EXPECT_TRUE(PumpUntil([&] { return ticks >= 3; }, 3000));
    timer->SetEnabled(false);
    PumpFor(20);
    const int stopped = ticks;
    PumpFor(150);
    EXPECT_EQ(ticks, stopped);
    delete timer;  // no tick reaches a freed timer
    PumpFor(100);
    EXPECT_EQ(ticks, stopped);
}

// The interval is 400 ms and the timer is enabled again at about 250 ms. If that restarted the
// countdown, the first tick would come at 250 + 400 = 650 ms or later, hence the 600 ms bound.
// Changing the interval does restart it, and the 20 ms slack covers timer granularity.
TEST_F(WindowTest, EnablingARunningTimerKeepsItsCountdown) {
    auto* timer = new TTimer(form.get());
    ULONGLONG firstTick = 0;
    timer->SetEnabled(false);
    timer->SetInterval(400);
    timer->SetOnTimer([&](TObject*) {
        if (!firstTick) firstTick = GetTickCount64();
    });
    const ULONGLONG start = GetTickCount64();
    timer->SetEnabled(true);
    PumpFor(250);
    timer->SetEnabled(true);  // already running: no restart
    ASSERT_TRUE(PumpUntil([&] { return firstTick != 0; }, 3000));
    EXPECT_LT(firstTick - start, 600u) << "a restart would have put the tick at 650 ms or later";

    // A new interval starts the countdown afresh.
    firstTick = 0;
    timer->SetInterval(300);
    const ULONGLONG restart = GetTickCount64();
    ASSERT_TRUE(PumpUntil([&] { return firstTick != 0; }, 3000));
    EXPECT_GE(firstTick - restart + 20, 300u);
}

// Every tick throws, yet ticks keep coming and at least two messages reach the handler.
TEST_F(WindowTest, TimerExceptionsGoToTheApplicationAndTheTimerGoesOn) {
    auto* timer = new TTimer(form.get());
    int ticks = 0;
    timer->SetInterval(20);
    timer->SetOnTimer([&](TObject*) {
        ++ticks;
        throw Exception(L"tick failed");
    });
    EXPECT_TRUE(PumpUntil([&] { return ticks >= 2; }, 3000));
    timer->SetEnabled(false);
    ASSERT_GE(Reported.size(), 2u);
    EXPECT_EQ(Reported[0], L"tick failed");
}

// Three shared timers of one interval, enabled at different moments, as the
// program's three browser controls are: one system timer wakes the thread
// for all of them, and each runs its own OnTimer on every tick.
TEST_F(WindowTest, SharedTimersOfOneIntervalWakeTheThreadOnceATick) {
    // All three shared timers with the same interval use one window. WM_TIMER messages for that
    // window are counted over one second. 1000/45 gives about 22 ticks, so 24 is the upper bound.
    // Each timer's tick count must equal the message count.
    constexpr int kTimers = 3;
    TTimer* timers[kTimers];
    int ticks[kTimers] = {};
    for (int i = 0; i < kTimers; ++i) {
        timers[i] = new TTimer(form.get());
        timers[i]->SetShared(true);
        timers[i]->SetInterval(45);
        timers[i]->SetOnTimer([&ticks, i](TObject*) { ++ticks[i]; });
        PumpFor(15);  // apart, as separate timers would be, each 15 ms after the last
    }
    EXPECT_EQ(timers[0]->WindowHandle(), timers[2]->WindowHandle());
    PumpFor(100);
    uitest::ThreadTally tally;
    // Counts are cleared after 100 ms of settling, so the handlers' counts and the message count
    // cover the same second.
    for (int& t : ticks) t = 0;
    PumpFor(1000);
    uitest::MessageTally::Instance().Stop();
    const unsigned long messages = uitest::MessageTally::Instance().CountFor(timers[0]->WindowHandle(), WM_TIMER);
    // About 22 ticks in a second; a slow machine may merge some, never split them.
    EXPECT_GE(messages, 8u);
    EXPECT_LE(messages, 24u) << "one message per tick, not one per timer";
    for (int i = 0; i < kTimers; ++i) EXPECT_EQ(static_cast<unsigned long>(ticks[i]), messages) << "timer " << i;
    for (TTimer* t : timers) delete t;
}

// What may happen inside a tick: a member stops, frees or adds another, and the
// group goes on with those still in it; the last one out ends the system timer.
TEST_F(WindowTest, SharedTimersMayStopFreeOrStartEachOtherInATick) {
    // Inside first's tick, second is disabled and third is freed before their turn, and late is
    // enabled. The group carries on with first and late. Once late has run twice, second and third
    // must never have run.
    auto* first = new TTimer(form.get());
    auto* second = new TTimer(form.get());
    auto* third = new TTimer(form.get());
    auto* late = new TTimer(form.get());
    late->SetEnabled(false);
    std::vector<std::string> order;
    bool acted = false;
    for (auto [timer, name] : {std::pair{first, "first"}, {second, "second"}, {third, "third"}, {late, "late"}}) {
        timer->SetShared(true);
        timer->SetInterval(30);
        timer->SetOnTimer([&order, name](TObject*) { order.push_back(name); });
    }
    first->SetOnTimer([&](TObject*) {
        order.push_back("first");
        if (acted) return;
        acted = true;
        second->SetEnabled(false);  // before its turn in this tick: it does not run
        delete third;               // likewise, and nothing touches it again
        third = nullptr;
        late->SetEnabled(true);     // joins: runs from this tick or the next on
    });
    ASSERT_TRUE(PumpUntil([&] { return std::count(order.begin(), order.end(), "late") >= 2; }, 3000));
    EXPECT_EQ(std::count(order.begin(), order.end(), "second"), 0);
    EXPECT_EQ(std::count(order.begin(), order.end(), "third"), 0);
    EXPECT_EQ(order.front(), "first");

    // Not shared any more: its own countdown from now, a whole interval.
    const HWND groupWindow = first->WindowHandle();
    // Late leaves the group and gets its own window. Disabling first then leaves the group with no
    // running member, so its window goes away.
    late->SetShared(false);
    EXPECT_NE(late->WindowHandle(), groupWindow);
    first->SetEnabled(false);
    EXPECT_FALSE(IsWindow(groupWindow)) << "the last member out ends the group's window and timer";
    order.clear();
    const ULONGLONG start = GetTickCount64();
    ULONGLONG lateTick = 0;
    late->SetOnTimer([&](TObject*) {
        if (!lateTick) lateTick = GetTickCount64();
    });
    ASSERT_TRUE(PumpUntil([&] { return lateTick != 0; }, 3000));
    // Late's first tick on its own timer comes a whole 30 ms interval after leaving the group,
    // within 15 ms of slack. Nothing is added to `order`, because first is stopped and late's
    // handler has been replaced.
    EXPECT_GE(lateTick - start + 15, 30u);
    EXPECT_TRUE(order.empty());
    delete late;
    delete second;
    delete first;
}

// ---------------------------------------------------------------- popup menus

TEST_F(WindowTest, PopupMenuShowsAtThePointAndReturnsWhenDismissed) {
    // Popup runs the menu until it is dismissed. The closer timer ticks during that time, notes
    // whether a window of the system popup-menu class "#32768" exists, and ends the menu. OnPopup
    // runs and the point is recorded, but no item gets clicked.
    form->Show();
    auto* menu = new TPopupMenu(form.get());
    auto* item = new TMenuItem(form.get());
    item->SetCaption(L"Reload");
    int clicks = 0;
    item->OnClick = [&](TObject*) { ++clicks; };
    menu->Add(item);
    bool popped = false;
    bool menuShown = false;
    menu->OnPopup = [&](TObject*) { popped = true; };
    auto* closer = new TTimer(form.get());
    closer->SetInterval(100);
    closer->SetOnTimer([&](TObject*) {
        menuShown = menuShown || FindWindowW(L"#32768", nullptr) != nullptr;
        EndMenu();
    });
    menu->Popup(120, 80);
    closer->SetEnabled(false);
    EXPECT_TRUE(popped);
    EXPECT_TRUE(menuShown);
    EXPECT_EQ(menu->PopupPoint().x, 120);
    EXPECT_EQ(menu->PopupPoint().y, 80);
    EXPECT_EQ(clicks, 0);
    // An item that goes leaves the menu.
    delete item;
    EXPECT_EQ(menu->Count(), 0);
}

}  // namespace
