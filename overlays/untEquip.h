// The equipment overlay: eight item pictures under a thin title bar, in a
// borderless, translucent, always-on-top window owned by the desktop. While the
// pointer rests on a picture, a page area unfolds beneath the pictures and the
// page is asked to show that item.
#pragma once

#include "browser/WkeBrowser.h"
#include "ui/Buttons.h"
#include "ui/ExtCtrls.h"
#include "ui/Forms.h"

#include <string>

class TfrmEquip : public TForm {
public:
    explicit TfrmEquip(TComponent* AOwner);
    ~TfrmEquip() override;

    // Components of the form resource "TFRMEQUIP", owned by the form.
    TPanel* pnl_equip = nullptr;
    TImage* imgEquip_5 = nullptr;
    TPanel* pnlEquip_5 = nullptr;
    TPanel* Panel1 = nullptr;
    TImage* Image1 = nullptr;
    TPanel* pnl_wke = nullptr;
    TPanel* Panel2 = nullptr;
    TImage* Image2 = nullptr;
    TPanel* Panel3 = nullptr;
    TImage* Image3 = nullptr;
    TPanel* Panel4 = nullptr;
    TImage* Image4 = nullptr;
    TPanel* Panel5 = nullptr;
    TImage* Image5 = nullptr;
    TPanel* Panel6 = nullptr;
    TImage* Image6 = nullptr;
    TPanel* Panel7 = nullptr;
    TImage* Image7 = nullptr;
    TTimer* tmrHide = nullptr;
    TPanel* pnl_tool = nullptr;
    TBitBtn* btnCLose = nullptr;
    TBitBtn* btnMain = nullptr;

    void FormCreate(TObject* Sender);
    void FormShow(TObject* Sender);
    void imgEquip_5MouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void Image1MouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void Image2MouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void Image3MouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void Image4MouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void Image5MouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void Image6MouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void Image7MouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void imgEquip_5MouseLeave(TObject* Sender);
    void Image1MouseLeave(TObject* Sender);
    void Image2MouseLeave(TObject* Sender);
    void Image3MouseLeave(TObject* Sender);
    void Image4MouseLeave(TObject* Sender);
    void Image5MouseLeave(TObject* Sender);
    void Image6MouseLeave(TObject* Sender);
    void Image7MouseLeave(TObject* Sender);
    void tmrHideTimer(TObject* Sender);
    void btnMainClick(TObject* Sender);
    void btnCLoseClick(TObject* Sender);
    void pnl_equipMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void pnl_toolMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);

protected:
    void CreateParams(TCreateParams& Params) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    void setEquip(const std::wstring& Tag);
    void delayHide();
    // A hover on any picture: the sender's tag goes to setEquip.
    void PictureMouseMove(TObject* Sender);

    TWkeWebbrowser* wke = nullptr;  // made by FormCreate, owned (and freed) by the overlay
};

// The overlay, made hidden by the main window's creation handler.
extern TfrmEquip* frmEquip;

// What a hover adds beneath the item panel, in screen pixels whatever the resolution.
inline constexpr int kEquipPageHeight = 485;
// How long the page area stays after the pointer left the pictures.
inline constexpr unsigned kEquipFoldDelayMs = 300;
