#include "WkeBrowser.h"

#include "ui/Dialogs.h"
#include "ui/Menus.h"
#include "wke/Wke.h"

namespace {

// The prompt's caption: "请输入" ("please enter").
constexpr wchar_t kPromptCaption[] = L"\u8BF7\u8F93\u5165";

TWkeWebbrowser* ControlOf(void* param) { return static_cast<TWkeWebbrowser*>(param); }

// Ends a paint cycle whatever happens inside it.
class PaintScope {
public:
    explicit PaintScope(HWND window) : FWindow(window), FDC(BeginPaint(window, &FPaint)) {}
    ~PaintScope() { EndPaint(FWindow, &FPaint); }
    PaintScope(const PaintScope&) = delete;
    PaintScope& operator=(const PaintScope&) = delete;
    HDC DC() const { return FDC; }

private:
    HWND FWindow;
    PAINTSTRUCT FPaint{};
    HDC FDC;
};

// Sets a flag for the length of a scope.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : FFlag(flag) { FFlag = true; }
    ~FlagScope() { FFlag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& FFlag;
};

}  // namespace

// ---------------------------------------------------------------- life cycle

TWkeWebbrowser::TWkeWebbrowser(TComponent* AOwner) : TWinControl(AOwner) {
    FControlStyle = {csClickEvents, csSetCaption, csDoubleClicks, csPannable};
    FWidth = 100;
    FHeight = 100;
    // A new timer is enabled: it ticks from here on, without effect until a view exists.
    FTimer = new TTimer(this);
    FTimer->SetInterval(45);
    // The program's controls tick together: one wake-up of the thread every 45 ms
    // for all of them, each control still asking for its repaint on every tick.
    FTimer->SetShared(true);
    FTimer->SetOnTimer([this](TObject* Sender) { TimerTick(Sender); });
}

TWkeWebbrowser::~TWkeWebbrowser() {
    // The engine's report of the end of its window frees the control: it must
    // not arrive while the control is being destroyed.
    if (FWebView) FWebView.SetOnWindowDestroy(nullptr, nullptr);
    // Our own handle destruction, run here while the object is still a browser
    // control; the base destructors find no handle left. The owned timer goes
    // with the components.
    if (WindowHandle()) DestroyWindowHandle();
}

void TWkeWebbrowser::TimerTick(TObject*) {
    // Only the control's own Visible counts, not whether its window is on screen.
    if (Visible() && FWebView) wkeWebView::RepaintAllNeeded();
}

void TWkeWebbrowser::CreateParams(TCreateParams& Params) {
    TWinControl::CreateParams(Params);
    Params.WinClassName = L"TWkeWebbrowser";
}

void TWkeWebbrowser::CreateWnd() {
    if (ComponentState().Contains(csDesigning)) {
        TWinControl::CreateWnd();
        return;
    }
    TWinControl::CreateWnd();
    const HWND platformWindow = WindowHandle();
    if (!platformWindow) return;

    {
        FlagScope creating(FCreatingView);
        CreateWkeWindow();
    }
    // A view that gives no window of its own cannot be adopted: it counts as no view.
    const HWND engineWindow = FWebView && wkeGetWindowHandle ? FWebView.WindowHandle() : nullptr;
    if (FWebView && !(engineWindow && IsWindow(engineWindow))) {
        if (wkeDestroyWebWindow) {
            // Our own request: the engine's report of it must not free the control.
            FlagScope destroying(FDestroyingView);
            FWebView.DestroyWebWindow();
        }
        FWebView = wkeWebView();
    }
    // The control keeps its platform window: no new attempt until that window is made again.
    if (!FWebView) throw EWkeBrowserError(kWkeBrowseInitializeFailed);

    // The engine window becomes the control's window. The platform window made
    // above is cut loose first (its procedure refers to the control) and then destroyed.
    UnbindControlWindow(platformWindow);
    SetWindowHandle(engineWindow);
    DestroyWindow(platformWindow);

    // Subclass: every message of the engine window reaches WndProc first. The
    // previous procedure is known before the new one is installed, so no message
    // can find FWkeWndProc empty once the subclassing is in place.
    FWkeWndProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(engineWindow, GWLP_WNDPROC));
    BindWindowObject(engineWindow, this, FWkeWndProc);
    if (const auto previous = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(engineWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ObjectWindowProc()))))
        FWkeWndProc = previous;

    if (FAfterCreateView) FAfterCreateView(this);
    FTimer->SetEnabled(true);
    if (!FDefaultUrl.empty() && FWebView && Visible() && !FDefaultUrlLoaded) {
        FDefaultUrlLoaded = true;
        FWebView.LoadURL(FDefaultUrl);
    }
}

