/*
 * Ties TControl and TWinControl objects to native windows and carries their layout, visibility,
 * focus, mouse and keyboard behaviour. Each window the layer registers uses ControlWndProc as its
 * class procedure. It binds the object passed to CreateWindowExW at WM_NCCREATE and routes every
 * message through WndProc, Dispatch and the handlers, with the class's own procedure as
 * DefaultHandler's fallback. Windows made elsewhere are reached through ObjectWindowProc, which
 * finds its control through window properties. Windows are made lazily: HandleNeeded builds the
 * parent's window first, and UpdateShowing creates and shows a subtree once every ancestor is
 * showing. Bounds flow both ways between SetBounds and WM_WINDOWPOSCHANGED, and children are laid
 * out in top, bottom, left, right and client passes.
 */
#include "Controls.h"

#include <algorithm>
#include <map>

#include "Forms.h"
#include "Menus.h"

namespace {

// Binds a window to its control for FindControl and for ObjectWindowProc.
constexpr wchar_t kControlProp[] = L"QuorvexControl";
// The procedure a foreign window had before ObjectWindowProc was installed.
constexpr wchar_t kPreviousProcProp[] = L"QuorvexPreviousProc";

// Registered class name -> the procedure its windows fall back to (DefWindowProcW,
// or the system procedure of a superclassed control).
std::map<std::wstring, WNDPROC>& ClassDefaultProcs() {
    // A function-local static, so the map exists on first use whatever order statics across
    // translation units are built in.
    static std::map<std::wstring, WNDPROC> procs;
    return procs;
}

// Windows of a class this map does not know, or whose recorded procedure is empty, fall back to
// DefWindowProcW.
WNDPROC DefaultProcFor(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    const auto& procs = ClassDefaultProcs();
    const auto found = procs.find(name);
    return found != procs.end() && found->second ? found->second : DefWindowProcW;
}

// The control whose mouse entry is open: it has had a move and not yet its leave.
// One thread, one pointer: at most one such control.
TWinControl*& EnteredControl() {
    // Cleared when that control gets its leave, when another control's entry closes it, or when it
    // is destroyed.
    static TWinControl* entered = nullptr;
    return entered;
}

// Mouse coordinates in lParam are signed 16-bit values. Going through short keeps negatives: a
// LOWORD of 0xFFF6 becomes -10, not 65526.
int LoWordSigned(LPARAM value) { return static_cast<short>(LOWORD(static_cast<DWORD_PTR>(value))); }
int HiWordSigned(LPARAM value) { return static_cast<short>(HIWORD(static_cast<DWORD_PTR>(value))); }

LRESULT CALLBACK BoundObjectWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Both properties are read before WM_NCDESTROY removes them, so that last message still
    // reaches the control.
    auto* control = static_cast<TWinControl*>(GetPropW(window, kControlProp));
    auto previous = reinterpret_cast<WNDPROC>(GetPropW(window, kPreviousProcProp));
    if (msg == WM_NCDESTROY) {
        // The last message of the window: its properties go with it.
        RemovePropW(window, kControlProp);
        RemovePropW(window, kPreviousProcProp);
    }
    // A window with no bound control hands the message to the procedure it had before, or to
    // DefWindowProcW when none was recorded.
    if (!control)
        return previous ? CallWindowProcW(previous, window, msg, wParam, lParam)
                        : DefWindowProcW(window, msg, wParam, lParam);
    // The control may free itself while it handles the message (a browser
    // control whose engine window reports its end): only the local message
    // record is read after the call.
    TMessage message{msg, wParam, lParam, 0};
    GuardBoundary([&] { control->WndProc(message); });
    return message.Result;
}

// A class already registered with ControlWndProc is reused as it is; one registered with another
// procedure is unregistered and replaced. The class's own procedure (DefWindowProcW, or a system
// control's from CreateSubClass) is recorded for windows that arrive without an object.
void RegisterControlClass(const TCreateParams& params) {
    WNDCLASSW existing{};
    if (GetClassInfoW(params.WindowClass.hInstance, params.WinClassName.c_str(), &existing)) {
        if (existing.lpfnWndProc == ControlWndProc) return;
        UnregisterClassW(params.WinClassName.c_str(), params.WindowClass.hInstance);
    }
    WNDCLASSW wc = params.WindowClass;
    wc.lpfnWndProc = ControlWndProc;
    wc.lpszClassName = params.WinClassName.c_str();
    if (!RegisterClassW(&wc)) throw Exception(L"Cannot register the window class " + params.WinClassName);
    ClassDefaultProcs()[params.WinClassName] =
        params.WindowClass.lpfnWndProc ? params.WindowClass.lpfnWndProc : DefWindowProcW;
}

}  // namespace

// The class procedure of every window the layer makes (see the header).
LRESULT CALLBACK ControlWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The object sits in GWLP_USERDATA. It is taken from CREATESTRUCTW at WM_NCCREATE. Messages
    // that come before that, and windows created without an object, go to the class's recorded
    // procedure.
    auto* control = reinterpret_cast<TWinControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (msg == WM_NCCREATE && !control) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        control = static_cast<TWinControl*>(create->lpCreateParams);
        if (control) {
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(control));
            // FHandle is set here, inside CreateWindowExW, so the control's handlers already see
            // it while the window is being created.
            control->FHandle = window;
        }
    }
    if (!control) return CallWindowProcW(DefaultProcFor(window), window, msg, wParam, lParam);

    TMessage message{msg, wParam, lParam, 0};
    GuardBoundary([&] { control->WndProc(message); });
    // The binding is dropped only after the control has handled WM_DESTROY. FHandle is cleared
    // only if it still names this window, so a handle the control has since taken for another
    // window is kept.
    if (msg == WM_DESTROY) {
        // From here on the window belongs to nobody; the rest goes to the default procedure.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        RemovePropW(window, kControlProp);
        if (control->FHandle == window) {
            control->FHandle = nullptr;
            control->FShowing = false;
        }
    }
    return message.Result;
}

