// The interface style: a named palette for forms, panels and buttons, carried
// by the program as resources of type "VCLSTYLE" in a small text format:
//
//   // comment
//   name = Windows10 SlateGray
//   form.color = #4A5562
//   panel.text = #F0F0F0
//
// A key that a style leaves out keeps the control's own stored colour.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class StyleColor {
    FormColor,          // form.color: client background of a form
    FormText,           // form.text
    PanelColor,         // panel.color: a panel's fill
    PanelText,          // panel.text: a panel's caption
    ButtonFace,         // button.color
    ButtonHot,          // button.hot: face while the pointer is over the button
    ButtonPressed,      // button.pressed: face while the button is held down
    ButtonText,         // button.text
    ButtonBorder,       // button.border
};
inline constexpr int kStyleColorCount = static_cast<int>(StyleColor::ButtonBorder) + 1;

struct TStylePalette {
    std::wstring name;
    std::optional<COLORREF> colors[kStyleColorCount];

    std::optional<COLORREF> Get(StyleColor key) const { return colors[static_cast<int>(key)]; }
};

// Reads one style text; a malformed text raises EResourceError naming the
// resource and the line.
TStylePalette ParseStyle(std::string_view utf8Text, std::wstring_view resourceName);

// The palette of the active style, or null while the default look is in force.
const TStylePalette* ActiveStylePalette();

// What a control paints with: the active style's colour for `key` where the
// style defines it, else the control's own `stored` colour (an RGB value).
COLORREF StyledColor(StyleColor key, COLORREF stored);

class TStyleManager {
public:
    // Selects the style whose name equals `name` without regard to case, among
    // the styles carried by the program's "VCLSTYLE" resources. A name that no
    // resource carries leaves the current look in force and, if `showErrorDialog`,
    // shows "Style '<name>' not found" in a box with a Close button. True when
    // the style is now active.
    static bool TrySetStyle(std::wstring_view name, bool showErrorDialog = true);

    // The names of the styles the program carries, in resource order.
    static std::vector<std::wstring> StyleNames();

    // Back to the default look (no style).
    static void ResetStyle();

    // Where the "VCLSTYLE" resources are looked up; null (the default) is the program itself.
    static void SetResourceModule(HMODULE module);
};
