/*
 * Implements a panel that paints its own background, bevels and caption, an image control that
 * places a TPicture in its client area, and a timer driven by WM_TIMER on message-only windows.
 * Panel setters for bevels and border call Realign, because AdjustClientRect derives the
 * children's area from those values. A timer either runs a system timer on its own window or joins
 * a per-interval group that shares one window and one system timer. UpdateTimer chooses between
 * the two after each property change, and TimerWndProc dispatches both kinds of tick.
 */
#include "ExtCtrls.h"

#include <algorithm>
#include <map>
#include <vector>

#include "Style.h"

// ---------------------------------------------------------------- TPanel

TPanel::TPanel(TComponent* AOwner) : TWinControl(AOwner) {
    FControlStyle = {csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csOpaque,
                     csDoubleClicks,    csReplicatable, csPannable,    csGestures};
    FWidth = 185;
    FHeight = 41;
}

void TPanel::CreateParams(TCreateParams& Params) {
    TWinControl::CreateParams(Params);
    Params.WinClassName = L"TPanel";
}

void TPanel::SetBevelOuter(TBevelCut Value) {
    if (Value == FBevelOuter) return;
    FBevelOuter = Value;
    // Realign comes before Invalidate because the inset computed by AdjustClientRect changes, so
    // the children must move.
    Realign();
    Invalidate();
}

void TPanel::SetBevelInner(TBevelCut Value) {
    if (Value == FBevelInner) return;
    FBevelInner = Value;
    Realign();
    Invalidate();
}

void TPanel::SetBevelWidth(int Value) {
    if (Value == FBevelWidth) return;
    FBevelWidth = Value;
    Realign();
    Invalidate();
}

void TPanel::SetBorderWidth(int Value) {
    if (Value == FBorderWidth) return;
    FBorderWidth = Value;
    Realign();
    Invalidate();
}

void TPanel::SetAlignment(TAlignment Value) {
    // Alignment only affects drawing, so there is no realign.
    FAlignment = Value;
    Invalidate();
}

void TPanel::SetShowCaption(bool Value) {
    FShowCaption = Value;
    Invalidate();
}

void TPanel::SetParentBackground(bool Value) {
    FParentBackground = Value;
    Invalidate();
}

void TPanel::AdjustClientRect(RECT& Rect) const {
    // Each bevel, even one that draws nothing (bvSpace), takes its width from the children's area.
    int inset = FBorderWidth;
    // For example, BorderWidth 2 with a raised outer bevel, a lowered inner bevel and BevelWidth 1
    // insets the children by 4 pixels on every side.
    if (FBevelOuter != bvNone) inset += FBevelWidth;
    if (FBevelInner != bvNone) inset += FBevelWidth;
    InflateRect(&Rect, -inset, -inset);
}

COLORREF TPanel::BackgroundColor() const {
    // Follows the parent chain while each panel has ParentBackground set; a panel without a parent
    // uses its own styled colour.
    if (FParentBackground && Parent()) return Parent()->BackgroundColor();
    return StyledColor(StyleColor::PanelColor, ColorToRGB(Color()));
}

void TPanel::WMEraseBkgnd(TMessage& Message) {
    // Paint covers every pixel; erasing first would only flicker.
    Message.Result = 1;
}

void TPanel::WMPaint(TMessage& Message) {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(WindowHandle(), &ps);
    // EndPaint pairs with BeginPaint on both paths, and the exception is rethrown for the boundary
    // guard.
    try {
        Paint(dc);
    } catch (...) {
        EndPaint(WindowHandle(), &ps);
        throw;
    }
    EndPaint(WindowHandle(), &ps);
    Message.Result = 0;
}