WNDPROC ObjectWindowProc() { return BoundObjectWndProc; }

// Stores the previous procedure and the control as window properties; BoundObjectWndProc reads
// both on every message.
void BindWindowObject(HWND Window, TWinControl* Control, WNDPROC Previous) {
    SetPropW(Window, kPreviousProcProp, reinterpret_cast<HANDLE>(Previous));
    SetPropW(Window, kControlProp, Control);
}

void UnbindWindowObject(HWND Window) {
    if (!Window || !IsWindow(Window)) return;
    RemovePropW(Window, kControlProp);
    auto previous = reinterpret_cast<WNDPROC>(GetPropW(Window, kPreviousProcProp));
    // The previous procedure is put back only while ours is still the window's current one;
    // swapping it back otherwise would cut a later subclass out of the chain.
    if (previous &&
        GetWindowLongPtrW(Window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(BoundObjectWndProc)) {
        SetWindowLongPtrW(Window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
        RemovePropW(Window, kPreviousProcProp);
    }
    // Otherwise someone subclassed the window after us: ObjectWindowProc stays in
    // the chain and passes every message to the previous procedure.
}

// Later messages to this window find no control and go to the class's default procedure. The
// window itself and the control's FHandle are left as they are.
void UnbindControlWindow(HWND Window) {
    if (!Window || !IsWindow(Window)) return;
    SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
    RemovePropW(Window, kControlProp);
}

TShiftState KeyDataToShiftState(LPARAM KeyData) {
    TShiftState shift;
    // A negative GetKeyState value means the key is down.
    if (GetKeyState(VK_SHIFT) < 0) shift.Include(ssShift);
    if (GetKeyState(VK_CONTROL) < 0) shift.Include(ssCtrl);
    // Bit 29 of a key message's lParam is the context code, which is set while Alt is held.
    if (KeyData & 0x20000000) shift.Include(ssAlt);
    return shift;
}

TShiftState KeysToShiftState(WPARAM Keys) {
    TShiftState shift;
    if (Keys & MK_SHIFT) shift.Include(ssShift);
    if (Keys & MK_CONTROL) shift.Include(ssCtrl);
    if (Keys & MK_LBUTTON) shift.Include(ssLeft);
    if (Keys & MK_RBUTTON) shift.Include(ssRight);
    if (Keys & MK_MBUTTON) shift.Include(ssMiddle);
    // The MK_ flags carry no Alt state, so it is read from the keyboard.
    if (GetKeyState(VK_MENU) < 0) shift.Include(ssAlt);
    return shift;
}

// Climbs to the topmost parent. The result is null when that top is not a TForm, for instance a
// control hosted in a foreign window through SetParentWindow.
TForm* GetParentForm(const TControl* Control) {
    const TControl* top = Control;
    while (top && top->Parent()) top = top->Parent();
    return dynamic_cast<TForm*>(const_cast<TControl*>(top));
}

// ---------------------------------------------------------------- TControl

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {
    FControlStyle = {csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
    // Any change to the control's own font drops ParentFont, so from then on the control keeps
    // that font.
    FFont.OnChange = [this](TObject*) {
        FParentFont = false;
        FontChanged();
    };
}

TControl::~TControl() {
    // Cleared first, so the font's own teardown cannot call back into a half-destroyed control.
    FFont.OnChange = nullptr;
    if (FParent) FParent->RemoveControl(this);
}

void TControl::SetParent(TWinControl* AParent) {
    if (FParent == AParent) return;
    if (AParent == this) throw EInvalidOperation(L"A control cannot have itself as its parent");
    // ParentChanging runs first, so a window control can drop its window while that window still
    // lives under the old parent's window.
    ParentChanging(AParent);
    if (FParent) FParent->RemoveControl(this);
    if (AParent) AParent->InsertControl(this);
}

void TControl::ParentChanging(TWinControl*) {}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    // Negative sizes become 0: SetBounds(10, 10, -5, 20) stores a width of 0. Unchanged bounds
    // return early, so alignment passes that set the same bounds again stop here.
    AWidth = std::max(AWidth, 0);
    AHeight = std::max(AHeight, 0);
    if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) return;
    const bool sized = AWidth != FWidth || AHeight != FHeight;
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
    BoundsChanged(sized);
}

void TControl::BoundsChanged(bool Sized) {
    RequestAlign();
    // OnResize is held back while loading, because the form reader sets bounds one property at a
    // time.
    if (Sized && !ComponentState().Contains(csLoading)) Resize();
}

RECT TControl::ClientRect() const { return RECT{0, 0, FWidth, FHeight}; }

// For example, with a width of 100 and a client width of 90, SetClientWidth(200) sets the width to
// 210.
void TControl::SetClientWidth(int Value) { SetBounds(FLeft, FTop, FWidth - ClientWidth() + Value, FHeight); }

void TControl::SetClientHeight(int Value) { SetBounds(FLeft, FTop, FWidth, FHeight - ClientHeight() + Value); }

void TControl::SetAlign(TAlign Value) {
    if (Value == FAlign) return;
    FAlign = Value;
    RequestAlign();
}

void TControl::SetAlignWithMargins(bool Value) {
    if (Value == FAlignWithMargins) return;
    FAlignWithMargins = Value;
    RequestAlign();
}

void TControl::SetMargins(const TMargins& Value) {
    FMargins = Value;
    RequestAlign();
}

void TControl::SetVisible(bool Value) {
    if (Value == FVisible) return;
    FVisible = Value;
    VisibleChanged();
    // The parent realigns because AlignControls gives hidden controls no space.
    if (FParent) FParent->Realign();
}

void TControl::VisibleChanged() {}

void TControl::SetEnabled(bool Value) {
    if (Value == FEnabled) return;
    FEnabled = Value;
    EnabledChanged();
}

void TControl::EnabledChanged() {}

void TControl::SetPopupMenu(TPopupMenu* Value) {
    if (Value == FPopupMenu) return;
    if (FPopupMenu) RemoveFreeNotification(FPopupMenu);
    FPopupMenu = Value;
    // The link makes the menu's destruction reach Notification, which clears FPopupMenu.
    if (FPopupMenu) FreeNotification(FPopupMenu);
}

void TControl::SetCaption(const std::wstring& Value) {
    if (Value == FCaption) return;
    FCaption = Value;
    CaptionChanged();
}

void TControl::CaptionChanged() { Invalidate(); }

void TControl::SetColor(TColor Value) {
    if (Value == FColor) return;
    FColor = Value;
    Invalidate();
}

void TControl::SetParentFont(bool Value) {
    // No comparison here: FontChanged runs even when the value is unchanged.
    FParentFont = Value;
    FontChanged();
}

const TFont& TControl::EffectiveFont() const {
    // Follows parents for as long as ParentFont holds; the first control with its own font, or the
    // topmost one, supplies it.
    if (FParentFont && FParent) return FParent->EffectiveFont();
    return FFont;
}

void TControl::FontChanged() { Invalidate(); }

POINT TControl::ClientToScreen(POINT Point) const {
    // Without a parent the point is already taken as a screen point. Each level adds its offset
    // until a TWinControl with a window lets the system convert.
    if (!FParent) return Point;
    return FParent->ClientToScreen(POINT{Point.x + FLeft, Point.y + FTop});
}

POINT TControl::ScreenToClient(POINT Point) const {
    if (!FParent) return Point;
    const POINT p = FParent->ScreenToClient(Point);
    return POINT{p.x - FLeft, p.y - FTop};
}

LRESULT TControl::Perform(UINT Msg, WPARAM WParam, LPARAM LParam) {
    // Goes straight through WndProc, without the message queue or a window, so it also works
    // before any window exists.
    TMessage message{Msg, WParam, LParam, 0};
    WndProc(message);
    return message.Result;
}

void TControl::WndProc(TMessage& Message) { Dispatch(Message); }

void TControl::Dispatch(TMessage& Message) { DefaultHandler(Message); }

void TControl::DefaultHandler(TMessage& Message) { Message.Result = 0; }

void TControl::Invalidate() {}

void TControl::Click() {
    if (OnClick) OnClick(this);
}

void TControl::DblClick() {
    if (OnDblClick) OnDblClick(this);
}

void TControl::Resize() {
    if (OnResize) OnResize(this);
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}

void TControl::MouseMove(TShiftState Shift, int X, int Y) {
    if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}

void TControl::MouseEnter() {
    if (OnMouseEnter) OnMouseEnter(this);
}

void TControl::MouseLeave() {
    if (OnMouseLeave) OnMouseLeave(this);
}

void TControl::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    // The base call passes the notice down to owned components first.
    if (Operation == opRemove && AComponent == FPopupMenu) FPopupMenu = nullptr;
}

