#include "Buttons.h"

#include "Style.h"

TBitBtn::TBitBtn(TComponent* AOwner) : TWinControl(AOwner) {
    // The system button tracks the mouse and reports the click itself.
    FControlStyle = {csSetCaption, csDoubleClicks};
    FWidth = 75;
    FHeight = 25;
    SetTabStop(true);
}

void TBitBtn::CreateParams(TCreateParams& Params) {
    TWinControl::CreateParams(Params);
    CreateSubClass(Params, L"BUTTON");
    Params.Style |= BS_PUSHBUTTON | BS_OWNERDRAW;
    Params.WinClassName = L"TBitBtn";
}

void TBitBtn::WMEraseBkgnd(TMessage& Message) { Message.Result = 1; }

void TBitBtn::MouseEnter() {
    FHot = true;
    Invalidate();
    TWinControl::MouseEnter();
}

void TBitBtn::MouseLeave() {
    FHot = false;
    Invalidate();
    TWinControl::MouseLeave();
}

void TBitBtn::Dispatch(TMessage& Message) {
    switch (Message.Msg) {
        case CN_COMMAND:
            if (HIWORD(Message.WParam) == BN_CLICKED) Click();
            Message.Result = 0;
            return;
        case CN_DRAWITEM:
            DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(Message.LParam));
            Message.Result = TRUE;
            return;
        case WM_LBUTTONDBLCLK:
            // A quick second press is another click, not a double click.
            Message.Msg = WM_LBUTTONDOWN;
            TWinControl::Dispatch(Message);
            return;
        default:
            TWinControl::Dispatch(Message);
            return;
    }
}

void TBitBtn::DrawItem(const DRAWITEMSTRUCT& Item) {
    HDC dc = Item.hDC;
    RECT rect = Item.rcItem;
    const bool pressed = (Item.itemState & ODS_SELECTED) != 0;
    // A style that leaves out the hot or pressed face shows its plain face there; without
    // a border colour the frame takes the fill, so the default look keeps its frameless face.
    const COLORREF face = StyledColor(StyleColor::ButtonFace, ColorToRGB(Color()));
    const COLORREF fill = pressed ? StyledColor(StyleColor::ButtonPressed, face)
                          : FHot  ? StyledColor(StyleColor::ButtonHot, face)
                                  : face;
    {
        TGdiObject brush(CreateSolidBrush(fill));
        FillRect(dc, &rect, static_cast<HBRUSH>(brush.Get()));
        TGdiObject border(CreateSolidBrush(StyledColor(StyleColor::ButtonBorder, fill)));
        FrameRect(dc, &rect, static_cast<HBRUSH>(border.Get()));
    }
    if (pressed) OffsetRect(&rect, 1, 1);
    const TFont& font = EffectiveFont();
    HGDIOBJ oldFont = SelectObject(dc, font.Handle());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, Enabled() ? StyledColor(StyleColor::ButtonText, ColorToRGB(font.Color())) : ColorToRGB(clGray));
    std::wstring text = Caption();
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    SelectObject(dc, oldFont);
    if (Item.itemState & ODS_FOCUS) {
        RECT focus = Item.rcItem;
        InflateRect(&focus, -3, -3);
        DrawFocusRect(dc, &focus);
    }
}