void TPanel::Paint(HDC DC) {
    RECT rect = ClientRect();
    {
        TGdiObject brush(CreateSolidBrush(BackgroundColor()));
        FillRect(DC, &rect, static_cast<HBRUSH>(brush.Get()));
    }
    // A lowered or raised bevel draws one DrawEdge ring per pixel of width, shrinking by one pixel
    // each time, so width 3 gives three nested rings. bvSpace shrinks without drawing, which
    // matches AdjustClientRect.
    const auto drawBevel = [&](TBevelCut cut) {
        if (cut == bvLowered || cut == bvRaised) {
            for (int i = 0; i < FBevelWidth; ++i) {
                DrawEdge(DC, &rect, cut == bvRaised ? BDR_RAISEDINNER : BDR_SUNKENOUTER, BF_RECT);
                InflateRect(&rect, -1, -1);
            }
        } else if (cut == bvSpace) {
            InflateRect(&rect, -FBevelWidth, -FBevelWidth);
        }
    };
    drawBevel(FBevelOuter);
    // The border lies between the outer and inner bevels.
    InflateRect(&rect, -FBorderWidth, -FBorderWidth);
    drawBevel(FBevelInner);

    // The caption is drawn in what is left inside the bevels and border.
    if (!FShowCaption || Caption().empty()) return;
    const TFont& font = EffectiveFont();
    HGDIOBJ oldFont = SelectObject(DC, font.Handle());
    SetBkMode(DC, TRANSPARENT);
    SetTextColor(DC, StyledColor(StyleColor::PanelText, ColorToRGB(font.Color())));
    UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
    format |= FAlignment == taCenter ? DT_CENTER : FAlignment == taRightJustify ? DT_RIGHT : DT_LEFT;
    std::wstring text = Caption();
    DrawTextW(DC, text.c_str(), static_cast<int>(text.size()), &rect, format);
    // Restores the previous font so the DC no longer holds the font's handle.
    SelectObject(DC, oldFont);
}

// ---------------------------------------------------------------- TImage

TImage::TImage(TComponent* AOwner) : TWinControl(AOwner) {
    FControlStyle = {csCaptureMouse, csClickEvents, csDoubleClicks, csReplicatable};
    FWidth = 105;
    FHeight = 105;
    FPicture.OnChange = [this](TObject*) { Invalidate(); };
}

void TImage::CreateParams(TCreateParams& Params) {
    TWinControl::CreateParams(Params);
    Params.WinClassName = L"TImage";
}

void TImage::SetStretch(bool Value) {
    FStretch = Value;
    Invalidate();
}

void TImage::SetProportional(bool Value) {
    FProportional = Value;
    Invalidate();
}

void TImage::SetCenter(bool Value) {
    FCenter = Value;
    Invalidate();
}

void TImage::SetTransparent(bool Value) {
    FTransparent = Value;
    Invalidate();
}

RECT TImage::DestRect() const {
    const RECT client = ClientRect();
    const int cw = client.right, ch = client.bottom;
    int w = FPicture.Width(), h = FPicture.Height();
    // Scales when Stretch is set, or when Proportional is set and the picture is larger than the
    // client; a smaller proportional picture keeps its own size.
    if (FStretch || (FProportional && (w > cw || h > ch))) {
        if (FProportional && w > 0 && h > 0) {
            // Fit inside, keeping the picture's shape.
            if (static_cast<long long>(cw) * h <= static_cast<long long>(ch) * w) {
                h = static_cast<int>(static_cast<long long>(h) * cw / w);
                w = cw;
            } else {
                w = static_cast<int>(static_cast<long long>(w) * ch / h);
                h = ch;
            }
        } else {
            // Also reached with Proportional and a zero width or height: the picture fills the
            // client.
            w = cw;
            h = ch;
        }
    }
    RECT dest{0, 0, w, h};
    if (FCenter) OffsetRect(&dest, (cw - w) / 2, (ch - h) / 2);
    return dest;
}

void TImage::WMEraseBkgnd(TMessage& Message) { Message.Result = 1; }

void TImage::WMPaint(TMessage& Message) {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(WindowHandle(), &ps);
    const RECT client = ClientRect();
    // Behind the picture: the parent's colour, as if the picture lay on it.
    {
        TGdiObject brush(CreateSolidBrush(Parent() ? Parent()->BackgroundColor() : BackgroundColor()));
        FillRect(dc, &client, static_cast<HBRUSH>(brush.Get()));
    }
    FPicture.StretchDraw(dc, DestRect());
    EndPaint(WindowHandle(), &ps);
    Message.Result = 0;
}

// ---------------------------------------------------------------- TTimer

namespace {

constexpr UINT_PTR kTimerId = 1;

ATOM TimerWindowClass(WNDPROC proc) {
    // The lambda runs on the first call only, so the class is registered once, with the first proc
    // passed.
    static const ATOM atom = [proc] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TTimerWindow";
        return RegisterClassW(&wc);
    }();
    return atom;
}

// The groups of shared timers, by interval: one message-only window of the
// user-interface thread holds a system timer per interval, whose id is the
// interval, while its group has a member.
struct TimerGroups {
    HWND window = nullptr;
    std::map<UINT, std::vector<TTimer*>> members;
};