void TWkeWebbrowser::CreateWkeWindow() {
    if (!wkeCreateWebWindow) return;
    const HWND parentWindow = Parent() ? Parent()->Handle() : ParentWindow();
    // At the parent's client origin, not at the control's own place.
    FWebView = wkeWebView::CreateWebWindow(WKE_WINDOW_TYPE_CONTROL, parentWindow, 0, 0, Width(), Height());
    if (!FWebView) return;
    FWebView.SetOnTitleChanged(WkeTitleChangedProc, this);
    FWebView.SetOnURLChanged(WkeURLChangedProc, this);
    FWebView.SetOnAlertBox(WkeAlertBoxProc, this);
    FWebView.SetOnConfirmBox(WkeConfirmBoxProc, this);
    FWebView.SetOnPromptBox(WkePromptBoxProc, this);
    FWebView.SetOnNavigation(WkeNavigationProc, this);
    FWebView.SetOnLoadingFinish(WkeLoadingFinishProc, this);
    FWebView.SetOnWindowClosing(WkeWindowClosingProc, this);
    FWebView.SetOnWindowDestroy(WkeWindowDestroyProc, this);
    FWebView.SetOnConsoleMessage(WkeConsoleMessageProc, this);
    if (FWebView && !FUserAgent.empty()) FWebView.SetUserAgent(FUserAgent);
}

void TWkeWebbrowser::DestroyWnd() {
    FTimer->SetEnabled(false);
    TWinControl::DestroyWnd();
}

void TWkeWebbrowser::DestroyWindowHandle() {
    if (!FWkeWndProc) {
        // No engine window adopted: the platform window of our own, if any.
        TWinControl::DestroyWindowHandle();
        return;
    }
    const HWND window = WindowHandle();
    // The engine may report the end of its window from inside either call
    // below (from our DestroyWindow when it left the window standing); that
    // report must not free the control (see EngineWindowDestroyed).
    FlagScope destroying(FDestroyingView);
    if (FWebView) {
        FWebView.DestroyWebWindow();
        FWebView = wkeWebView();
    }
    // Whether the engine has already destroyed its window is the engine's
    // business: destroy it only while it still exists and is still ours.
    if (window && IsWindow(window) && FindControl(window) == this) DestroyWindow(window);
    UnbindWindowObject(window);
    SetWindowHandle(nullptr);
    FShowing = false;
    FWkeWndProc = nullptr;
}

void TWkeWebbrowser::EngineWindowDestroyed() {
    // Our own DestroyWindowHandle asked for this; the control lives on.
    if (FDestroyingView) return;
    // The engine ended its window while the control was still making it: the
    // control is in the middle of CreateWnd and must not go. It has no view, and
    // CreateWnd reports that as it reports a view that never came.
    if (FCreatingView) {
        FWebView = wkeWebView();
        return;
    }
    // The order matters:
    // 1. Stop the dying window's remaining messages (the rest of WM_DESTROY,
    //    WM_NCDESTROY) from reaching the control: the engine's own procedure is
    //    put back, or the binding routes straight to it.
    UnbindWindowObject(WindowHandle());
    // 2. Let go of the view and the handle, so that the destruction below neither
    //    asks the engine to destroy the window again nor destroys the handle twice.
    FWebView = wkeWebView();
    SetWindowHandle(nullptr);
    FShowing = false;
    FWkeWndProc = nullptr;
    // 3. Only now the control may go.
    DoWindowDestroy();
}

// ---------------------------------------------------------------- properties

void TWkeWebbrowser::SetDefaultUrl(const std::wstring& Value) {
    if (Value == FDefaultUrl) return;
    FDefaultUrl = Value;
    FDefaultUrlLoaded = false;
    if (!FDefaultUrl.empty() && FWebView && Visible()) {
        FDefaultUrlLoaded = true;
        FWebView.LoadURL(FDefaultUrl);
    }
}

void TWkeWebbrowser::SetUserAgent(const std::wstring& Value) {
    if (Value == FUserAgent) return;
    FUserAgent = Value;
    if (FWebView) FWebView.SetUserAgent(FUserAgent);
}

// ---------------------------------------------------------------- forwarding

void TWkeWebbrowser::Navigate(const std::wstring& AStr) { Load(AStr); }

void TWkeWebbrowser::Load(const std::wstring& AStr) {
    if (FWebView) FWebView.Load(AStr);
}

void TWkeWebbrowser::LoadURL(const std::wstring& AURL) {
    if (!FWebView) return;
    SwallowExceptions([&] {
        FWebView.LoadURL(AURL);
        FWebView.ShowWindow(true);
    });
}