void TControl::RequestAlign() {
    // Only aligned controls ask for realignment; alNone controls keep the bounds they were given.
    if (FParent && FAlign != alNone) FParent->Realign();
}

// ---------------------------------------------------------------- TWinControl

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl() {
    // Without this, a later mouse move could call MouseLeave on a freed control.
    if (EnteredControl() == this) EnteredControl() = nullptr;
    // With the subtree marked csDestroying, RemoveControl skips Realign for each child that goes.
    Destroying();
    // Children first, newest first, each with its own window while ours still exists.
    while (!FControls.empty()) {
        TControl* child = FControls.back();
        RemoveControl(child);
        delete child;
    }
    // The qualified call avoids virtual dispatch, since the derived parts of the object are
    // already gone.
    if (FHandle) TWinControl::DestroyWindowHandle();
}

HWND TWinControl::Handle() {
    // Makes the window, and its parents' windows, on demand.
    HandleNeeded();
    return FHandle;
}

void TWinControl::HandleNeeded() {
    if (FHandle) return;
    if (Parent()) Parent()->HandleNeeded();
    CreateHandle();
}

void TWinControl::CreateHandle() {
    if (FHandle) return;
    CreateWnd();
    if (!FHandle) return;
    // The property lets FindControl, and through it WM_COMMAND and WM_DRAWITEM reflection, map the
    // window back to this object.
    SetPropW(FHandle, kControlProp, this);
    // Puts the new window just below the window of the next later sibling that has one, or at the
    // top, so that z-order follows FControls order.
    if (Parent())
        SetWindowPos(FHandle, Parent()->PrecedingWindow(this), 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TWinControl::CreateParams(TCreateParams& Params) {
    Params.Caption = FControlStyle.Contains(csSetCaption) ? FCaption : std::wstring();
    Params.Style = WS_CHILD | WS_CLIPSIBLINGS;
    if (FControlStyle.Contains(csAcceptsControls)) Params.Style |= WS_CLIPCHILDREN;
    if (!FEnabled) Params.Style |= WS_DISABLED;
    if (FTabStop) Params.Style |= WS_TABSTOP;
    Params.X = FLeft;
    Params.Y = FTop;
    Params.Width = FWidth;
    Params.Height = FHeight;
    // Asking the parent for Handle forces the parent's window to exist first. A control without a
    // parent is placed in FParentWindow.
    Params.WndParent = Parent() ? Parent()->Handle() : FParentWindow;
    Params.WindowClass.style = CS_VREDRAW | CS_HREDRAW;
    if (FControlStyle.Contains(csDoubleClicks)) Params.WindowClass.style |= CS_DBLCLKS;
    // DefWindowProcW stays the class procedure unless CreateSubClass replaces it with a system
    // control's procedure.
    Params.WindowClass.lpfnWndProc = DefWindowProcW;
    Params.WindowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    Params.WindowClass.hInstance = GetModuleHandleW(nullptr);
    Params.WinClassName = L"TWinControl";
}

void TWinControl::CreateSubClass(TCreateParams& Params, const wchar_t* ControlClassName) {
    WNDCLASSW system{};
    // For an unknown system class the parameters are left unchanged and a plain window is made.
    if (!GetClassInfoW(nullptr, ControlClassName, &system)) return;
    const HINSTANCE instance = Params.WindowClass.hInstance;
    // The system control's procedure becomes the default procedure, but the class is registered
    // under this module's instance, without DC-sharing styles and without CS_GLOBALCLASS.
    Params.WindowClass = system;
    Params.WindowClass.hInstance = instance;
    Params.WindowClass.style &= ~(CS_OWNDC | CS_CLASSDC | CS_PARENTDC | CS_GLOBALCLASS);
}

void TWinControl::CreateWnd() {
    TCreateParams params;
    CreateParams(params);
    if ((params.Style & WS_CHILD) && !params.WndParent)
        throw EInvalidOperation(L"Control '" + Name() + L"' has no parent window");
    // Taken before registration; DefaultHandler sends unhandled messages here.
    FDefWndProc = params.WindowClass.lpfnWndProc ? params.WindowClass.lpfnWndProc : DefWindowProcW;
    RegisterControlClass(params);
    CreateWindowHandle(params);
    // FHandle is checked rather than the return value of CreateWindowExW, because ControlWndProc
    // set it during creation.
    if (!FHandle) throw Exception(L"Error creating window for '" + Name() + L"'");
    // FALSE leaves the window unredrawn; it has not been shown yet.
    SendMessageW(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(EffectiveFont().Handle()), FALSE);
}

void TWinControl::CreateWindowHandle(const TCreateParams& Params) {
    // The object rides along as the creation parameter; ControlWndProc binds it at WM_NCCREATE.
    CreateWindowExW(Params.ExStyle, Params.WinClassName.c_str(), Params.Caption.c_str(), Params.Style, Params.X,
                    Params.Y, Params.Width, Params.Height, Params.WndParent, nullptr, Params.WindowClass.hInstance,
                    this);
}

void TWinControl::DestroyHandle() {
    if (!FHandle) return;
    // Children's windows go first, from a copy of the list.
    const std::vector<TControl*> children = FControls;
    for (TControl* child : children)
        if (auto* win = dynamic_cast<TWinControl*>(child)) win->DestroyHandle();
    DestroyWnd();
}

void TWinControl::DestroyWnd() { DestroyWindowHandle(); }

void TWinControl::DestroyWindowHandle() {
    const HWND window = FHandle;
    FShowing = false;
    if (window && IsWindow(window)) DestroyWindow(window);
    FHandle = nullptr;
}

void TWinControl::RecreateWnd() {
    // The window is only destroyed here. UpdateControlState makes a new one when the control
    // should still be shown; with no window, nothing happens.
    if (!FHandle) return;
    DestroyHandle();
    UpdateControlState();
}

void TWinControl::SetParentWindow(HWND Value) {
    if (Value == FParentWindow) return;
    // A parentless control's window belongs to the old host, so it is destroyed and made again
    // under the new one.
    if (FHandle && !Parent()) DestroyHandle();
    FParentWindow = Value;
    UpdateControlState();
}

void TWinControl::UpdateShowing() {
    // For example, a visible panel on a form being destroyed counts as hidden.
    const bool show = FVisible && !ComponentState().Contains(csDestroying);
    if (show) {
        // The window is made before the children's, so theirs have a parent window, and the
        // children are updated before this window shows, so they appear together.
        if (!FHandle) CreateHandle();
        const std::vector<TControl*> children = FControls;
        for (TControl* child : children)
            if (auto* win = dynamic_cast<TWinControl*>(child)) win->UpdateShowing();
    }
    if (FHandle && FShowing != show) {
        FShowing = show;
        try {
            ShowingChanged();
        } catch (...) {
            // If showing or hiding throws, FShowing goes back to match the window.
            FShowing = !show;
            throw;
        }
    }
    if (!show) {
        // Hidden with us; their windows keep their own visibility flag.
        std::vector<TWinControl*> pending;
        for (TControl* child : FControls)
            if (auto* win = dynamic_cast<TWinControl*>(child)) pending.push_back(win);
        while (!pending.empty()) {
            TWinControl* win = pending.back();
            pending.pop_back();
            win->FShowing = false;
            for (TControl* child : win->FControls)
                if (auto* inner = dynamic_cast<TWinControl*>(child)) pending.push_back(inner);
        }
    }
}

void TWinControl::UpdateControlState() {
    const TWinControl* top = this;
    // Stops unless every ancestor is showing. A control on a hidden panel waits until the panel's
    // own UpdateShowing reaches it.
    for (const TWinControl* parent = Parent(); parent; parent = parent->Parent()) {
        if (!parent->FShowing) return;
        top = parent;
    }
    // Only a form, or a tree hosted in a foreign window, can show on its own.
    if (dynamic_cast<const TForm*>(top) || top->FParentWindow) UpdateShowing();
}

void TWinControl::ShowingChanged() {
    // Shows or hides without moving, sizing, reordering or activating the window.
    SetWindowPos(FHandle, nullptr, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE |
                     (FShowing ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

void TWinControl::VisibleChanged() { UpdateControlState(); }

void TWinControl::EnabledChanged() {
    if (FHandle) EnableWindow(FHandle, FEnabled);
}

void TWinControl::CaptionChanged() {
    if (FHandle && FControlStyle.Contains(csSetCaption)) SetWindowTextW(FHandle, FCaption.c_str());
    Invalidate();
}

void TWinControl::FontChanged() {
    if (FHandle) SendMessageW(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(EffectiveFont().Handle()), TRUE);
    Invalidate();
    // Only children that follow the parent font are told; window children pass the change further
    // down.
    for (TControl* child : FControls)
        if (child->ParentFont()) child->FontChanged();
}

void TWinControl::SetTabStop(bool Value) {
    if (Value == FTabStop) return;
    FTabStop = Value;
    if (FHandle) {
        const LONG style = GetWindowLongW(FHandle, GWL_STYLE);
        // The style bit changes in place, without making the window again.
        SetWindowLongW(FHandle, GWL_STYLE, Value ? (style | WS_TABSTOP) : (style & ~WS_TABSTOP));
    }
}

void TWinControl::ParentChanging(TWinControl* NewParent) {
    // The window belongs to the old parent's window; it is made again under the new one.
    (void)NewParent;
    if (FHandle) DestroyHandle();
}

void TWinControl::InsertControl(TControl* AControl) {
    FControls.push_back(AControl);
    AControl->FParent = this;
    // Font inheritance is applied at once, before alignment and showing.
    if (AControl->ParentFont()) AControl->FontChanged();
    Realign();
    // The child's window is made and shown now if its new parent is already showing.
    if (auto* win = dynamic_cast<TWinControl*>(AControl)) win->UpdateControlState();
}

void TWinControl::RemoveControl(TControl* AControl) {
    // The form hears of the removal first, while AControl is still in the tree.
    if (TForm* form = GetParentForm(this)) form->ControlRemoving(AControl);
    FControls.erase(std::remove(FControls.begin(), FControls.end(), AControl), FControls.end());
    AControl->FParent = nullptr;
    // Skipped during teardown, when the remaining layout no longer matters.
    if (!ComponentState().Contains(csDestroying)) Realign();
}

HWND TWinControl::PrecedingWindow(const TWinControl* Control) const {
    auto it = std::find(FControls.begin(), FControls.end(), Control);
    // Returns HWND_TOP when Control is not a child, and when no later sibling has a window.
    if (it == FControls.end()) return HWND_TOP;
    for (++it; it != FControls.end(); ++it)
        if (auto* win = dynamic_cast<TWinControl*>(*it); win && win->FHandle) return win->FHandle;
    return HWND_TOP;
}

void TWinControl::EnableAlign() {
    // The counter never goes below zero. A Realign that was held back runs once, when the last
    // lock is released.
    if (FAlignLock > 0) --FAlignLock;
    if (FAlignLock == 0 && FAlignPending) {
        FAlignPending = false;
        Realign();
    }
}

void TWinControl::Realign() {
    // While locked or loading, the request is only remembered.
    if (FAlignLock > 0 || ComponentState().Contains(csLoading)) {
        FAlignPending = true;
        return;
    }
    // FAligning stops re-entry: a child's SetBounds asks this parent to realign while
    // AlignControls is still running, and that call returns at once.
    if (FAligning || ComponentState().Contains(csDestroying)) return;
    FAligning = true;
    try {
        RECT rect = ClientRect();
        AdjustClientRect(rect);
        AlignControls(rect);
    } catch (...) {
        // The flag is reset on failure too, or later Realign calls would always return early.
        FAligning = false;
        throw;
    }
    FAligning = false;
}

void TWinControl::AdjustClientRect(RECT&) const {}

// Each pass takes its strip from the remaining rectangle. With a 300 by 200 client area and no
// margins, a 30-high alTop control gets (0, 0, 300, 30) and the top moves to 30. A 50-wide alLeft
// control then gets (0, 30, 50, 170), and alClient gets (50, 30, 250, 170).
void TWinControl::AlignControls(RECT Rect) {
    const auto marginsOf = [](const TControl* c) {
        return c->AlignWithMargins() ? c->Margins() : TMargins{0, 0, 0, 0};
    };
    const auto place = [&](TAlign align) {
        std::vector<TControl*> list;
        for (TControl* child : FControls)
            if (child->FVisible && child->Align() == align) list.push_back(child);
        // Controls keep the order of their current places, as on the form they came from.
        std::stable_sort(list.begin(), list.end(), [align](const TControl* a, const TControl* b) {
            switch (align) {
                case alTop: return a->FTop < b->FTop;
                // alBottom and alRight order by their outer edge, largest first, so the control
                // already nearest that edge is placed against it. Ties keep FControls order, since
                // the sort is stable.
                case alBottom: return a->FTop + a->FHeight > b->FTop + b->FHeight;
                case alLeft: return a->FLeft < b->FLeft;
                case alRight: return a->FLeft + a->FWidth > b->FLeft + b->FWidth;
                default: return false;
            }
        });
        for (TControl* c : list) {
            const TMargins m = marginsOf(c);
            // Clamped at zero so margins wider than the remaining space never give a negative
            // size.
            const int availW = std::max(0, static_cast<int>(Rect.right - Rect.left) - m.Left - m.Right);
            const int availH = std::max(0, static_cast<int>(Rect.bottom - Rect.top) - m.Top - m.Bottom);
            switch (align) {
                case alTop:
                    c->SetBounds(Rect.left + m.Left, Rect.top + m.Top, availW, c->FHeight);
                    // The strip taken includes both margins, so the next control starts past this
                    // one's bottom margin.
                    Rect.top += c->FHeight + m.Top + m.Bottom;
                    break;
                case alBottom:
                    c->SetBounds(Rect.left + m.Left, Rect.bottom - c->FHeight - m.Bottom, availW, c->FHeight);
                    Rect.bottom -= c->FHeight + m.Top + m.Bottom;
                    break;
                case alLeft:
                    c->SetBounds(Rect.left + m.Left, Rect.top + m.Top, c->FWidth, availH);
                    Rect.left += c->FWidth + m.Left + m.Right;
                    break;
                case alRight:
                    c->SetBounds(Rect.right - c->FWidth - m.Right, Rect.top + m.Top, c->FWidth, availH);
                    Rect.right -= c->FWidth + m.Left + m.Right;
                    break;
                case alClient:
                    c->SetBounds(Rect.left + m.Left, Rect.top + m.Top, availW, availH);
                    break;
                default:
                    break;
            }
        }
    };
    for (TAlign align : {alTop, alBottom, alLeft, alRight, alClient}) place(align);
}

void TWinControl::BoundsChanged(bool Sized) {
    // A minimized window is not moved; only the stored bounds change.
    if (FHandle && !IsIconic(FHandle)) {
        // The bounds are already ours; the window's answer must not be read back mid-way.
        ++FSettingBounds;
        SetWindowPos(FHandle, nullptr, FLeft, FTop, FWidth, FHeight, SWP_NOZORDER | SWP_NOACTIVATE);
        --FSettingBounds;
    }
    // Children realign for a new size before the parent is asked to realign and OnResize fires.
    if (Sized) Realign();
    TControl::BoundsChanged(Sized);
}

void TWinControl::UpdateBoundsFromWindow() {
    if (!FHandle || IsIconic(FHandle)) return;
    RECT rect{};
    GetWindowRect(FHandle, &rect);
    // A child window's screen rectangle is mapped into its parent's client coordinates. For
    // example, screen (110, 220) in a parent whose client origin is at (100, 200) gives Left 10
    // and Top 20. A top-level window keeps screen coordinates.
    if (GetWindowLongW(FHandle, GWL_STYLE) & WS_CHILD)
        MapWindowPoints(HWND_DESKTOP, GetParent(FHandle), reinterpret_cast<POINT*>(&rect), 2);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    const bool sized = width != FWidth || height != FHeight;
    FLeft = rect.left;
    FTop = rect.top;
    FWidth = width;
    FHeight = height;
    // Unlike SetBounds, this does not ask the parent to realign; it only lays out children and
    // raises OnResize.
    if (sized) {
        Realign();
        Resize();
    }
}

POINT TWinControl::ClientToScreen(POINT Point) const {
    // Without a window, the conversion falls back to the walk through parent offsets.
    if (!FHandle) return TControl::ClientToScreen(Point);
    ::ClientToScreen(FHandle, &Point);
    return Point;
}

POINT TWinControl::ScreenToClient(POINT Point) const {
    if (!FHandle) return TControl::ScreenToClient(Point);
    ::ScreenToClient(FHandle, &Point);
    return Point;
}

void TWinControl::Invalidate() {
    if (FHandle) InvalidateRect(FHandle, nullptr, TRUE);
}

bool TWinControl::CanFocus() const {
    const TForm* form = GetParentForm(this);
    // The form must be visible and enabled, and so must every control from this one up to, but not
    // including, the form. Without a form the whole parent chain is checked.
    if (form && !(form->Visible() && form->Enabled())) return false;
    for (const TWinControl* control = this; control && control != form; control = control->Parent())
        if (!control->FVisible || !control->FEnabled) return false;
    return true;
}

void TWinControl::SetFocus() {
    if (TForm* form = GetParentForm(this)) {
        // Within a form, the form decides focus. A control hosted in a foreign window gets focus
        // directly, its window made if needed; any other control throws.
        form->FocusControl(this);
    } else if (FParentWindow) {
        if (!CanFocus()) throw EInvalidOperation(L"Cannot focus a disabled or invisible window");
        ::SetFocus(Handle());
    } else {
        throw EInvalidOperation(L"Control '" + Name() + L"' has no parent window");
    }
}

bool TWinControl::Focused() const { return FHandle && GetFocus() == FHandle; }

TWinControl* TWinControl::FindControl(HWND Window) {
    // Only windows that CreateHandle tagged, or bound through BindWindowObject, give a control;
    // others give null.
    return Window ? static_cast<TWinControl*>(GetPropW(Window, kControlProp)) : nullptr;
}

void TWinControl::WndProc(TMessage& Message) { TControl::WndProc(Message); }

void TWinControl::DefaultHandler(TMessage& Message) {
    // Without a window the result is 0, for example for a Perform before the window exists.
    Message.Result = FHandle ? CallWindowProcW(FDefWndProc, FHandle, Message.Msg, Message.WParam, Message.LParam) : 0;
}

void TWinControl::Dispatch(TMessage& Message) {
    // csNoStdEvents suppresses the MouseDown, MouseUp, MouseMove and key events, but not Click or
    // DblClick. The coordinates are decoded for every message and mean something only for mouse
    // messages.
    const bool stdEvents = !FControlStyle.Contains(csNoStdEvents);
    const int x = LoWordSigned(Message.LParam);
    const int y = HiWordSigned(Message.LParam);
    switch (Message.Msg) {
        case WM_ERASEBKGND: WMEraseBkgnd(Message); return;
        case WM_PAINT: WMPaint(Message); return;
        case WM_WINDOWPOSCHANGED: WMWindowPosChanged(Message); return;
        case WM_COMMAND: WMCommand(Message); return;
        case WM_DRAWITEM: WMDrawItem(Message); return;
        case WM_SETFOCUS: WMSetFocus(Message); return;
        case WM_KILLFOCUS: WMKillFocus(Message); return;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            if (!DoKeyDown(Message)) DefaultHandler(Message);
            return;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            if (!DoKeyUp(Message)) DefaultHandler(Message);
            return;
        case WM_CHAR:
            if (!DoKeyPress(Message)) DefaultHandler(Message);
            return;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            // The class procedure sees the press before the control's own events do.
            DefaultHandler(Message);
            if (FControlStyle.Contains(csCaptureMouse) && FHandle) SetCapture(FHandle);
            // Click needs a press here and a release inside the client area. Capture makes the
            // release arrive even outside the window: a press at (5, 5) on a 75 by 25 button
            // released at (80, 5) gives no Click.
            if (FControlStyle.Contains(csClickEvents)) FClicked = true;
            TShiftState shift = KeysToShiftState(Message.WParam);
            if (Message.Msg == WM_LBUTTONDBLCLK) {
                shift.Include(ssDouble);
                if (FControlStyle.Contains(csDoubleClicks)) DblClick();
            }
            if (stdEvents) MouseDown(mbLeft, shift, x, y);
            return;
        }
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            DefaultHandler(Message);
            if (stdEvents)
                MouseDown(Message.Msg == WM_RBUTTONDOWN ? mbRight : mbMiddle, KeysToShiftState(Message.WParam), x, y);
            return;
        case WM_LBUTTONUP: {
            DefaultHandler(Message);
            if (FControlStyle.Contains(csCaptureMouse) && FHandle && GetCapture() == FHandle) ReleaseCapture();
            if (FClicked) {
                FClicked = false;
                const RECT client = ClientRect();
                if (x >= client.left && x < client.right && y >= client.top && y < client.bottom) Click();
            }
            if (stdEvents) MouseUp(mbLeft, KeysToShiftState(Message.WParam), x, y);
            return;
        }
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
            DefaultHandler(Message);
            if (stdEvents)
                MouseUp(Message.Msg == WM_RBUTTONUP ? mbRight : mbMiddle, KeysToShiftState(Message.WParam), x, y);
            return;
        case WM_CONTEXTMENU:
            if (PopupMenu()) {
                POINT at{x, y};
                // An lParam of -1 means the menu was asked for from the keyboard, so it opens at
                // the control's top-left corner.
                if (Message.LParam == -1) at = ClientToScreen(POINT{0, 0});
                PopupMenu()->Popup(at.x, at.y);
                Message.Result = 1;
                return;
            }
            DefaultHandler(Message);
            return;
        case WM_MOUSEMOVE:
            DefaultHandler(Message);
            // An entry opens on the first move after a leave. TrackMouseEvent asks the system for
            // one WM_MOUSELEAVE.
            if (!FMouseTracking && FHandle) {
                // The previous control's leave comes first. Some systems (Wine) find the
                // leave only on a later timer tick, after this control's first move; the
                // system's own late leave then finds that entry closed and is dropped.
                if (TWinControl* previous = EnteredControl(); previous && previous != this) {
                    EnteredControl() = nullptr;
                    if (previous->FMouseTracking) {
                        previous->FMouseTracking = false;
                        previous->MouseLeave();
                    }
                }
                TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, FHandle, 0};
                // Only a successful request is recorded; MouseEnter is still raised either way.
                if (TrackMouseEvent(&track)) {
                    FMouseTracking = true;
                    EnteredControl() = this;
                }
                MouseEnter();
            }
            if (stdEvents) MouseMove(KeysToShiftState(Message.WParam), x, y);
            return;
        case WM_MOUSELEAVE:
            DefaultHandler(Message);
            // One leave per entry.
            if (!FMouseTracking) return;
            FMouseTracking = false;
            // The shared entry is cleared only if it is still this control's.
            if (EnteredControl() == this) EnteredControl() = nullptr;
            MouseLeave();
            return;
        default:
            TControl::Dispatch(Message);
            return;
    }
}

void TWinControl::WMEraseBkgnd(TMessage& Message) {
    RECT rect{};
    GetClientRect(FHandle, &rect);
    // Fills the whole client area with BackgroundColor. A result of 1 tells the system the
    // background is erased.
    TGdiObject brush(CreateSolidBrush(BackgroundColor()));
    FillRect(reinterpret_cast<HDC>(Message.WParam), &rect, static_cast<HBRUSH>(brush.Get()));
    Message.Result = 1;
}

void TWinControl::WMPaint(TMessage& Message) { DefaultHandler(Message); }

void TWinControl::WMWindowPosChanged(TMessage& Message) {
    DefaultHandler(Message);
    // Only moves and sizes made by the system or the user are read back; the ones from
    // BoundsChanged are skipped.
    if (FSettingBounds == 0) UpdateBoundsFromWindow();
}

void TWinControl::WMCommand(TMessage& Message) {
    // Notifications from a child control's window are reflected to that child as CN_COMMAND; a
    // TBitBtn's BN_CLICKED becomes its Click. Menu and accelerator commands carry no window and go
    // to the default procedure.
    if (Message.LParam) {
        TWinControl* child = FindControl(reinterpret_cast<HWND>(Message.LParam));
        if (child && child != this) {
            Message.Result = child->Perform(CN_COMMAND, Message.WParam, Message.LParam);
            return;
        }
    }
    DefaultHandler(Message);
}

void TWinControl::WMDrawItem(TMessage& Message) {
    const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(Message.LParam);
    // Owner-drawn menu items stay here; controls draw themselves through CN_DRAWITEM.
    if (item && item->CtlType != ODT_MENU) {
        TWinControl* child = FindControl(item->hwndItem);
        if (child && child != this) {
            Message.Result = child->Perform(CN_DRAWITEM, Message.WParam, Message.LParam);
            return;
        }
    }
    DefaultHandler(Message);
}

void TWinControl::WMSetFocus(TMessage& Message) {
    // The form learns of the new focus before OnEnter runs.
    if (TForm* form = GetParentForm(this); form && form != this) form->SetFocusedControl(this);
    DefaultHandler(Message);
    if (OnEnter) OnEnter(this);
}

void TWinControl::WMKillFocus(TMessage& Message) {
    DefaultHandler(Message);
    if (OnExit) OnExit(this);
}

// A key message goes to the form first when it previews keys, then to the
// control's key event; a handler that clears the key stops the message there.
bool TWinControl::DoKeyMessage(TMessage& Message, bool (TWinControl::*FormStep)(TMessage&),
                               void (TWinControl::*KeyEvent)(WORD&, TShiftState)) {
    TForm* form = GetParentForm(this);
    // The form step is the same DoKeyDown or DoKeyUp run on the form, so the form's key event sees
    // the key first. If it clears the key, the control never sees it; a key it changes goes on to
    // the control.
    if (form && form != this && form->KeyPreview() && (static_cast<TWinControl*>(form)->*FormStep)(Message))
        return true;
    if (!FControlStyle.Contains(csNoStdEvents)) {
        WORD key = LOWORD(Message.WParam);
        (this->*KeyEvent)(key, KeyDataToShiftState(Message.LParam));
        // The possibly changed key is written back and the high bits of WParam are kept, so the
        // default procedure receives what the handlers left.
        Message.WParam = (Message.WParam & ~static_cast<WPARAM>(0xFFFF)) | key;
        if (key == 0) return true;
    }
    return false;
}

bool TWinControl::DoKeyDown(TMessage& Message) {
    return DoKeyMessage(Message, &TWinControl::DoKeyDown, &TWinControl::KeyDown);
}

bool TWinControl::DoKeyUp(TMessage& Message) {
    return DoKeyMessage(Message, &TWinControl::DoKeyUp, &TWinControl::KeyUp);
}

bool TWinControl::DoKeyPress(TMessage& Message) {
    TForm* form = GetParentForm(this);
    // Mirrors DoKeyMessage for characters: form preview first, then KeyPress, and a character
    // cleared to 0 stops the message.
    if (form && form != this && form->KeyPreview() && static_cast<TWinControl*>(form)->DoKeyPress(Message))
        return true;
    if (!FControlStyle.Contains(csNoStdEvents)) {
        wchar_t key = static_cast<wchar_t>(Message.WParam);
        KeyPress(key);
        Message.WParam = key;
        if (key == 0) return true;
    }
    return false;
}

void TWinControl::KeyDown(WORD& Key, TShiftState Shift) {
    // Key is passed by reference, so a handler can change it or clear it to 0.
    if (OnKeyDown) OnKeyDown(this, Key, Shift);
}

void TWinControl::KeyUp(WORD& Key, TShiftState Shift) {
    if (OnKeyUp) OnKeyUp(this, Key, Shift);
}

void TWinControl::KeyPress(wchar_t& Key) {
    if (OnKeyPress) OnKeyPress(this, Key);
}
