// What forms, panels and bit buttons put on the screen while a style is
// active and while the default look is in force, read back from their windows.
#include "ui/Buttons.h"
#include "ui/ExtCtrls.h"
#include "ui/Forms.h"
#include "ui/Style.h"

#include "tests/support/UiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace uitest;

namespace {

constexpr COLORREF kFormColor = RGB(10, 20, 30);
constexpr COLORREF kPanelColor = RGB(44, 40, 41);
constexpr COLORREF kPanelText = RGB(192, 192, 192);
constexpr COLORREF kButtonColor = RGB(200, 100, 50);
constexpr COLORREF kButtonText = RGB(0, 0, 0);
constexpr COLORREF kTeal = RGB(0, 128, 128);

// One pixel of the window's client area as it stands.
COLORREF Shown(HWND window, int x, int y) {
    HDC dc = GetDC(window);
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(window, dc);
    return c;
}

// Paints the window now and reads one pixel.
COLORREF Pixel(HWND window, int x, int y) {
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    return Shown(window, x, y);
}

// Whether some pixel of `area` has exactly `color` (the solid strokes of a large caption do).
bool Shows(HWND window, RECT area, COLORREF color) {
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    HDC dc = GetDC(window);
    bool found = false;
    for (int y = area.top; y < area.bottom && !found; ++y)
        for (int x = area.left; x < area.right && !found; ++x) found = GetPixel(dc, x, y) == color;
    ReleaseDC(window, dc);
    return found;
}

class StylePaintTest : public ::testing::Test {
protected:
    void SetUp() override {
        TStyleManager::ResetStyle();
        form = std::make_unique<TForm>(nullptr);
        form->SetBorderStyle(bsNone);
        form->SetBounds(40, 40, 300, 200);
        form->SetColor(kFormColor);

        panel = new TPanel(form.get());
        panel->SetParent(form.get());
        panel->SetBounds(0, 0, 300, 40);
        panel->SetBevelOuter(bvNone);
        panel->SetParentBackground(false);
        panel->SetColor(kPanelColor);
        panel->Font().SetColor(kPanelText);
        panel->Font().SetHeight(-24);
        panel->Font().SetStyle(TFontStyles{fsBold});
        panel->SetAlignment(taLeftJustify);
        panel->SetCaption(L"MMM");

        button = new TBitBtn(form.get());
        button->SetParent(form.get());
        button->SetBounds(100, 100, 80, 40);
        button->SetTabStop(false);
        button->SetColor(kButtonColor);
        button->Font().SetColor(kButtonText);
        button->Font().SetHeight(-24);
        button->Font().SetStyle(TFontStyles{fsBold});
        button->SetCaption(L"MM");
    }
    void TearDown() override {
        form.reset();
        PumpFor(0);
        TStyleManager::ResetStyle();
    }

    std::unique_ptr<TForm> form;
    TPanel* panel = nullptr;
    TBitBtn* button = nullptr;
};

// Each colour comes from the style where the style defines it; the sparse style
// defines only the button face, and no style leaves every stored colour.
TEST_F(StylePaintTest, ControlsPaintTheStyleColoursItDefinesAndTheirStoredOnesOtherwise) {
    struct Case {
        const wchar_t* style;  // null: the default look
        bool formStyled, panelStyled, captionStyled, faceStyled, buttonTextStyled, borderStyled;
    };
    const Case cases[] = {
        {L"Windows10 SlateGray", true, true, true, true, true, true},
        {L"Sparse Test", false, false, false, true, false, false},
        {nullptr, false, false, false, false, false, false},
    };
    form->Show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style ? c.style : L"default look");
        if (c.style)
            ASSERT_TRUE(TStyleManager::TrySetStyle(c.style, false));
        else
            TStyleManager::ResetStyle();
        const auto expected = [&](bool styled, StyleColor key, COLORREF stored) {
            return styled ? *ActiveStylePalette()->Get(key) : stored;
        };
        const COLORREF face = expected(c.faceStyled, StyleColor::ButtonFace, kButtonColor);

