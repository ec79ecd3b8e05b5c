#include "overlays/untEquip.h"

#include "app/PageAddresses.h"
#include "app/untMain.h"
#include "overlays/OverlayWindows.h"
#include "overlays/untCast.h"
#include "ui/Application.h"
#include "ui/FormLoader.h"

#include <windows.h>

TfrmEquip* frmEquip = nullptr;

TfrmEquip::TfrmEquip(TComponent* AOwner) : TForm(AOwner) {
    TFormBindings<TfrmEquip> bind(*this);
    bind.Field(L"pnl_equip", pnl_equip)
        .Field(L"imgEquip_5", imgEquip_5)
        .Field(L"pnlEquip_5", pnlEquip_5)
        .Field(L"Panel1", Panel1)
        .Field(L"Image1", Image1)
        .Field(L"pnl_wke", pnl_wke)
        .Field(L"Panel2", Panel2)
        .Field(L"Image2", Image2)
        .Field(L"Panel3", Panel3)
        .Field(L"Image3", Image3)
        .Field(L"Panel4", Panel4)
        .Field(L"Image4", Image4)
        .Field(L"Panel5", Panel5)
        .Field(L"Image5", Image5)
        .Field(L"Panel6", Panel6)
        .Field(L"Image6", Image6)
        .Field(L"Panel7", Panel7)
        .Field(L"Image7", Image7)
        .Field(L"tmrHide", tmrHide)
        .Field(L"pnl_tool", pnl_tool)
        .Field(L"btnCLose", btnCLose)
        .Field(L"btnMain", btnMain)
        .Handler(L"FormCreate", &TfrmEquip::FormCreate)
        .Handler(L"FormShow", &TfrmEquip::FormShow)
        .Handler(L"imgEquip_5MouseMove", &TfrmEquip::imgEquip_5MouseMove)
        .Handler(L"Image1MouseMove", &TfrmEquip::Image1MouseMove)
        .Handler(L"Image2MouseMove", &TfrmEquip::Image2MouseMove)
        .Handler(L"Image3MouseMove", &TfrmEquip::Image3MouseMove)
        .Handler(L"Image4MouseMove", &TfrmEquip::Image4MouseMove)
        .Handler(L"Image5MouseMove", &TfrmEquip::Image5MouseMove)
        .Handler(L"Image6MouseMove", &TfrmEquip::Image6MouseMove)
        .Handler(L"Image7MouseMove", &TfrmEquip::Image7MouseMove)
        .Handler(L"imgEquip_5MouseLeave", &TfrmEquip::imgEquip_5MouseLeave)
        .Handler(L"Image1MouseLeave", &TfrmEquip::Image1MouseLeave)
        .Handler(L"Image2MouseLeave", &TfrmEquip::Image2MouseLeave)
        .Handler(L"Image3MouseLeave", &TfrmEquip::Image3MouseLeave)
        .Handler(L"Image4MouseLeave", &TfrmEquip::Image4MouseLeave)
        .Handler(L"Image5MouseLeave", &TfrmEquip::Image5MouseLeave)
        .Handler(L"Image6MouseLeave", &TfrmEquip::Image6MouseLeave)
        .Handler(L"Image7MouseLeave", &TfrmEquip::Image7MouseLeave)
        .Handler(L"tmrHideTimer", &TfrmEquip::tmrHideTimer)
        .Handler(L"btnMainClick", &TfrmEquip::btnMainClick)
        .Handler(L"btnCLoseClick", &TfrmEquip::btnCLoseClick)
        .Handler(L"pnl_equipMouseDown", &TfrmEquip::pnl_equipMouseDown)
        .Handler(L"pnl_toolMouseDown", &TfrmEquip::pnl_toolMouseDown);
    LoadForm(*this, L"TFRMEQUIP", bind);
}

TfrmEquip::~TfrmEquip() {
    // The global must not outlive the overlay (the main window frees it at shutdown).
    if (frmEquip == this) frmEquip = nullptr;
}

void TfrmEquip::CreateParams(TCreateParams& Params) {
    TForm::CreateParams(Params);
    // Owned by the desktop, not by the main window: the overlay stays on screen
    // while the main window is minimized.
    Params.WndParent = GetDesktopWindow();
}

// The browser control frees itself when the engine reports its window gone;
// the overlay hears of it here, as the owner, and must not use it afterwards.
void TfrmEquip::Notification(TComponent* AComponent, TOperation Operation) {
    TForm::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == wke) wke = nullptr;
}

