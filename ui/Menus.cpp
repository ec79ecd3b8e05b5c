/*
 * Builds popup menus from TMenuItem components held by pointer. Add registers each item for free
 * notification, so Notification drops it when it is destroyed. Popup builds a fresh Win32 menu
 * from the current items each time, runs it modally and passes the choice to that item's Click.
 */
#include "Menus.h"

#include <algorithm>

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}

void TMenuItem::Click() {
    if (FEnabled && OnClick) OnClick(this);
}

TPopupMenu::TPopupMenu(TComponent* AOwner) : TComponent(AOwner) {}

void TPopupMenu::Add(TMenuItem* Item) {
    // Null and already-present items are ignored, so an item appears at most once.
    if (!Item || std::find(FItems.begin(), FItems.end(), Item) != FItems.end()) return;
    FItems.push_back(Item);
    FreeNotification(Item);
}

void TPopupMenu::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove)
        FItems.erase(std::remove(FItems.begin(), FItems.end(), AComponent), FItems.end());
}

void TPopupMenu::Popup(int X, int Y) {
    FPopupPoint = POINT{X, Y};
    // OnPopup runs before the menu is built, so it can still change captions and the enabled and
    // checked states.
    if (OnPopup) OnPopup(this);
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    // Command IDs are index + 1 because TrackPopupMenuEx with TPM_RETURNCMD returns 0 when nothing
    // is chosen. With three items, picking the second returns 2 and runs FItems[1].
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        const TMenuItem* item = FItems[i];
        UINT flags = MF_STRING;
        if (!item->Enabled()) flags |= MF_GRAYED;
        if (item->Checked()) flags |= MF_CHECKED;
        AppendMenuW(menu, flags, i + 1, item->Caption().c_str());
    }
    // The menu needs a window of this thread to belong to; the active one will do.
    HWND owner = GetActiveWindow();
    if (!owner) owner = GetDesktopWindow();
    const UINT chosen = static_cast<UINT>(
        TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, X, Y, owner, nullptr));
    DestroyMenu(menu);
    // TPM_NONOTIFY keeps WM_COMMAND from reaching the owner, so this call is the only dispatch,
    // made after the menu is destroyed.
    if (chosen >= 1 && chosen <= FItems.size()) FItems[chosen - 1]->Click();
}
