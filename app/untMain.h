// The main window: the product's main page in one browser control, the page's
// title as caption, the tagged user agent, no lasting cookies, and a question
// before the program quits.
#pragma once

#include "browser/WkeBrowser.h"
#include "ui/ExtCtrls.h"
#include "ui/Forms.h"

#include <string>

class TfrmMain : public TForm {
public:
    explicit TfrmMain(TComponent* AOwner);

    // Components of the form resource "TFRMMAIN", owned by the form.
    TPanel* pnl_main = nullptr;
    TWkeWebbrowser* wke = nullptr;

    void FormCreate(TObject* Sender);
    void FormCloseQuery(TObject* Sender, bool& CanClose);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void wkeTitleChanged(TObject* Sender, const std::wstring& ATitle);
    void wkeLoadingFinish(TObject* Sender, const std::wstring& AURL, wkeLoadingResult AResult,
                          const std::wstring& AFailedReason);
};

// The main window, named before its creation handler runs.
extern TfrmMain* frmMain;

// The engine's cookie file, in the process's working folder: the program only ever deletes it.
inline constexpr wchar_t kCookieFile[] = L"cookies.dat";
// What every view of the program sends before the machine tag.
inline constexpr wchar_t kUserAgentPrefix[] = L"Quorvex-client-v3.0.1-";