void TWkeWebbrowser::LoadFile(const std::wstring& AFileName) {
    if (FWebView) FWebView.LoadFile(AFileName);
}

void TWkeWebbrowser::LoadHTML(const std::wstring& AHTML) {
    if (FWebView) FWebView.LoadHTML(AHTML);
}

void TWkeWebbrowser::StopLoading() {
    if (FWebView) FWebView.StopLoading();
}

void TWkeWebbrowser::Reload() {
    if (FWebView) FWebView.Reload();
}

bool TWkeWebbrowser::CanGoBack() { return FWebView && FWebView.CanGoBack(); }

bool TWkeWebbrowser::GoBack() { return FWebView && FWebView.GoBack(); }

bool TWkeWebbrowser::CanGoForward() { return FWebView && FWebView.CanGoForward(); }

bool TWkeWebbrowser::GoForward() { return FWebView && FWebView.GoForward(); }

void TWkeWebbrowser::EditorSelectAll() {
    if (FWebView) FWebView.EditorSelectAll();
}

void TWkeWebbrowser::EditorCopy() {
    if (FWebView) FWebView.EditorCopy();
}

void TWkeWebbrowser::EditorCut() {
    if (FWebView) FWebView.EditorCut();
}

void TWkeWebbrowser::EditorPaste() {
    if (FWebView) FWebView.EditorPaste();
}

void TWkeWebbrowser::EditorDelete() {
    if (FWebView) FWebView.EditorDelete();
}

void TWkeWebbrowser::SetFocus() {
    // The platform's focus change first; it raises when the control cannot take
    // the focus, and the engine is then not told.
    TWinControl::SetFocus();
    if (FWebView) FWebView.SetFocus();
}

void TWkeWebbrowser::KillFocus() {
    if (FWebView) FWebView.KillFocus();
}

jsValue TWkeWebbrowser::RunJS(const std::wstring& AScript) { return FWebView ? FWebView.RunJS(AScript) : 0; }

JScriptHandle TWkeWebbrowser::GlobalExec() { return FWebView ? FWebView.GlobalExec() : nullptr; }

void TWkeWebbrowser::Sleep() {
    if (FWebView) FWebView.Sleep();
}

void TWkeWebbrowser::Wake() {
    if (FWebView) FWebView.Wake();
}

bool TWkeWebbrowser::IsAwake() { return FWebView && FWebView.IsAwake(); }

void TWkeWebbrowser::MoveWindow() {
    if (FWebView) FWebView.MoveWindow(0, 0, Width(), Height());
}

void TWkeWebbrowser::RepaintAllNeeded() { wkeWebView::RepaintAllNeeded(); }

// ---------------------------------------------------------------- window procedure

void TWkeWebbrowser::ForwardToEngine(TMessage& Message) {
    // The engine may free the control from inside its procedure (the window-destroy
    // report): nothing of the control is read after the call.
    Message.Result = CallWindowProcW(FWkeWndProc, WindowHandle(), Message.Msg, Message.WParam, Message.LParam);
}

void TWkeWebbrowser::WndProc(TMessage& Message) {
    if (Message.Msg == WM_PAINT && ComponentState().Contains(csDesigning)) {
        PaintDesigning();
        Message.Result = 0;
        return;
    }
    // The layer's own messages, and everything before the subclassing or without an engine window.
    if (Message.Msg >= CM_BASE || !FWkeWndProc) {
        TWinControl::WndProc(Message);
        return;
    }
    switch (Message.Msg) {
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
        case WM_DEADCHAR:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
        case WM_SYSCHAR:
        case WM_SYSDEADCHAR:
        case 0x0108:  // unused slot of the key range
        case WM_UNICHAR:
            if (Message.Msg == WM_KEYUP) CheckPaste(Message);
            // The platform's key handling first (it may change the record), then the page.
            TWinControl::WndProc(Message);
            ForwardToEngine(Message);
            return;
        case WM_SETFOCUS:
            TWinControl::WndProc(Message);
            return;
        case WM_GETDLGCODE:
            // Every key goes to the page, none to the form's focus navigation.
            Message.Result = DLGC_WANTARROWS | DLGC_WANTTAB | DLGC_WANTALLKEYS | DLGC_WANTCHARS;
            return;
        case WM_RBUTTONUP:
            if (TPopupMenu* menu = PopupMenu()) {
                const POINT at = ClientToScreen(POINT{static_cast<short>(LOWORD(Message.LParam)),
                                                      static_cast<short>(HIWORD(Message.LParam))});
                menu->Popup(at.x, at.y);
                return;
            }
            ForwardToEngine(Message);
            return;
        case WM_PASTE:
            CheckPaste(Message);
            return;
        default:
            ForwardToEngine(Message);
            return;
    }
}

