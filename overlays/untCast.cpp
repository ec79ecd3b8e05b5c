#include "overlays/untCast.h"

#include "app/PageAddresses.h"
#include "app/untMain.h"
#include "overlays/OverlayWindows.h"
#include "overlays/untEquip.h"
#include "ui/Application.h"
#include "ui/FormLoader.h"

#include <windows.h>

TfrmCast* frmCast = nullptr;
std::wstring CurrentCast;

void untCastUnitStart() {}

void untCastUnitStop() { CurrentCast.clear(); }

TfrmCast::TfrmCast(TComponent* AOwner) : TForm(AOwner) {
    TFormBindings<TfrmCast> bind(*this);
    bind.Field(L"pnl_wke", pnl_wke)
        .Field(L"wke", wke)
        .Field(L"pnl_tool", pnl_tool)
        .Field(L"btnCLose", btnCLose)
        .Field(L"tmr1", tmr1)
        .Handler(L"FormCreate", &TfrmCast::FormCreate)
        .Handler(L"FormShow", &TfrmCast::FormShow)
        .Handler(L"wkeLoadingFinish", &TfrmCast::wkeLoadingFinish)
        .Handler(L"tmr1Timer", &TfrmCast::tmr1Timer)
        .Handler(L"wkeTitleChanged", &TfrmCast::wkeTitleChanged)
        .Handler(L"wkeCreateView", &TfrmCast::wkeCreateView)
        .Handler(L"btnCLoseClick", &TfrmCast::btnCLoseClick)
        .Handler(L"pnl_toolMouseDown", &TfrmCast::pnl_toolMouseDown);
    LoadForm(*this, L"TFRMCAST", bind);
}

TfrmCast::~TfrmCast() {
    // The global must not outlive the panel (its owner frees it at shutdown).
    if (frmCast == this) frmCast = nullptr;
}

void TfrmCast::CreateParams(TCreateParams& Params) {
    TForm::CreateParams(Params);
    // Owned by the desktop: the panel stays when the main window is minimized.
    Params.WndParent = GetDesktopWindow();
}

void TfrmCast::FormCreate(TObject*) {
    // 1. The resource places the control already; kept for the order of the steps.
    wke->SetParent(pnl_wke);
    wke->SetAlign(alClient);
    // 2. The same user agent as the main page, machine tag included.
    if (frmMain && frmMain->wke) wke->SetUserAgent(frmMain->wke->UserAgent());
    // 3. and 4. The control has no view yet, so the load asks for nothing: the page
    //    comes from the default address when the view is made at the first show.
    wke->SetDefaultUrl(CastPageAddress());
    wke->LoadURL(CastPageAddress());
    // The control never raises OnCreateView; this runs once the view exists, before the page loads.
    wke->SetAfterCreateView([this](TObject* Sender) { wkeAfterCreateView(Sender); });
    // 5. Affects only windows the main form owns; the panel is the desktop's.
    Application->NormalizeTopMosts();
    // 6.
    MakeTopmost(*this);
}

void TfrmCast::FormShow(TObject*) {
    SetClientWidth(kCastClientWidth);
    // As high as the overlay at this moment, folded or unfolded.
    if (frmEquip) SetClientHeight(frmEquip->ClientHeight());
}

void TfrmCast::setCast() {
    // The lineup is script source, inserted as the pinning page passed it. The
    // field is cleared when the engine ended the control's window and the control went.
    if (wke) wke->RunJS(L"changeCast(" + CurrentCast + L")");
}

void TfrmCast::wkeLoadingFinish(TObject*, const std::wstring&, wkeLoadingResult, const std::wstring&) {
    // A running timer is not restarted: two loads within a second push once.
    tmr1->SetEnabled(true);
    wke->WebView().SetZoomFactor(1.0f);
}

void TfrmCast::tmr1Timer(TObject*) {
    // One push per arming.
    tmr1->SetEnabled(false);
    setCast();
}

void TfrmCast::wkeTitleChanged(TObject*, const std::wstring& ATitle) { pnl_tool->SetCaption(ATitle); }

void TfrmCast::wkeCreateView(TObject*, wkeNavigationType, const std::wstring&, PwkeWindowFeatures, wkeWebView&) {
    // The result stays as the control set it.
    DropCookies();
}

void TfrmCast::wkeAfterCreateView(TObject*) { DropCookies(); }

void TfrmCast::DropCookies() {
    wke->WebView().SetCookieEnabled(false);
    DeleteFileW(kCookieFile);
}

void TfrmCast::btnCLoseClick(TObject*) { Hide(); }

void TfrmCast::pnl_toolMouseDown(TObject*, TMouseButton, TShiftState, int, int) { DragByCaption(*this); }
