// Controls and windowed controls: bounds, alignment, visibility, the window
// handle made in the usual steps (CreateParams, CreateWnd, CreateWindowHandle)
// and the window procedure that binds a window to its object.
//
// Every window of the layer is made by CreateWnd with its object as the
// creation parameter; the class procedure stores the object at WM_NCCREATE and
// forgets it at WM_DESTROY, and hands each message to WndProc inside the
// boundary guard. A window made by someone else (an engine window) can be bound
// to a control with BindWindowObject and ObjectWindowProc.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "Classes.h"
#include "Graphics.h"

// A message as the window procedure hands it on; Result goes back to the sender.
struct TMessage {
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};

// Messages of the layer itself: numbers from 0xB000 up, never seen by foreign procedures.
inline constexpr UINT CM_BASE = 0xB000;
inline constexpr UINT CM_RELEASE = CM_BASE + 33;  // posted by TForm::Release
inline constexpr UINT CN_BASE = 0xBC00;           // notifications reflected to the child that sent them
inline constexpr UINT CN_COMMAND = CN_BASE + WM_COMMAND;
inline constexpr UINT CN_DRAWITEM = CN_BASE + WM_DRAWITEM;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };

enum TControlStyleFlag {
    csAcceptsControls,
    csCaptureMouse,
    csClickEvents,
    csFramed,
    csSetCaption,
    csOpaque,
    csDoubleClicks,
    csNoStdEvents,
    csParentBackground,
    csPannable,
    csReplicatable,
    csGestures,
};
using TControlStyle = TSet<TControlStyleFlag>;

enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TShiftStateFlag { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = TSet<TShiftStateFlag>;

// Shift, Ctrl from the keyboard state now; Alt from bit 29 of the key data.
TShiftState KeyDataToShiftState(LPARAM KeyData);
// The MK_xxx flags of a mouse message.
TShiftState KeysToShiftState(WPARAM Keys);

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TKeyEvent = std::function<void(TObject* Sender, WORD& Key, TShiftState Shift)>;
using TKeyPressEvent = std::function<void(TObject* Sender, wchar_t& Key)>;

struct TMargins {
    int Left = 3;
    int Top = 3;
    int Right = 3;
    int Bottom = 3;
};

// What CreateWnd needs to register the class and make the window.
struct TCreateParams {
    std::wstring Caption;
    DWORD Style = 0;
    DWORD ExStyle = 0;
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
    HWND WndParent = nullptr;
    WNDCLASSW WindowClass{};
    std::wstring WinClassName;
};

class TWinControl;
class TPopupMenu;

// The class procedure of every window the layer makes.
LRESULT CALLBACK ControlWndProc(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam);

class TControl : public TComponent {
public:
    explicit TControl(TComponent* AOwner);
    ~TControl() override;

    TWinControl* Parent() const { return FParent; }
    void SetParent(TWinControl* AParent);

    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetLeft(int Value) { SetBounds(Value, FTop, FWidth, FHeight); }
    void SetTop(int Value) { SetBounds(FLeft, Value, FWidth, FHeight); }
    void SetWidth(int Value) { SetBounds(FLeft, FTop, Value, FHeight); }
    void SetHeight(int Value) { SetBounds(FLeft, FTop, FWidth, Value); }
    virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    RECT BoundsRect() const { return RECT{FLeft, FTop, FLeft + FWidth, FTop + FHeight}; }

    // The area inside the control, from (0, 0).
    virtual RECT ClientRect() const;
    int ClientWidth() const { return ClientRect().right; }
    int ClientHeight() const { return ClientRect().bottom; }
    void SetClientWidth(int Value);
    void SetClientHeight(int Value);

    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign Value);
    bool AlignWithMargins() const { return FAlignWithMargins; }
    void SetAlignWithMargins(bool Value);
    const TMargins& Margins() const { return FMargins; }
    void SetMargins(const TMargins& Value);

    bool Visible() const { return FVisible; }
    virtual void SetVisible(bool Value);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }

    bool Enabled() const { return FEnabled; }
    virtual void SetEnabled(bool Value);

    TControlStyle ControlStyle() const { return FControlStyle; }
    void SetControlStyle(TControlStyle Value) { FControlStyle = Value; }

    TPopupMenu* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(TPopupMenu* Value);

    const std::wstring& Caption() const { return FCaption; }
    void SetCaption(const std::wstring& Value);

    TColor Color() const { return FColor; }
    void SetColor(TColor Value);

    // The control's own font; changing it stops the control from using its parent's.
    TFont& Font() { return FFont; }
    const TFont& Font() const { return FFont; }
    bool ParentFont() const { return FParentFont; }
    void SetParentFont(bool Value);
    // The font the control draws with: its parent's while ParentFont is set.
    const TFont& EffectiveFont() const;

    virtual POINT ClientToScreen(POINT Point) const;
    virtual POINT ScreenToClient(POINT Point) const;

    // Sends a message straight to WndProc and gives back its result.
    LRESULT Perform(UINT Msg, WPARAM WParam = 0, LPARAM LParam = 0);
    // Every message of the control passes here first.
    virtual void WndProc(TMessage& Message);
    // Where a message ends that nothing else handled.
    virtual void DefaultHandler(TMessage& Message);

    virtual void Invalidate();
    virtual void Click();

    // Events, kept as plain values: assigned when callable.
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;
    TNotifyEvent OnResize;