void TfrmEquip::FormCreate(TObject*) {
    // 1. and 2. The resource holds no browser control: the page area gets one here.
    wke = new TWkeWebbrowser(this);  // owned by the overlay
    wke->SetParent(pnl_wke);
    wke->SetAlign(alClient);
    // 3. The same user agent as the main page, machine tag included.
    if (frmMain && frmMain->wke) wke->SetUserAgent(frmMain->wke->UserAgent());
    // 4. Loaded by the control once it has made its engine view, at the first show.
    wke->SetDefaultUrl(EquipPageAddress());
    // 5. Affects only windows the main form owns; the overlay is the desktop's.
    Application->NormalizeTopMosts();
    // 6. Asking for the handle makes the window now; its children come at the first show.
    MakeTopmost(*this);
}

void TfrmEquip::FormShow(TObject*) {
    // Every show starts collapsed: title bar and pictures only.
    SetClientWidth(pnl_equip->Width());
    SetClientHeight(pnl_equip->Height());
}

void TfrmEquip::setEquip(const std::wstring& Tag) {
    tmrHide->SetEnabled(false);
    SetClientHeight(pnl_equip->Height() + kEquipPageHeight);
    // Without an engine view (or without the control, once the engine ended its
    // window) this does nothing; a page without changeEquip is the page's business.
    if (wke) wke->RunJS(L"changeEquip(" + Tag + L")");
}

void TfrmEquip::delayHide() {
    // Neither call restarts a timer that already runs every 300 ms: moving from one
    // picture to the next keeps the countdown that the first leave started.
    tmrHide->SetInterval(kEquipFoldDelayMs);
    tmrHide->SetEnabled(true);
}

void TfrmEquip::PictureMouseMove(TObject* Sender) {
    if (const auto* picture = dynamic_cast<const TComponent*>(Sender))
        setEquip(std::to_wstring(picture->Tag()));
}

void TfrmEquip::imgEquip_5MouseMove(TObject* Sender, TShiftState, int, int) { PictureMouseMove(Sender); }
void TfrmEquip::Image1MouseMove(TObject* Sender, TShiftState, int, int) { PictureMouseMove(Sender); }
void TfrmEquip::Image2MouseMove(TObject* Sender, TShiftState, int, int) { PictureMouseMove(Sender); }
void TfrmEquip::Image3MouseMove(TObject* Sender, TShiftState, int, int) { PictureMouseMove(Sender); }
void TfrmEquip::Image4MouseMove(TObject* Sender, TShiftState, int, int) { PictureMouseMove(Sender); }
void TfrmEquip::Image5MouseMove(TObject* Sender, TShiftState, int, int) { PictureMouseMove(Sender); }
void TfrmEquip::Image6MouseMove(TObject* Sender, TShiftState, int, int) { PictureMouseMove(Sender); }
void TfrmEquip::Image7MouseMove(TObject* Sender, TShiftState, int, int) { PictureMouseMove(Sender); }

void TfrmEquip::imgEquip_5MouseLeave(TObject*) { delayHide(); }
void TfrmEquip::Image1MouseLeave(TObject*) { delayHide(); }
void TfrmEquip::Image2MouseLeave(TObject*) { delayHide(); }
void TfrmEquip::Image3MouseLeave(TObject*) { delayHide(); }
void TfrmEquip::Image4MouseLeave(TObject*) { delayHide(); }
void TfrmEquip::Image5MouseLeave(TObject*) { delayHide(); }
void TfrmEquip::Image6MouseLeave(TObject*) { delayHide(); }
void TfrmEquip::Image7MouseLeave(TObject*) { delayHide(); }

void TfrmEquip::tmrHideTimer(TObject*) {
    // One fold per leave: nothing but a hover changes the height again, and the
    // hover stops the timer anyway, so a timer left running would only wake the
    // program every 300 ms for good.
    tmrHide->SetEnabled(false);
    SetClientHeight(pnl_equip->Height());
}

void TfrmEquip::btnMainClick(TObject*) {
    if (!frmCast) frmCast = new TfrmCast(this);  // owned by the overlay, which frees it
    // The page gets the lineup on every click, before the panel shows or hides.
    frmCast->setCast();
    if (frmCast->Visible()) {
        frmCast->Hide();
        return;
    }
    // Placed only here: the panel does not follow a later drag of the overlay.
    frmCast->SetLeft(Left() + Width());
    frmCast->SetTop(Top());
    frmCast->Show();
}

void TfrmEquip::btnCLoseClick(TObject*) {
    Hide();
    // The toggle that shows the overlay makes the panel, but the overlay may be shown otherwise.
    if (frmCast) frmCast->Hide();
}

// Presses on the pictures and their frames go to those controls and start nothing.
void TfrmEquip::pnl_equipMouseDown(TObject*, TMouseButton, TShiftState, int, int) { DragByCaption(*this); }

void TfrmEquip::pnl_toolMouseDown(TObject*, TMouseButton, TShiftState, int, int) { DragByCaption(*this); }