TimerGroups& Groups() {
    static TimerGroups groups;
    return groups;
}

}  // namespace

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {
    TimerWindowClass(TimerWndProc);
    // A message-only window of this thread: the ticks arrive through its message loop.
    FWindow = CreateWindowExW(0, L"TTimerWindow", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    if (!FWindow) throw Exception(L"Cannot make the timer's window");
    // The user data leads TimerWndProc back to this timer.
    SetWindowLongPtrW(FWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

TTimer::~TTimer() {
    LeaveGroup();
    if (FWindow) {
        KillTimer(FWindow, kTimerId);
        // From here on, a tick for this window finds no timer.
        SetWindowLongPtrW(FWindow, GWLP_USERDATA, 0);
        DestroyWindow(FWindow);
    }
}

void TTimer::SetEnabled(bool Value) {
    if (Value == FEnabled) return;
    FEnabled = Value;
    UpdateTimer();
}

void TTimer::SetInterval(UINT Value) {
    if (Value == FInterval) return;
    FInterval = Value;
    UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent Value) {
    FOnTimer = std::move(Value);
    UpdateTimer();
}

void TTimer::SetShared(bool Value) {
    if (Value == FShared) return;
    FShared = Value;
    UpdateTimer();
}

// While in a group, the ticks come from the shared window, not from FWindow.
HWND TTimer::WindowHandle() const { return FGroup ? Groups().window : FWindow; }

void TTimer::UpdateTimer() {
    // Always stops the private system timer; a private timer restarted below starts a fresh
    // countdown.
    KillTimer(FWindow, kTimerId);
    // A timer with interval 0, disabled, or without a handler never ticks.
    const bool running = FInterval != 0 && FEnabled && FOnTimer;
    // A member of its interval's group stays in it, and keeps the group's countdown.
    if (running && FShared && FGroup == FInterval) return;
    LeaveGroup();
    if (!running) return;
    if (FShared)
        JoinGroup();
    else
        SetTimer(FWindow, kTimerId, FInterval, nullptr);
}

void TTimer::JoinGroup() {
    TimerGroups& groups = Groups();
    if (!groups.window) {
        groups.window = CreateWindowExW(0, L"TTimerWindow", L"shared timers", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
        if (!groups.window) throw Exception(L"Cannot make the timer's window");
    }
    std::vector<TTimer*>& members = groups.members[FInterval];
    members.push_back(this);
    FGroup = FInterval;
    // The group's system timer uses the interval as its id and starts only with the first member;
    // later members tick from its next tick on.
    if (members.size() == 1) SetTimer(groups.window, FInterval, FInterval, nullptr);
}

void TTimer::LeaveGroup() {
    if (!FGroup) return;
    TimerGroups& groups = Groups();
    auto group = groups.members.find(FGroup);
    if (group != groups.members.end()) {
        std::erase(group->second, this);
        if (group->second.empty()) {
            KillTimer(groups.window, FGroup);
            groups.members.erase(group);
        }
    }
    FGroup = 0;
    // The shared window goes when the last group empties, and JoinGroup makes a new one when
    // needed.
    if (groups.members.empty() && groups.window) {
        DestroyWindow(groups.window);
        groups.window = nullptr;
    }
}

void TTimer::Timer() {
    if (FEnabled && FOnTimer) FOnTimer(this);
}

LRESULT CALLBACK TTimer::TimerWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The group window is tested first because a group's timer id is its interval, so a shared 1
    // ms group has the same id as kTimerId.
    if (msg == WM_TIMER && window == Groups().window) {
        // A tick may stop, start or free any timer, this group's included: each
        // member of the moment runs only while it is still in the group.
        const auto group = Groups().members.find(static_cast<UINT>(wParam));
        if (group == Groups().members.end()) return 0;
        const std::vector<TTimer*> members = group->second;
        for (TTimer* timer : members) {
            const auto now = Groups().members.find(static_cast<UINT>(wParam));
            if (now == Groups().members.end()) break;
            if (std::find(now->second.begin(), now->second.end(), timer) == now->second.end()) continue;
            GuardBoundary([timer] { timer->Timer(); });
        }
        return 0;
    }
    if (msg == WM_TIMER && wParam == kTimerId) {
        // The user data is zero once the timer's destructor has run.
        if (auto* timer = reinterpret_cast<TTimer*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
            GuardBoundary([timer] { timer->Timer(); });
        return 0;
    }
    return DefWindowProcW(window, msg, wParam, lParam);
}
