// The main window: the product's main page in one browser control, the page's
// title as caption, the tagged user agent, no lasting cookies, and a question
// before the program quits. It also holds the overlay's hotkeys, the game watch
// and the native function through which pages call the program.
#pragma once

#include "browser/WkeBrowser.h"
#include "ui/ExtCtrls.h"
#include "ui/Forms.h"
#include "wke/WkeTypes.h"

#include <string>

class TfrmMain : public TForm {
public:
    explicit TfrmMain(TComponent* AOwner);

    // Components of the form resource "TFRMMAIN", owned by the form.
    TPanel* pnl_main = nullptr;
    TWkeWebbrowser* wke = nullptr;
    TTimer* Timer_checkLOL = nullptr;

    void FormCreate(TObject* Sender);
    void FormCloseQuery(TObject* Sender, bool& CanClose);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void wkeTitleChanged(TObject* Sender, const std::wstring& ATitle);
    void wkeLoadingFinish(TObject* Sender, const std::wstring& AURL, wkeLoadingResult AResult,
                          const std::wstring& AFailedReason);
    void Timer_checkLOLTimer(TObject* Sender);

    // Shows the overlay when hidden and hides it when showing, making it first
    // if needed; also makes sure the lineup panel exists (hidden).
    void ToggleEquip();

protected:
    void Dispatch(TMessage& Message) override;

private:
    void WMHotKey(TMessage& Message);
};

// The native function bound as "_callCV": "showZB" toggles the overlay,
// "lockCast" pins argument 1 as the lineup; every call returns argument 1 as a
// script string. The engine calls it with the calling page's execution state.
jsValue JS_CALL CallCV(JScriptHandle es);

// The main window, named before its creation handler runs.
extern TfrmMain* frmMain;

// The engine's cookie file, in the process's working folder: the program only ever deletes it.
inline constexpr wchar_t kCookieFile[] = L"cookies.dat";
// What every view of the program sends before the machine tag.
inline constexpr wchar_t kUserAgentPrefix[] = L"Quorvex-client-v3.0.1-";
// The global atom whose number identifies both hotkeys, ALT+Q and ALT+E.
inline constexpr wchar_t kHotKeyAtomName[] = L"MyhotKey";
