// Popup menus.
#pragma once

#include <vector>

#include "Classes.h"

class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* AOwner);

    const std::wstring& Caption() const { return FCaption; }
    void SetCaption(const std::wstring& Value) { FCaption = Value; }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value) { FEnabled = Value; }
    bool Checked() const { return FChecked; }
    void SetChecked(bool Value) { FChecked = Value; }

    virtual void Click();
    TNotifyEvent OnClick;

private:
    std::wstring FCaption;
    bool FEnabled = true;
    bool FChecked = false;
};

class TPopupMenu : public TComponent {
public:
    explicit TPopupMenu(TComponent* AOwner);

    // Items are not owned by the menu; one that is freed leaves the menu by itself.
    void Add(TMenuItem* Item);
    int Count() const { return static_cast<int>(FItems.size()); }
    TMenuItem* Items(int Index) const { return FItems.at(static_cast<std::size_t>(Index)); }

    // Shows the menu at the screen point and runs the chosen item's OnClick.
    virtual void Popup(int X, int Y);
    // The screen point of the latest Popup.
    POINT PopupPoint() const { return FPopupPoint; }

    TNotifyEvent OnPopup;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    std::vector<TMenuItem*> FItems;
    POINT FPopupPoint{0, 0};
};
