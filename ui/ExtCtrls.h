// Panels, pictures and timers.
#pragma once

#include "Controls.h"

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// A plain area with an optional bevel and a caption centred in its font.
class TPanel : public TWinControl {
public:
    explicit TPanel(TComponent* AOwner);

    TBevelCut BevelOuter() const { return FBevelOuter; }
    void SetBevelOuter(TBevelCut Value);
    TBevelCut BevelInner() const { return FBevelInner; }
    void SetBevelInner(TBevelCut Value);
    int BevelWidth() const { return FBevelWidth; }
    void SetBevelWidth(int Value);
    int BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(int Value);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment Value);
    bool ShowCaption() const { return FShowCaption; }
    void SetShowCaption(bool Value);
    // Draw the parent's colour instead of our own.
    bool ParentBackground() const { return FParentBackground; }
    void SetParentBackground(bool Value);
    // Kept for form resources; a panel of this layer has no locked state to keep.
    bool Locked() const { return FLocked; }
    void SetLocked(bool Value) { FLocked = Value; }

    COLORREF BackgroundColor() const override;

protected:
    void CreateParams(TCreateParams& Params) override;
    void AdjustClientRect(RECT& Rect) const override;
    void WMEraseBkgnd(TMessage& Message) override;
    void WMPaint(TMessage& Message) override;
    virtual void Paint(HDC DC);

private:
    TBevelCut FBevelOuter = bvRaised;
    TBevelCut FBevelInner = bvNone;
    int FBevelWidth = 1;
    int FBorderWidth = 0;
    TAlignment FAlignment = taCenter;
    bool FShowCaption = true;
    bool FParentBackground = true;
    bool FLocked = false;
};

// A picture drawn into the control, stretched when Stretch is set. It is a
// window of its own, so that it has its own mouse events.
class TImage : public TWinControl {
public:
    explicit TImage(TComponent* AOwner);

    TPicture& Picture() { return FPicture; }
    bool Stretch() const { return FStretch; }
    void SetStretch(bool Value);
    bool Proportional() const { return FProportional; }
    void SetProportional(bool Value);
    bool Center() const { return FCenter; }
    void SetCenter(bool Value);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool Value);

    // Where the picture lands inside the client area.
    RECT DestRect() const;

protected:
    void CreateParams(TCreateParams& Params) override;
    void WMEraseBkgnd(TMessage& Message) override;
    void WMPaint(TMessage& Message) override;

private:
    TPicture FPicture;
    bool FStretch = false;
    bool FProportional = false;
    bool FCenter = false;
    bool FTransparent = false;
};

// A message timer of the thread that made it: OnTimer runs from the message
// loop every Interval milliseconds while Enabled. Enabling a running timer
// leaves its countdown alone; a new Interval or OnTimer starts it afresh.
//
// A Shared timer ticks with every other enabled shared timer of its interval
// on the thread, from one system timer: between them they wake the thread
// once per interval, not once each. Each still runs its own OnTimer on every
// tick, in the order they were enabled; its first tick comes at the group's
// next one, up to one Interval after it is enabled.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* AOwner);
    ~TTimer() override;

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    UINT Interval() const { return FInterval; }
    void SetInterval(UINT Value);
    const TNotifyEvent& OnTimer() const { return FOnTimer; }
    void SetOnTimer(TNotifyEvent Value);
    bool Shared() const { return FShared; }
    void SetShared(bool Value);
    // The message-only window whose WM_TIMER ticks the timer (one of its own, or
    // the thread's window of shared timers while it is in a group).
    HWND WindowHandle() const;

protected:
    // Raises OnTimer.
    virtual void Timer();

private:
    static LRESULT CALLBACK TimerWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
    void UpdateTimer();
    void JoinGroup();
    void LeaveGroup();

    HWND FWindow = nullptr;
    bool FEnabled = true;
    UINT FInterval = 1000;
    TNotifyEvent FOnTimer;
    bool FShared = false;
    UINT FGroup = 0;  // the interval of the group it ticks with, 0 while in none
};