protected:
    // Message dispatch to the handlers below; unknown messages go to DefaultHandler.
    virtual void Dispatch(TMessage& Message);
    // After SetBounds stored new bounds: the layout is asked for again, and a new size is announced.
    virtual void BoundsChanged(bool Sized);
    // The resize notification: raises OnResize.
    virtual void Resize();
    virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseMove(TShiftState Shift, int X, int Y);
    virtual void MouseEnter();
    virtual void MouseLeave();
    virtual void DblClick();

    void Notification(TComponent* AComponent, TOperation Operation) override;
    // Runs before the parent changes; windowed controls move or drop their window here.
    virtual void ParentChanging(TWinControl* NewParent);
    // Asks the parent to lay out its children again.
    void RequestAlign();
    virtual void FontChanged();
    virtual void VisibleChanged();
    virtual void EnabledChanged();
    virtual void CaptionChanged();

    TControlStyle FControlStyle;
    int FLeft = 0;
    int FTop = 0;
    int FWidth = 0;
    int FHeight = 0;
    bool FVisible = true;
    bool FEnabled = true;
    TColor FColor = clBtnFace;
    std::wstring FCaption;

private:
    TWinControl* FParent = nullptr;
    TAlign FAlign = alNone;
    bool FAlignWithMargins = false;
    TMargins FMargins;
    TPopupMenu* FPopupMenu = nullptr;
    TFont FFont;
    bool FParentFont = true;

    friend class TWinControl;
};

class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* AOwner);
    ~TWinControl() override;

    // The window handle, made first when there is none yet.
    HWND Handle();
    bool HandleAllocated() const { return FHandle != nullptr; }
    void HandleNeeded();
    // Destroys the window of this control and of its children; the control lives on.
    void DestroyHandle();
    // Destroys the window and makes it again when the control is showing.
    void RecreateWnd();

    // True while the control and all its parents are shown.
    bool Showing() const { return FShowing; }

    // A window of another program part that hosts this control when it has no parent control.
    HWND ParentWindow() const { return FParentWindow; }
    void SetParentWindow(HWND Value);

    int ControlCount() const { return static_cast<int>(FControls.size()); }
    TControl* Controls(int Index) const { return FControls.at(static_cast<std::size_t>(Index)); }

    // Lays the aligned children out again; suspended between DisableAlign and EnableAlign.
    void Realign();
    void DisableAlign() { ++FAlignLock; }
    void EnableAlign();

    POINT ClientToScreen(POINT Point) const override;
    POINT ScreenToClient(POINT Point) const override;
    void Invalidate() override;

    // The colour the control's background shows (what WM_ERASEBKGND fills with).
    virtual COLORREF BackgroundColor() const { return ColorToRGB(FColor); }

    bool TabStop() const { return FTabStop; }
    void SetTabStop(bool Value);
    int TabOrder() const { return FTabOrder; }
    void SetTabOrder(int Value) { FTabOrder = Value; }

    virtual bool CanFocus() const;
    // Makes this control the focused control of its form; raises EInvalidOperation
    // "Cannot focus a disabled or invisible window" when it or its form cannot take the focus.
    virtual void SetFocus();
    bool Focused() const;

    void WndProc(TMessage& Message) override;
    void DefaultHandler(TMessage& Message) override;

    // The control bound to a window made by this layer or bound with BindWindowObject.
    static TWinControl* FindControl(HWND Window);

    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;
    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TKeyPressEvent OnKeyPress;

