// The lineup panel: the page that shows the lineup a page pinned, in a
// borderless, translucent, always-on-top window owned by the desktop, shown by
// the overlay's ">" button at the overlay's right edge.
#pragma once

#include "browser/WkeBrowser.h"
#include "ui/Buttons.h"
#include "ui/ExtCtrls.h"
#include "ui/Forms.h"

#include <string>

class TfrmCast : public TForm {
public:
    explicit TfrmCast(TComponent* AOwner);
    ~TfrmCast() override;

    // Hands the pinned lineup to the page: "changeCast(" + CurrentCast + ")".
    void setCast();

    // Components of the form resource "TFRMCAST", owned by the form.
    TPanel* pnl_wke = nullptr;
    TWkeWebbrowser* wke = nullptr;
    TPanel* pnl_tool = nullptr;
    TBitBtn* btnCLose = nullptr;
    TTimer* tmr1 = nullptr;

    void FormCreate(TObject* Sender);
    void FormShow(TObject* Sender);
    void wkeLoadingFinish(TObject* Sender, const std::wstring& AURL, wkeLoadingResult AResult,
                          const std::wstring& AFailedReason);
    void tmr1Timer(TObject* Sender);
    void wkeTitleChanged(TObject* Sender, const std::wstring& ATitle);
    void wkeCreateView(TObject* Sender, wkeNavigationType ANavigationType, const std::wstring& AURL,
                       PwkeWindowFeatures AWindowFeatures, wkeWebView& AResult);
    void btnCLoseClick(TObject* Sender);
    void pnl_toolMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);

protected:
    void CreateParams(TCreateParams& Params) override;

private:
    // Cookies of the panel's view must not last, as the main window's do not.
    void DropCookies();
    void wkeAfterCreateView(TObject* Sender);
};

// The panel: empty until the first need creates it (the overlay's ">", the
// overlay toggle or a pinned lineup).
extern TfrmCast* frmCast;

// Script source of the pinned lineup, inserted unquoted into the panel's page call.
extern std::wstring CurrentCast;

// The panel's client width when shown, in screen pixels whatever the resolution.
inline constexpr int kCastClientWidth = 538;

void untCastUnitStart();
void untCastUnitStop();
