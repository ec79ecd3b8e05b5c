// SVG rendering: an <svg> element of a document (inline in HTML, or the root
// of an SVG file shown as an image) drawn into a premultiplied image through
// the drawing backend. Painting properties come from CSS (kept by the cascade
// as text), then presentation attributes, then the parent, as SVG says.
#pragma once

#include "engine/css/ComputedStyle.h"
#include "engine/dom/Node.h"
#include "engine/draw/Image.h"
#include "engine/draw/Path.h"

#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

namespace pellium::svg {

// What the renderer asks of the page around it.
struct Host {
    // The computed style of an element (currentColor, fonts, display, opacity, the SVG
    // properties CSS set); may give nullptr, then attributes alone count.
    std::function<const css::ComputedStyle*(const dom::Element&)> styleOf;
    // The outline of `text` set in the style's font with its baseline's start at (0, 0), in
    // px; `advance` receives its width. Without it text is not drawn.
    std::function<draw::Path(const css::ComputedStyle& style, std::wstring_view text, double& advance)> textPath;
    // The ascent and descent of the style's font in px, for the boxes of text.
    std::function<std::pair<double, double>(const css::ComputedStyle& style)> fontBox;
};

// An <svg> element in the SVG namespace.
bool IsSvgElement(const dom::Element& e, std::wstring_view name);

// The size an outermost <svg> asks for in CSS px: its width and height attributes, or
// what its viewBox's ratio makes of one of them, else 300 by 150, as browsers size it.
struct Size {
    double width = 300, height = 150;
};
Size IntrinsicSize(const dom::Element& svg);

// Draws the outermost `svg` with its viewport of `width` by `height` CSS px mapped by
// `toDevice` into `target`. Bounded: at most a fixed number of elements are drawn per call,
// nesting deeper than a fixed depth is skipped, and `use` never follows a reference cycle.
void Render(const dom::Element& svg, double width, double height, const draw::Matrix& toDevice, draw::Image& target,
            const Host& host);

// The box of an element inside an outermost svg of `width` by `height` CSS px, in that
// viewport's coordinates (what getBoundingClientRect gives, from the svg's content box), or nothing.
std::optional<std::array<double, 4>> ViewportBox(const dom::Element& element, double width, double height, const Host& host);

// The bounding box of an SVG graphics element in its user space (getBBox), or nothing.
std::optional<std::array<double, 4>> BoundingBox(const dom::Element& element, const Host& host);

}  // namespace pellium::svg
