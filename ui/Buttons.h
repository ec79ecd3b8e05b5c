// Push buttons.
#pragma once

#include "Controls.h"

// A push button that shows its caption in its own font and colours (no glyph).
// It is drawn by the control itself, so that the caption colour of a dark
// title bar can be carried out; a click arrives as BN_CLICKED and raises OnClick.
class TBitBtn : public TWinControl {
public:
    explicit TBitBtn(TComponent* AOwner);

protected:
    void CreateParams(TCreateParams& Params) override;
    void Dispatch(TMessage& Message) override;
    void WMEraseBkgnd(TMessage& Message) override;
    void MouseEnter() override;
    void MouseLeave() override;
    virtual void DrawItem(const DRAWITEMSTRUCT& Item);

private:
    bool FHot = false;  // the pointer is over the button
};