        EXPECT_EQ(Pixel(form->Handle(), 20, 70), expected(c.formStyled, StyleColor::FormColor, kFormColor));
        EXPECT_EQ(Pixel(panel->Handle(), 290, 3), expected(c.panelStyled, StyleColor::PanelColor, kPanelColor));
        EXPECT_TRUE(Shows(panel->Handle(), RECT{0, 0, 120, 40},
                          expected(c.captionStyled, StyleColor::PanelText, kPanelText)));
        EXPECT_EQ(Pixel(button->Handle(), 5, 5), face);
        EXPECT_EQ(Pixel(button->Handle(), 0, 0), expected(c.borderStyled, StyleColor::ButtonBorder, face));
        EXPECT_EQ(Pixel(button->Handle(), 79, 39), expected(c.borderStyled, StyleColor::ButtonBorder, face));
        EXPECT_TRUE(Shows(button->Handle(), RECT{10, 5, 70, 35},
                          expected(c.buttonTextStyled, StyleColor::ButtonText, kButtonText)));
    }
}

// The overlays key their see-through parts on the form colour: a style must not paint over it,
// nor over a panel that shows its parent's background; a panel with a fill of its own is styled.
TEST_F(StylePaintTest, ColourKeyedFormKeepsItsStoredColourUnderTheStyle) {
    form->SetColor(clTeal);
    form->SetTransparentColorValue(clTeal);
    form->SetTransparentColor(true);
    auto* see = new TPanel(form.get());
    see->SetParent(form.get());
    see->SetBounds(0, 150, 300, 50);
    see->SetBevelOuter(bvNone);
    form->Show();
    ASSERT_TRUE(TStyleManager::TrySetStyle(L"Windows10 SlateGray", false));

    EXPECT_EQ(Pixel(form->Handle(), 20, 70), kTeal);
    EXPECT_EQ(Pixel(see->Handle(), 150, 25), kTeal);
    EXPECT_EQ(Pixel(panel->Handle(), 290, 3), *ActiveStylePalette()->Get(StyleColor::PanelColor));

    form->SetTransparentColor(false);
    EXPECT_EQ(Pixel(form->Handle(), 20, 70), *ActiveStylePalette()->Get(StyleColor::FormColor));
    EXPECT_EQ(Pixel(see->Handle(), 150, 25), *ActiveStylePalette()->Get(StyleColor::FormColor));
}

// The face follows the pointer and the held button by itself (nothing but the message loop
// repaints it here); a style without those keys keeps its face.
TEST_F(StylePaintTest, ButtonFaceShowsHotAndPressedColours) {
    struct Case {
        const wchar_t* style;
        bool hotStyled, pressedStyled;
    };
    const Case cases[] = {
        {L"Windows10 SlateGray", true, true},
        {L"Sparse Test", false, false},
    };
    form->Show();
    const HWND window = button->Handle();
    const POINT over = button->ClientToScreen(POINT{40, 20});
    const POINT away = form->ClientToScreen(POINT{20, 70});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        ASSERT_TRUE(TStyleManager::TrySetStyle(c.style, false));
        const COLORREF face = *ActiveStylePalette()->Get(StyleColor::ButtonFace);
        const COLORREF hot = c.hotStyled ? *ActiveStylePalette()->Get(StyleColor::ButtonHot) : face;
        const COLORREF pressed = c.pressedStyled ? *ActiveStylePalette()->Get(StyleColor::ButtonPressed) : face;

        const auto showsFace = [&](COLORREF color) {
            const bool shown = PumpUntil([&] { return Shown(window, 5, 5) == color; }, 3000);
            return shown ? ::testing::AssertionSuccess()
                         : ::testing::AssertionFailure() << std::hex << Shown(window, 5, 5) << " for " << color;
        };
        ASSERT_TRUE(showsFace(face));
        SetCursorPos(over.x, over.y);
        EXPECT_TRUE(showsFace(hot));
        SendMessageW(window, BM_SETSTATE, TRUE, 0);
        EXPECT_TRUE(showsFace(pressed));
        SendMessageW(window, BM_SETSTATE, FALSE, 0);
        EXPECT_TRUE(showsFace(hot));
        SetCursorPos(away.x, away.y);
        EXPECT_TRUE(showsFace(face));
    }
}

}  // namespace
