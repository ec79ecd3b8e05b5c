// The display list: what to draw, in order, in CSS px page coordinates. Built
// from the box tree; replayed by the GDI backend; read as text by tests.
#pragma once

#include "engine/css/ComputedStyle.h"
#include "engine/layout/Layout.h"

#include <array>
#include <string>
#include <vector>

namespace pellium::paint {

struct DisplayItem {
    enum class Kind : std::uint8_t { Fill, Gradient, Border, Text, Image, Control, PushClip, PopClip, BeginOpacity, EndOpacity, Svg };
    Kind kind = Kind::Fill;
    layout::Rect rect;
    css::Color color;
    std::array<float, 4> radii{};                  // corners: top-left, top-right, bottom-right, bottom-left
    std::array<float, 4> widths{};                 // Border: top, right, bottom, left
    std::array<css::BorderStyle, 4> styles{};
    std::array<css::Color, 4> colors{};
    float angle = 180;                             // Gradient
    std::vector<css::GradientStop> stops;
    std::wstring text;                             // Text, Control; Image: the URL; Svg: what it shows, as a signature
    layout::FontDesc font;
    float baseline = 0;
    float letterSpacing = 0;
    std::uint8_t decoration = 0;
    float opacity = 1;                             // BeginOpacity
    css::BackgroundRepeat repeat = css::BackgroundRepeat::Repeat;  // Image as a background
    std::array<css::Length, 2> position{};         // Image as a background: the first tile's place
    bool fixed = false;                            // stays in place when the page scrolls
    const dom::Node* node = nullptr;               // where it came from

    friend bool operator==(const DisplayItem&, const DisplayItem&) = default;
};

using DisplayList = std::vector<DisplayItem>;

// Paints boxes in stacking order: backgrounds and borders, then content, then
// positioned boxes by z-index; overflow clips and opacity groups around them.
DisplayList buildDisplayList(const layout::LayoutTree& tree);

// One item a line: `fill x,y,w,h #rrggbbaa`, `text x,y "..." family size weight #rrggbbaa`, ...
std::wstring dumpDisplayList(const DisplayList& list);

// The area an item may touch, in page coordinates.
layout::Rect itemBounds(const DisplayItem& item);

}  // namespace pellium::paint