protected:
    // Also moves the window, and lays out the children again after a new size.
    void BoundsChanged(bool Sized) override;
    virtual void CreateParams(TCreateParams& Params);
    virtual void CreateWnd();
    virtual void CreateWindowHandle(const TCreateParams& Params);
    // CreateWnd, then the layer's bookkeeping for the new handle.
    void CreateHandle();
    virtual void DestroyWnd();
    virtual void DestroyWindowHandle();
    // Bases the window class on a system class (BUTTON, EDIT...).
    void CreateSubClass(TCreateParams& Params, const wchar_t* ControlClassName);

    // The raw handle, without making one; and setting it, for controls that adopt a window.
    HWND WindowHandle() const { return FHandle; }
    void SetWindowHandle(HWND Value) { FHandle = Value; }
    WNDPROC DefWndProc() const { return FDefWndProc; }

    void Dispatch(TMessage& Message) override;
    virtual void WMEraseBkgnd(TMessage& Message);
    virtual void WMPaint(TMessage& Message);
    virtual void WMWindowPosChanged(TMessage& Message);
    virtual void WMCommand(TMessage& Message);
    virtual void WMDrawItem(TMessage& Message);
    virtual void WMSetFocus(TMessage& Message);
    virtual void WMKillFocus(TMessage& Message);

    // Key handling before the default: false when the default should still run.
    virtual bool DoKeyDown(TMessage& Message);
    bool DoKeyMessage(TMessage& Message, bool (TWinControl::*FormStep)(TMessage&),
                      void (TWinControl::*KeyEvent)(WORD&, TShiftState));
    virtual bool DoKeyUp(TMessage& Message);
    virtual bool DoKeyPress(TMessage& Message);
    virtual void KeyDown(WORD& Key, TShiftState Shift);
    virtual void KeyUp(WORD& Key, TShiftState Shift);
    virtual void KeyPress(wchar_t& Key);

    // Shows or hides the window as Showing changed.
    virtual void ShowingChanged();
    // Decides Showing from Visible and makes the window (and the children's) when shown.
    virtual void UpdateShowing();
    // UpdateShowing, when every parent is showing.
    void UpdateControlState();
    // The rectangle the aligned children share.
    virtual void AdjustClientRect(RECT& Rect) const;
    virtual void AlignControls(RECT Rect);
    // The window that this control's window is placed below in its parent's order.
    HWND PrecedingWindow(const TWinControl* Control) const;

    void ParentChanging(TWinControl* NewParent) override;
    void FontChanged() override;
    void VisibleChanged() override;
    void EnabledChanged() override;
    void CaptionChanged() override;

    void InsertControl(TControl* AControl);
    void RemoveControl(TControl* AControl);

    bool FShowing = false;

private:
    void UpdateBoundsFromWindow();

    HWND FHandle = nullptr;
    HWND FParentWindow = nullptr;
    WNDPROC FDefWndProc = DefWindowProcW;
    std::vector<TControl*> FControls;  // children in insertion order
    int FAlignLock = 0;
    bool FAligning = false;
    bool FAlignPending = false;
    int FSettingBounds = 0;
    bool FTabStop = false;
    int FTabOrder = -1;
    bool FMouseTracking = false;
    bool FClicked = false;

    friend class TControl;
    friend LRESULT CALLBACK ControlWndProc(HWND, UINT, WPARAM, LPARAM);
};

// The window procedure to install in a foreign window whose messages a control
// should handle: it calls the bound control's WndProc inside the boundary guard,
// or, once the binding is gone, the window's previous procedure.
WNDPROC ObjectWindowProc();
// Binds `Window` to `Control`; `Previous` is the procedure that receives the
// messages once the binding ends.
void BindWindowObject(HWND Window, TWinControl* Control, WNDPROC Previous);
// Ends the binding: no later message of `Window` reaches the control. If the
// window still runs ObjectWindowProc, its previous procedure is put back.
void UnbindWindowObject(HWND Window);
// Cuts a window made by this layer loose from its control: its later messages,
// its destruction included, go to its class's default procedure.
void UnbindControlWindow(HWND Window);

class TForm;
// The form a control sits on, or null.
TForm* GetParentForm(const TControl* Control);
