#include "app/untMain.h"

#include "app/PageAddresses.h"
#include "common/untCommon.h"
#include "overlays/untCast.h"
#include "overlays/untEquip.h"
#include "ui/Exceptions.h"
#include "ui/FormLoader.h"
#include "wke/JScript.h"
#include "wke/Wke.h"

#include <windows.h>

#include <string>

TfrmMain* frmMain = nullptr;

namespace {

// The identifier of both hotkeys: taken at creation, released at close.
ATOM g_hotKeyId = 0;
// The game-client window the watch last acted on; only ever set, so a client
// window gets the overlay once, however often the person hides it again.
HWND g_lastGameWindow = nullptr;

constexpr UINT kKeyQ = 0x51;
constexpr UINT kKeyE = 0x45;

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

// The overlay, hidden, at 20, 20 on the screen, owned (and so freed) by the main window.
void CreateEquip(TfrmMain* owner) {
    frmEquip = new TfrmEquip(owner);
    frmEquip->SetLeft(20);
    frmEquip->SetTop(20);
}

// The lineup panel, hidden until someone shows it, owned (and so freed) by the main window.
void EnsureCast(TfrmMain* owner) {
    if (!frmCast) frmCast = new TfrmCast(owner);
}

}  // namespace

TfrmMain::TfrmMain(TComponent* AOwner) : TForm(AOwner) {
    TFormBindings<TfrmMain> bind(*this);
    bind.Field(L"pnl_main", pnl_main)
        .Field(L"wke", wke)
        .Field(L"Timer_checkLOL", Timer_checkLOL)
        .Handler(L"FormCreate", &TfrmMain::FormCreate)
        .Handler(L"FormCloseQuery", &TfrmMain::FormCloseQuery)
        .Handler(L"FormClose", &TfrmMain::FormClose)
        .Handler(L"wkeTitleChanged", &TfrmMain::wkeTitleChanged)
        .Handler(L"wkeLoadingFinish", &TfrmMain::wkeLoadingFinish)
        .Handler(L"Timer_checkLOLTimer", &TfrmMain::Timer_checkLOLTimer);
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
    // 8. The overlay, hidden; its own creation reads the user agent set above.
    CreateEquip(this);
    // 9. Asking for the handle makes the window now. Both combinations go under
    //    the one identifier and the results are not looked at: a combination
    //    that another program (or another copy) holds simply does nothing here.
    //    Windows keeps both registrations of one window and identifier; Wine
    //    keeps only the last one, so there only ALT+E reaches the window.
    g_hotKeyId = GlobalAddAtomW(kHotKeyAtomName);
    RegisterHotKey(Handle(), g_hotKeyId, MOD_ALT, kKeyQ);
    RegisterHotKey(Handle(), g_hotKeyId, MOD_ALT, kKeyE);
    // 10. Once for the engine as a whole, before any view exists. An engine
    //     without the entry gets no bridge rather than a jump through an empty slot.
    if (wkeJSBindFunction) wkeJSBindFunction("_callCV", CallCV, 1);
}

void TfrmMain::wkeTitleChanged(TObject*, const std::wstring& ATitle) { SetCaption(ATitle); }

void TfrmMain::wkeLoadingFinish(TObject*, const std::wstring&, wkeLoadingResult, const std::wstring&) {
    // Every load, failed ones included. The engine may end its window inside any
    // of these calls (a page script that closes it): the control then frees
    // itself, its field is cleared, and the steps after it have nothing to act on.
    DeleteCookieFile();
    if (wke) wke->WebView().SetCookieEnabled(false);
    if (wke) wke->WebView().SetZoomFactor(1.0f);
    if (wke) wke->SetFocus();
}

void TfrmMain::FormCloseQuery(TObject*, bool& CanClose) {
    CanClose = false;
    if (MessageBoxW(Handle(), L"确认要退出Orvane吗?", L"提示", MB_OKCANCEL) == IDOK) {
        DeleteCookieFile();
        CanClose = true;
    }
}

void TfrmMain::FormClose(TObject*, TCloseAction&) {
    // One release for both registrations. The atom is given back once: a second
    // delete would take the reference that another running copy holds. Action
    // stays as the platform set it: for the main form that ends the application.
    if (!g_hotKeyId) return;
    UnregisterHotKey(Handle(), g_hotKeyId);
    GlobalDeleteAtom(g_hotKeyId);
    g_hotKeyId = 0;
}

void TfrmMain::Dispatch(TMessage& Message) {
    if (Message.Msg == WM_HOTKEY) {
        WMHotKey(Message);
        return;
    }
    TForm::Dispatch(Message);
}

// The identifier in WParam is not looked at; the combination in LParam decides.
// Extra modifiers (ALT+SHIFT+Q, CTRL+ALT+E) do nothing.
void TfrmMain::WMHotKey(TMessage& Message) {
    const UINT modifiers = LOWORD(Message.LParam);
    const UINT key = HIWORD(Message.LParam);
    if (key == kKeyQ && modifiers == MOD_ALT) ToggleEquip();
    if (key == kKeyE && modifiers == MOD_ALT) ToggleEquip();
}

void TfrmMain::ToggleEquip() {
    if (!frmEquip) CreateEquip(this);
    if (frmEquip->Showing())
        frmEquip->Hide();
    else
        frmEquip->Show();
    // The overlay's ">" and "lockCast" expect the panel; hiding the overlay leaves the panel alone.
    EnsureCast(this);
}

// The game watch, every 5000 ms: a client window the watch has not acted on,
// while the overlay is hidden, brings the overlay up and the main window down.
void TfrmMain::Timer_checkLOLTimer(TObject*) {
    const HWND game = FindGameClientWindow();
    const bool equipShowing = frmEquip && frmEquip->Showing();
    if (!game || equipShowing || game == g_lastGameWindow) return;
    ToggleEquip();
    SetWindowState(wsMinimized);
    g_lastGameWindow = game;
}

// Runs inside the engine, on the page's call: no exception may leave. A failing
// command (an overlay that cannot make its window) goes to the application's
// handler and the page still gets its answer.
jsValue JS_CALL CallCV(JScriptHandle es) {
    jsValue result = 0;
    GuardBoundary([&] {
        const JScript state(es);
        const std::wstring command = JScript::ArgToString(state, 0);
        const std::wstring argument = JScript::ArgToString(state, 1);
        GuardBoundary([&] {
            if (!frmMain) return;  // the program is going down: no window to act on
            if (command == L"showZB") frmMain->ToggleEquip();
            if (command == L"lockCast") {
                EnsureCast(frmMain);
                CurrentCast = argument;
                frmCast->setCast();
            }
        });
        result = state.String_(argument);
    });
    return result;
}