void TWkeWebbrowser::CheckPaste(TMessage& Message) {
    const TShiftState shift = KeyDataToShiftState(Message.LParam);
    if (FControlStyle.Contains(csNoStdEvents) || !shift.Contains(ssCtrl) || LOWORD(Message.WParam) != 0x56 ||
        !FOnPaste)
        return;
    SwallowExceptions([this] { FOnPaste(this); });
    // The platform and the page see this release with key code 0.
    Message.WParam &= ~static_cast<WPARAM>(0xFFFF);
}

void TWkeWebbrowser::WMEraseBkgnd(TMessage& Message) {
    if (FWebView)
        Message.Result = 0;
    else
        TWinControl::WMEraseBkgnd(Message);
}

void TWkeWebbrowser::Resize() {
    TWinControl::Resize();
    MoveWindow();
}

void TWkeWebbrowser::PaintDesigning() {
    PaintScope paint(WindowHandle());
    const HDC dc = paint.DC();
    const RECT client = ClientRect();
    {
        TGdiObject brush(CreateSolidBrush(ColorToRGB(clWindow)));
        FillRect(dc, &client, static_cast<HBRUSH>(brush.Get()));
    }
    std::wstring name = Name();
    RECT text{0, 0, 0, 0};
    DrawTextW(dc, name.c_str(), static_cast<int>(name.size()), &text, DT_CALCRECT | DT_NOCLIP | DT_EXPANDTABS);
    // Integer halves, negative when the text is the larger: centred and unclipped.
    OffsetRect(&text, (Width() - (text.right - text.left)) / 2, (Height() - (text.bottom - text.top)) / 2);
    DrawTextW(dc, name.c_str(), static_cast<int>(name.size()), &text, DT_NOCLIP | DT_EXPANDTABS);
}

// ---------------------------------------------------------------- events and defaults

void TWkeWebbrowser::DoDownload(const std::wstring& AURL) {
    if (FOnDownload) FOnDownload(this, AURL);
}

void TWkeWebbrowser::DoTitleChanged(const std::wstring& ATitle) {
    if (FOnTitleChanged) FOnTitleChanged(this, ATitle);
}

void TWkeWebbrowser::DoURLChanged(const std::wstring& AURL) {
    if (FOnURLChanged) FOnURLChanged(this, AURL);
}

void TWkeWebbrowser::DoPaintUpdated(HDC DC, std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy) {
    if (FOnPaintUpdated) FOnPaintUpdated(this, DC, x, y, cx, cy);
}

void TWkeWebbrowser::DoAlertBox(const std::wstring& AMsg) {
    if (FOnAlertBox)
        FOnAlertBox(this, AMsg);
    else
        ShowMessageBox(WindowHandle(), AMsg, L"Alert", MB_ICONINFORMATION);
}

bool TWkeWebbrowser::DoConfirmBox(const std::wstring& AMsg) {
    bool result = true;
    if (FOnConfirmBox)
        FOnConfirmBox(this, AMsg, result);
    else
        result = ShowMessageBox(WindowHandle(), AMsg, L"Confirm", MB_OKCANCEL | MB_ICONINFORMATION) == IDOK;
    return result;
}

bool TWkeWebbrowser::DoPromptBox(const std::wstring& AMsg, const std::wstring& ADefaultResult,
                                 std::wstring& AResult) {
    bool result = true;
    if (FOnPromptBox) {
        FOnPromptBox(this, AMsg, ADefaultResult, AResult, result);
        return result;
    }
    // A cancelled box gives back the default: it counts as declined, like an unchanged answer.
    AResult = InputBox(kPromptCaption, AMsg, ADefaultResult);
    return AResult != ADefaultResult;
}

bool TWkeWebbrowser::DoNavigation(wkeNavigationType ANavigationType, const std::wstring& AURL) {
    bool result = true;
    if (FOnNavigation) FOnNavigation(this, ANavigationType, AURL, result);
    return result;
}

wkeWebView TWkeWebbrowser::DoCreateView(wkeNavigationType ANavigationType, const std::wstring& AURL,
                                        PwkeWindowFeatures AWindowFeatures) {
    wkeWebView result = FWebView;
    if (FOnCreateView) FOnCreateView(this, ANavigationType, AURL, AWindowFeatures, result);
    return result;
}

void TWkeWebbrowser::DoDocumentReady() {
    if (FOnDocumentReady) FOnDocumentReady(this);
}

