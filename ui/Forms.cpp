/*
 * Implements TForm, the top-level window control: it builds its Win32 window styles from the
 * border style and the layered-window settings, positions itself on first show and tracks which
 * child control holds the focus. Closing runs a fixed chain: CloseQuery may veto, OnClose picks an
 * action starting from caHide, a program-wide FormHooks callback may take over, and the remaining
 * action hides, minimises or releases the form. Release posts CM_RELEASE and Dispatch deletes the
 * form when that message arrives. FormHooks also lets other code choose an owner window for forms
 * without a parent window.
 */
#include "Forms.h"

#include <algorithm>

#include "Style.h"

namespace {

const wchar_t kCannotFocus[] = L"Cannot focus a disabled or invisible window";

// Walks up the parent chain from control; true when ancestor is control itself or any parent of
// it, false for a null control.
bool IsAncestorOrSelf(const TControl* ancestor, const TControl* control) {
    for (; control; control = control->Parent())
        if (control == ancestor) return true;
    return false;
}

}  // namespace

// A function-local static: one hooks object for the program, created on first use.
TFormHooks& FormHooks() {
    static TFormHooks hooks;
    return hooks;
}

// Forms start hidden at 0,0 with 320 by 240 outer size; ApplyPosition may move them on first show.
TForm::TForm(TComponent* AOwner) : TWinControl(AOwner) {
    FVisible = false;
    FControlStyle = {csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
    FLeft = 0;
    FTop = 0;
    FWidth = 320;
    FHeight = 240;
}

TForm::~TForm() {
    // Everything the form owns goes while its window still stands, newest first,
    // so that each control takes its own window (and engine window) down itself.
    Destroying();
    DestroyComponents();
}

void TForm::DoCreate() {
    if (OnCreate) OnCreate(this);
}

void TForm::Show() {
    // A show that failed half-way (a child's window could not be made) left the
    // form visible but not showing: this one tries again.
    if (FVisible && !FShowing)
        UpdateShowing();
    else
        SetVisible(true);
    // BringToFront does nothing until the window exists and is showing.
    BringToFront();
}

void TForm::BringToFront() {
    if (WindowHandle() && FShowing)
        SetWindowPos(WindowHandle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// canClose starts true, so without a handler the close goes ahead.
bool TForm::CloseQuery() {
    bool canClose = true;
    if (OnCloseQuery) OnCloseQuery(this, canClose);
    return canClose;
}

void TForm::DoClose(TCloseAction& Action) {
    if (OnClose) OnClose(this, Action);
}

// Example: OnClose sets Action to caFree, no hook claims it, so Release runs and the form is
// deleted when the posted message arrives. A hook returning true has handled the close itself.
void TForm::Close() {
    if (!CloseQuery()) return;
    TCloseAction action = caHide;
    DoClose(action);
    if (action == caNone) return;
    if (FormHooks().FormClosed && FormHooks().FormClosed(this, action)) return;
    switch (action) {
        case caHide: Hide(); break;
        case caMinimize: SetWindowState(wsMinimized); break;
        case caFree: Release(); break;
        default: break;
    }
}

// Deletion is deferred to the message loop, so the object stays valid until the current call chain
// returns.
void TForm::Release() { PostMessageW(Handle(), CM_RELEASE, 0, 0); }

// Window styles are fixed when the window is made, so a new border style takes effect only by
// recreating it.
void TForm::SetBorderStyle(TFormBorderStyle Value) {
    if (Value == FBorderStyle) return;
    FBorderStyle = Value;
    RecreateWnd();
}

// While the window is showing, its live state wins over the stored one, so a user minimising the
// window is reported.
TWindowState TForm::WindowState() const {
    if (const HWND window = WindowHandle(); window && FShowing) {
        if (IsIconic(window)) return wsMinimized;
        if (IsZoomed(window)) return wsMaximized;
        return wsNormal;
    }
    return FWindowState;
}

// kCommands is indexed by the enum value, so its order must match TWindowState; without a showing
// window the value is only stored and ShowingChanged applies it.
void TForm::SetWindowState(TWindowState Value) {
    FWindowState = Value;
    if (const HWND window = WindowHandle(); window && FShowing) {
        static constexpr int kCommands[] = {SW_RESTORE, SW_MINIMIZE, SW_MAXIMIZE};
        ShowWindow(window, kCommands[Value]);
    }
}

// Each of these setters stores the value and reapplies; without a window the value waits for
// CreateWnd.
void TForm::SetAlphaBlend(bool Value) {
    FAlphaBlend = Value;
    ApplyLayeredAttributes();
}

void TForm::SetAlphaBlendValue(BYTE Value) {
    FAlphaBlendValue = Value;
    ApplyLayeredAttributes();
}

void TForm::SetTransparentColor(bool Value) {
    FTransparentColor = Value;
    ApplyLayeredAttributes();
}

void TForm::SetTransparentColorValue(TColor Value) {
    FTransparentColorValue = Value;
    ApplyLayeredAttributes();
}

// WS_EX_LAYERED is added only when alpha or a colour key is wanted and removed when neither is;
// the flags tell SetLayeredWindowAttributes which of the two arguments to use.
void TForm::ApplyLayeredAttributes() {
    const HWND window = WindowHandle();
    if (!window) return;
    const LONG exStyle = GetWindowLongW(window, GWL_EXSTYLE);
    if (FAlphaBlend || FTransparentColor) {
        if (!(exStyle & WS_EX_LAYERED)) SetWindowLongW(window, GWL_EXSTYLE, exStyle | WS_EX_LAYERED);
        DWORD flags = 0;
        if (FAlphaBlend) flags |= LWA_ALPHA;
        if (FTransparentColor) flags |= LWA_COLORKEY;
        SetLayeredWindowAttributes(window, ColorToRGB(FTransparentColorValue), FAlphaBlendValue, flags);
    } else if (exStyle & WS_EX_LAYERED) {
        SetWindowLongW(window, GWL_EXSTYLE, exStyle & ~WS_EX_LAYERED);
    }
}

// Shared by CreateParams and ClientRect, so the estimated client area matches the frame the real
// window gets.
void TForm::StyleBits(DWORD& Style, DWORD& ExStyle) const {
    Style = WS_CLIPCHILDREN;
    ExStyle = 0;
    switch (FBorderStyle) {
        case bsNone: Style |= WS_POPUP; break;
        case bsSingle: Style |= WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_BORDER; break;
        case bsSizeable: Style |= WS_OVERLAPPEDWINDOW; break;
        case bsDialog:
            Style |= WS_POPUP | WS_CAPTION | WS_SYSMENU;
            ExStyle |= WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;
            break;
        case bsToolWindow:
            Style |= WS_CAPTION | WS_SYSMENU;
            ExStyle |= WS_EX_TOOLWINDOW;
            break;
        case bsSizeToolWin:
            Style |= WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
            ExStyle |= WS_EX_TOOLWINDOW;
            break;
    }
    if (FAlphaBlend || FTransparentColor) ExStyle |= WS_EX_LAYERED;
}

void TForm::CreateParams(TCreateParams& Params) {
    TWinControl::CreateParams(Params);
    StyleBits(Params.Style, Params.ExStyle);
    if (!FEnabled) Params.Style |= WS_DISABLED;
    Params.WndParent = ParentWindow();
    // A parentless form gets its owner window from the hook when one is set.
    if (!Params.WndParent && FormHooks().DefaultOwnerWindow) Params.WndParent = FormHooks().DefaultOwnerWindow(this);
    Params.WindowClass.style = CS_DBLCLKS;
    // The icon is loaded by name from the executable's own resources.
    Params.WindowClass.hIcon = LoadIconW(GetModuleHandleW(nullptr), L"MAINICON");
    Params.WinClassName = L"TForm";
}

// Layered attributes can only be set on an existing window, so settings made earlier are applied
// here.
void TForm::CreateWnd() {
    TWinControl::CreateWnd();
    ApplyLayeredAttributes();
}

// Without a window, or while minimised, the client size is estimated from the stored outer size
// minus the frame that AdjustWindowRectEx computes: a frame taking 16 by 39 pixels turns 320 by
// 240 into 304 by 201.
RECT TForm::ClientRect() const {
    if (const HWND window = WindowHandle(); window && !IsIconic(window)) {
        RECT rect{};
        GetClientRect(window, &rect);
        return rect;
    }
    DWORD style = 0, exStyle = 0;
    StyleBits(style, exStyle);
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    return RECT{0, 0, std::max(0, FWidth - static_cast<int>(frame.right - frame.left)),
                std::max(0, FHeight - static_cast<int>(frame.bottom - frame.top))};
}

COLORREF TForm::BackgroundColor() const {
    const COLORREF stored = ColorToRGB(Color());
    // The colour key must stay the stored colour, or the see-through parts would be painted over.
    return FTransparentColor ? stored : StyledColor(StyleColor::FormColor, stored);
}

// Only centering positions move the form; any other FPosition leaves its bounds alone. Example: a
// 320 by 240 form on a 1920 by 1080 primary screen goes to 800, 420.
void TForm::ApplyPosition() {
    const TForm* center = nullptr;
    switch (FPosition) {
        case poOwnerFormCenter: center = dynamic_cast<const TForm*>(Owner()); break;
        case poScreenCenter:
        case poDesktopCenter:
        case poMainFormCenter: break;
        default: return;
    }
    int x = 0, y = 0;
    // The owner is used only when it is a TForm whose window exists and is showing; otherwise
    // every centering mode uses the primary screen.
    if (center && center->WindowHandle() && center->FShowing) {
        x = center->Left() + (center->Width() - FWidth) / 2;
        y = center->Top() + (center->Height() - FHeight) / 2;
    } else {
        // Without an owner form: the middle of the primary screen.
        x = (GetSystemMetrics(SM_CXSCREEN) - FWidth) / 2;
        y = (GetSystemMetrics(SM_CYSCREEN) - FHeight) / 2;
    }
    // Never left of or above the desktop's top-left corner, so the caption stays reachable.
    SetBounds(std::max(x, 0), std::max(y, 0), FWidth, FHeight);
}

void TForm::DoShow() {
    if (OnShow) OnShow(this);
}

void TForm::DoHide() {
    if (OnHide) OnHide(this);
}

// Position is applied once, on the first show; OnShow runs before the window appears, and
// kCommands is indexed by FWindowState like the table in SetWindowState.
void TForm::ShowingChanged() {
    const HWND window = WindowHandle();
    if (FShowing) {
        if (!FPositioned) {
            FPositioned = true;
            ApplyPosition();
        }
        DoShow();
        static constexpr int kCommands[] = {SW_SHOWNORMAL, SW_SHOWMINIMIZED, SW_SHOWMAXIMIZED};
        ShowWindow(window, kCommands[FWindowState]);
    } else {
        DoHide();
        ShowWindow(window, SW_HIDE);
    }
}

// True only when this form's window is the calling thread's active window.
bool TForm::Active() const { return WindowHandle() && GetActiveWindow() == WindowHandle(); }

bool TForm::CanFocus() const { return FVisible && FEnabled; }

// Refuses the form itself, a control on another form, or, outside loading, a control that cannot
// take focus; while loading the control is only recorded.
void TForm::SetActiveControl(TWinControl* Control) {
    if (Control && (Control == this || GetParentForm(Control) != this ||
                    (!ComponentState().Contains(csLoading) && !Control->CanFocus())))
        throw EInvalidOperation(kCannotFocus);
    FActiveControl = Control;
    if (!ComponentState().Contains(csLoading) && Active()) SetWindowFocus();
}

// wasActive is read first because SetActiveControl already moves focus when the form is active;
// otherwise SetFocus activates the form.
void TForm::FocusControl(TWinControl* Control) {
    const bool wasActive = Active();
    SetActiveControl(Control);
    if (!wasActive) SetFocus();
}

void TForm::SetFocus() {
    if (Active()) return;
    if (!CanFocus()) throw EInvalidOperation(kCannotFocus);
    SetWindowFocus();
}

void TForm::SetWindowFocus() {
    // Focusing a window of an inactive form activates that form first.
    const HWND target = FActiveControl ? FActiveControl->Handle() : Handle();
    if (!Active()) SetActiveWindow(Handle());
    ::SetFocus(target);
}

// The form itself is never recorded as its own active control.
void TForm::SetFocusedControl(TWinControl* Control) {
    if (Control != this) FActiveControl = Control;
}

// Removing the active control or any of its ancestors clears the pointer, so it never refers to a
// control that is leaving.
void TForm::ControlRemoving(TControl* Control) {
    if (FActiveControl && IsAncestorOrSelf(Control, FActiveControl)) FActiveControl = nullptr;
}

// WM_ACTIVATE runs default handling first, then gives focus back to the remembered control unless
// the window is minimised.
void TForm::Dispatch(TMessage& Message) {
    switch (Message.Msg) {
        case WM_CLOSE:
            // The form decides; DefWindowProc would destroy the window behind the object's back.
            Close();
            Message.Result = 0;
            return;
        case WM_ACTIVATE:
            DefaultHandler(Message);
            if (LOWORD(Message.WParam) != WA_INACTIVE) {
                if (FActiveControl && FActiveControl->HandleAllocated() && !IsIconic(WindowHandle()))
                    ::SetFocus(FActiveControl->Handle());
                if (OnActivate) OnActivate(this);
            } else if (OnDeactivate) {
                OnDeactivate(this);
            }
            return;
        case CM_RELEASE:
            // Nothing of the form is touched after this: the window procedure only
            // reads the message record once WndProc returns.
            delete this;
            return;
        default:
            TWinControl::Dispatch(Message);
            return;
    }
}
