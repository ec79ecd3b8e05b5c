// Forms: the top-level windows of the program.
#pragma once

#include <functional>

#include "Controls.h"

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TPosition {
    poDesigned,
    poDefault,
    poDefaultPosOnly,
    poDefaultSizeOnly,
    poScreenCenter,
    poDesktopCenter,
    poMainFormCenter,
    poOwnerFormCenter,
};
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TCloseAction { caNone, caHide, caFree, caMinimize };

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

class TForm;

// What the application object adds to every form.
struct TFormHooks {
    // The owner window of a form whose CreateParams chooses none (none without a hook).
    std::function<HWND(TForm* Form)> DefaultOwnerWindow;
    // Told when a form closes with an action other than caNone. Returns true when
    // it has dealt with the close itself (the main form ending the application);
    // otherwise the form hides, minimizes or frees itself as the action says.
    std::function<bool(TForm* Form, TCloseAction Action)> FormClosed;
};
TFormHooks& FormHooks();

class TForm : public TWinControl {
public:
    explicit TForm(TComponent* AOwner);
    ~TForm() override;

    // Raises OnCreate. Whoever builds the form calls it once, after its components exist.
    void DoCreate();

    void Show();
    void Hide() { SetVisible(false); }
    // Asks OnCloseQuery, then OnClose, then acts on the close action.
    void Close();
    bool CloseQuery();
    // Frees the form from the message loop, after the message being handled.
    void Release();
    void BringToFront();

    TFormBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle Value);
    TPosition Position() const { return FPosition; }
    void SetPosition(TPosition Value) { FPosition = Value; }
    TWindowState WindowState() const;
    void SetWindowState(TWindowState Value);

    bool AlphaBlend() const { return FAlphaBlend; }
    void SetAlphaBlend(bool Value);
    BYTE AlphaBlendValue() const { return FAlphaBlendValue; }
    void SetAlphaBlendValue(BYTE Value);
    bool TransparentColor() const { return FTransparentColor; }
    void SetTransparentColor(bool Value);
    TColor TransparentColorValue() const { return FTransparentColorValue; }
    void SetTransparentColorValue(TColor Value);

    bool KeyPreview() const { return FKeyPreview; }
    void SetKeyPreview(bool Value) { FKeyPreview = Value; }

    // The control that has (or gets, when the form is activated) the keyboard focus.
    TWinControl* ActiveControl() const { return FActiveControl; }
    void SetActiveControl(TWinControl* Control);
    void FocusControl(TWinControl* Control);
    // True while the form is the active window of its thread.
    bool Active() const;

    bool CanFocus() const override;
    void SetFocus() override;
    RECT ClientRect() const override;
    COLORREF BackgroundColor() const override;

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;

    // Bookkeeping for the controls on the form.
    void SetFocusedControl(TWinControl* Control);
    void ControlRemoving(TControl* Control);

protected:
    void CreateParams(TCreateParams& Params) override;
    void CreateWnd() override;
    void Dispatch(TMessage& Message) override;
    void ShowingChanged() override;
    virtual void DoShow();
    virtual void DoHide();
    virtual void DoClose(TCloseAction& Action);

private:
    void StyleBits(DWORD& Style, DWORD& ExStyle) const;
    void ApplyLayeredAttributes();
    void ApplyPosition();
    void SetWindowFocus();

    TFormBorderStyle FBorderStyle = bsSizeable;
    TPosition FPosition = poDesigned;
    TWindowState FWindowState = wsNormal;
    bool FAlphaBlend = false;
    BYTE FAlphaBlendValue = 255;
    bool FTransparentColor = false;
    TColor FTransparentColorValue = clBlack;
    bool FKeyPreview = false;
    bool FPositioned = false;
    TWinControl* FActiveControl = nullptr;
};