void TWkeWebbrowser::DoLoadingFinish(const std::wstring& AURL, wkeLoadingResult AResult,
                                     const std::wstring& AFailedReason) {
    if (FOnLoadingFinish) FOnLoadingFinish(this, AURL, AResult, AFailedReason);
}

bool TWkeWebbrowser::DoWindowClosing() {
    bool result = true;
    if (FOnWindowClosing) FOnWindowClosing(this, result);
    return result;
}

void TWkeWebbrowser::DoWindowDestroy() {
    // Whatever the handler or the destruction raises is dropped here. The control
    // goes even when its handler fails: its window is gone either way.
    SwallowExceptions([this] {
        if (FOnWindowDestroy) FOnWindowDestroy(this);
    });
    SwallowExceptions([this] { delete this; });
}

void TWkeWebbrowser::DoConsoleMessage(wkeConsoleMessage& AMessage) {
    if (FOnConsoleMessage)
        FOnConsoleMessage(this, AMessage);
    else
        OutputDebugStringW(wkeWebView::GetString(AMessage.Message_).c_str());
}

// ---------------------------------------------------------------- adapters
//
// Exceptions stop here, before they can unwind through the engine's frames:
// GuardBoundary hands whatever a handler (or a box) raised to the application's
// exception handler, and the engine gets the cautious answer, false, to
// whatever it asked (no confirmation, no prompt answer, no navigation, no
// closing). Texts are copied out of the engine's strings at once.

void WKE_CALL_TYPE WkeTitleChangedProc(WkeViewHandle, void* param, wkeString title) {
    GuardBoundary([&] { ControlOf(param)->DoTitleChanged(wkeWebView::GetString(title)); });
}

void WKE_CALL_TYPE WkeURLChangedProc(WkeViewHandle, void* param, wkeString url) {
    GuardBoundary([&] { ControlOf(param)->DoURLChanged(wkeWebView::GetString(url)); });
}

void WKE_CALL_TYPE WkeAlertBoxProc(WkeViewHandle, void* param, wkeString msg) {
    GuardBoundary([&] { ControlOf(param)->DoAlertBox(wkeWebView::GetString(msg)); });
}

bool WKE_CALL_TYPE WkeConfirmBoxProc(WkeViewHandle, void* param, wkeString msg) {
    bool result = false;
    GuardBoundary([&] { result = ControlOf(param)->DoConfirmBox(wkeWebView::GetString(msg)); });
    return result;
}

bool WKE_CALL_TYPE WkePromptBoxProc(WkeViewHandle, void* param, wkeString msg, wkeString defaultResult,
                                    wkeString result) {
    bool answer = false;
    GuardBoundary([&] {
        std::wstring resultText = wkeWebView::GetString(result);
        const std::wstring defaultText = wkeWebView::GetString(defaultResult);
        const std::wstring message = wkeWebView::GetString(msg);
        const bool accepted = ControlOf(param)->DoPromptBox(message, defaultText, resultText);
        // Declined: the engine's result string is left as it was.
        if (accepted) wkeWebView::SetString(result, resultText);
        answer = accepted;
    });
    return answer;
}

bool WKE_CALL_TYPE WkeNavigationProc(WkeViewHandle, void* param, wkeNavigationType navigationType, wkeString url) {
    bool result = false;
    GuardBoundary([&] { result = ControlOf(param)->DoNavigation(navigationType, wkeWebView::GetString(url)); });
    return result;
}

void WKE_CALL_TYPE WkeLoadingFinishProc(WkeViewHandle, void* param, wkeString url, wkeLoadingResult result,
                                        wkeString failedReason) {
    GuardBoundary([&] {
        ControlOf(param)->DoLoadingFinish(wkeWebView::GetString(url), result, wkeWebView::GetString(failedReason));
    });
}

bool WKE_CALL_TYPE WkeWindowClosingProc(WkeViewHandle, void* param) {
    bool result = false;
    GuardBoundary([&] { result = ControlOf(param)->DoWindowClosing(); });
    return result;
}

void WKE_CALL_TYPE WkeWindowDestroyProc(WkeViewHandle, void* param) {
    if (!param) return;
    GuardBoundary([&] { ControlOf(param)->EngineWindowDestroyed(); });
}

void WKE_CALL_TYPE WkeConsoleMessageProc(WkeViewHandle, void* param, const wkeConsoleMessage* message) {
    if (!message) return;
    GuardBoundary([&] {
        wkeConsoleMessage record = *message;
        ControlOf(param)->DoConsoleMessage(record);
    });
}
