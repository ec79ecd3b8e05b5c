#include "app/untMain.h"

#include "app/PageAddresses.h"
#include "common/untCommon.h"
#include "overlays/untEquip.h"
#include "ui/FormLoader.h"

#include <windows.h>

TfrmMain* frmMain = nullptr;

namespace {

// Cookies must not outlast a page: the file goes whenever it shows up. A file
// that is not there, or cannot be deleted (locked, no rights), simply stays as it is.
void DeleteCookieFile() { DeleteFileW(kCookieFile); }

// The tag is 8-bit text in the system's ANSI code page; it ends at its first zero byte.
std::wstring AnsiToWide(const std::string& text) {
    const std::string bytes = text.substr(0, text.find('\0'));
    if (bytes.empty()) return {};
    const int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), length);
    return wide;
}

}  // namespace

TfrmMain::TfrmMain(TComponent* AOwner) : TForm(AOwner) {
    TFormBindings<TfrmMain> bind(*this);
    bind.Field(L"pnl_main", pnl_main)
        .Field(L"wke", wke)
        .Handler(L"FormCreate", &TfrmMain::FormCreate)
        .Handler(L"FormCloseQuery", &TfrmMain::FormCloseQuery)
        .Handler(L"FormClose", &TfrmMain::FormClose)
        .Handler(L"wkeTitleChanged", &TfrmMain::wkeTitleChanged)
        .Handler(L"wkeLoadingFinish", &TfrmMain::wkeLoadingFinish);
    LoadForm(*this, L"TFRMMAIN", bind);
}

void TfrmMain::FormCreate(TObject*) {
    // 1. Outer size in device pixels, whatever the resource's design size; on the
    //    window that frmMain names (already this one).
    frmMain->SetHeight(800);
    frmMain->SetWidth(1200);
    // 2. Until the page reports its title.
    SetCaption(L"Orvane");
    // 3.
    DeleteCookieFile();
    // 4.
    wke->SetAlign(alClient);
    // 5. and 6. The overlay copies this user agent from here, so it is set before the overlay exists.
    wke->SetUserAgent(kUserAgentPrefix + AnsiToWide(GetMachineTag()));
    // 7. Loaded when the control makes its engine window while visible: when this window is first shown.
    wke->SetDefaultUrl(MainPageAddress());
    // 8. The overlay, hidden, owned by this window; its own creation reads the user agent set above.
    frmEquip = new TfrmEquip(this);  // owned by this window, which frees it
    frmEquip->SetLeft(20);
    frmEquip->SetTop(20);
    // 9. the hotkeys and 10. the page command bridge join here, in that order.
}

void TfrmMain::wkeTitleChanged(TObject*, const std::wstring& ATitle) { SetCaption(ATitle); }

void TfrmMain::wkeLoadingFinish(TObject*, const std::wstring&, wkeLoadingResult, const std::wstring&) {
    // Every load, failed ones included.
    DeleteCookieFile();
    wke->WebView().SetCookieEnabled(false);
    wke->WebView().SetZoomFactor(1.0f);
    wke->SetFocus();
}

void TfrmMain::FormCloseQuery(TObject*, bool& CanClose) {
    CanClose = false;
    if (MessageBoxW(Handle(), L"确认要退出Orvane吗?", L"提示", MB_OKCANCEL) == IDOK) {
        DeleteCookieFile();
        CanClose = true;
    }
}

void TfrmMain::FormClose(TObject*, TCloseAction&) {
    // The hotkeys are released here once they are registered at creation. Action
    // stays as the platform set it: for the main form that ends the application.
}
