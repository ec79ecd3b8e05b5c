// The small grammars of SVG attributes: numbers and lists of them, lengths,
// transforms, viewBox and preserveAspectRatio, paints.
#pragma once

#include "engine/css/ComputedStyle.h"
#include "engine/draw/Geometry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellium::svg {

// Numbers separated by white space and/or commas; stops at the first thing that is not one.
std::vector<double> NumberList(std::wstring_view text);

struct Length {
    enum class Unit : std::uint8_t { Px, Percent, Em };
    double value = 0;
    Unit unit = Unit::Px;
    double resolve(double percentBase, double fontSize) const {
        return unit == Unit::Percent ? value * percentBase / 100 : unit == Unit::Em ? value * fontSize : value;
    }
};
// A number with an optional unit (px, %, em, ex, pt, pc, in, cm, mm); nothing when invalid.
std::optional<Length> ParseLength(std::wstring_view text);

// The transform attribute's list; nothing when it does not parse (then no transform applies).
std::optional<draw::Matrix> ParseTransform(std::wstring_view text);

struct ViewBox {
    double x = 0, y = 0, width = 0, height = 0;
};
std::optional<ViewBox> ParseViewBox(std::wstring_view text);
// The matrix that fits a viewBox into a viewport of this size as preserveAspectRatio says.
draw::Matrix ViewBoxMatrix(const ViewBox& box, double width, double height, std::wstring_view preserveAspectRatio);

struct PaintValue {
    enum class Kind : std::uint8_t { None, Color, CurrentColor, Url };
    Kind kind = Kind::None;
    css::Color color;
    std::wstring id;                       // Url: the element's id
    Kind fallbackKind = Kind::None;        // Url: what to use when the reference fails
    css::Color fallback;
};
std::optional<PaintValue> ParsePaint(std::wstring_view text);
// A colour as CSS writes it; currentColor gives `current`.
std::optional<css::Color> ParseSvgColor(std::wstring_view text, css::Color current);
// The id a url(#id) or "#id" names, or empty.
std::wstring ReferencedId(std::wstring_view text);

}  // namespace pellium::svg
